/*
 * Tests loading and saving the settings file. Each test points VIREO_HOME at its own empty
 * temporary folder and writes a config.ini and language files there. It then runs LoadConfig or
 * SaveConfig on a TConfigInfo and checks three things: the fields, the exact file text, and global
 * effects such as the language file name and the page-fetch deadline. SetUp must run before any
 * load, because the folder is found through the variable.
 */
#include "configinfo.h"
#include "helpers.h"
#include "lang.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the program against a fresh folder through VIREO_HOME.
class ConfigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // LoadConfig takes the folder from this variable, so every path it builds lies inside the
        // temporary folder.
        qputenv("VIREO_HOME", m_dir.path().toUtf8());
    }
    void TearDown() override
    {
        // Loading sets the global language file name (see the check of LangFileName below), so it
        // is cleared here; without this a later test would start with the previous test's name.
        qunsetenv("VIREO_HOME");
        SetLangFileName(QString());
    }
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // Creates the parent folders first, so names such as "language/Deutsch.ini" can be written.
    // The file closes when f leaves scope, before the test loads it.
    void write(const QString &name, const QByteArray &data)
    {
        QDir().mkpath(QFileInfo(path(name)).path());
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    // A missing file reads as an empty array, so the comparison fails instead of the read.
    QByteArray read(const QString &name)
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The folder and everything in it is removed when the fixture is destroyed, so each test
    // starts empty.
    QTemporaryDir m_dir;
};

} // namespace

// With no file, the paths are the folder plus "/" and fixed names, and the language list is empty
// because the language folder does not exist.
TEST_F(ConfigTest, FirstStartWithoutFileGivesDefaults)
{
    TConfigInfo c;
    LoadConfig(c);
    const QString app = m_dir.path() + "/";
    EXPECT_EQ(c.AppPath, app);
    EXPECT_EQ(c.ConfigFile, app + "config.ini");
    EXPECT_EQ(c.JobListFile, app + "joblist.cfg");
    EXPECT_EQ(c.LangFile, app + "language/English.ini");
    EXPECT_EQ(LangFileName(), c.LangFile);
    EXPECT_EQ(c.SaveFolder, "");
    EXPECT_EQ(c.MaxPage, 5);
    EXPECT_EQ(c.MaxJob, 5);
    EXPECT_EQ(c.TimeOut, 10);
    EXPECT_EQ(c.ConvertMaxJob, 1);
    EXPECT_EQ(c.Language, "English");
    EXPECT_EQ(c.Style, "Default");
    EXPECT_EQ(c.DefaultSite, 0);
    EXPECT_TRUE(c.CheckNew);
    EXPECT_TRUE(c.GetNews);
    EXPECT_EQ(c.MsgID, 0);
    EXPECT_TRUE(c.LangList->isEmpty());
    EXPECT_FALSE(QFile::exists(c.ConfigFile)); // loading creates nothing
}

// The section and key names here differ in case from the saved ones and still load. GetNews=7
// counts as true, and MsgID=abc falls back to 0. LangList holds only "Deutsch" because that is the
// only language file written.
TEST_F(ConfigTest, LoadsStoredValuesAsTheyStand)
{
    write("config.ini", "[general]\nsave folder=/srv/Zovira\nMaxPage=-1\nLanguage=Deutsch\nStyle=Blue\n"
                        "Default Site=3\nCheckNew=0\nGetNews=7\nMsgID=abc\n"
                        "[DOWNLOAD]\nMaxJob=0\nTime Out=x1\n[Convert]\nMaxJob=4\n");
    write("language/Deutsch.ini", "[Translation]\n");
    TConfigInfo c;
    LoadConfig(c);
    EXPECT_EQ(c.SaveFolder, "/srv/Zovira/"); // gains its separator
    EXPECT_EQ(c.MaxPage, -1);                // nothing is range-checked
    EXPECT_EQ(c.MaxJob, 0);
    EXPECT_EQ(c.TimeOut, 10);                // not a number: default
    EXPECT_EQ(c.MsgID, 0);
    EXPECT_EQ(c.ConvertMaxJob, 4);
    EXPECT_EQ(c.Language, "Deutsch");
    EXPECT_EQ(c.Style, "Blue");
    EXPECT_EQ(c.DefaultSite, 3);
    EXPECT_FALSE(c.CheckNew);
    EXPECT_TRUE(c.GetNews);
    EXPECT_EQ(c.LangFile, m_dir.path() + "/language/Deutsch.ini");
    EXPECT_EQ(*c.LangList, QStringList{"Deutsch"});
}

// Saving keeps sections and keys it does not own in their places, and adds its own keys after them
// in a fixed order. A section that is missing, here Download, is appended at the end.
TEST_F(ConfigTest, SaveWritesItsKeysInOrderAndKeepsTheRest)
{
    write("config.ini", "[GUI]\nMaximize=1\nlv_Result.Columns[0]=120\n[General]\nSave Folder=/x\nUnknown=keep\n"
                        "[CheckVer]\nBuild=80\n");
    TConfigInfo c;
    LoadConfig(c);
    c.MaxJob = 3;
    c.MsgID = 12;
    QString error;
    ASSERT_TRUE(SaveConfig(c, &error)) << qPrintable(error);
    EXPECT_EQ(read("config.ini"),
              QByteArray("[GUI]\nMaximize=1\nlv_Result.Columns[0]=120\n"
                         "[General]\nSave Folder=/x/\nUnknown=keep\nMaxPage=5\nLanguage=English\nStyle=Default\n"
                         "Default Site=0\nCheckNew=1\nGetNews=1\nMsgID=12\n"
                         "[CheckVer]\nBuild=80\n"
                         "[Download]\nMaxJob=3\nTime Out=10\n[Convert]\nMaxJob=1\n"));
    TConfigInfo again;
    LoadConfig(again);
    EXPECT_EQ(again.SaveFolder, "/x/");
    EXPECT_EQ(again.MaxJob, 3);
}

// The deadline of one page fetch is the user's: General "Page Time Out" (seconds, not written by the
// program) reaches the page fetchers when the settings are loaded, by the window program and by
// vireo-cli alike.
TEST_F(ConfigTest, PageTimeOutReachesThePageFetchers)
{
    const struct
    {
        const char *file;
        int seconds;
    } cases[] = {
        {"", 120},
        {"[General]\nPage Time Out=7\n", 7},
        {"[general]\npage time out= 300 \n", 300},
        {"[General]\nPage Time Out=soon\n", 120}, // not a number: the default
        {"[General]\nPage Time Out=0\n", 120},    // a fetch always has an end
        {"[General]\nPage Time Out=-5\n", 120},
        {"[Download]\nPage Time Out=7\n", 120}, // another section's key
        // More than the page fetcher's library takes, which would leave a fetch without a deadline:
        // the longest it takes.
        {"[General]\nPage Time Out=3000000\n", MaxPageFetchSeconds},
        {"[General]\nPage Time Out=2147483647\n", MaxPageFetchSeconds},
    };
    // Each case checks both routes to the fetchers: LoadConfig applies the timeout itself, and
    // ApplyPageTimeOut applies it again. Resetting the deadline to 55 before each route shows that
    // the route sets the value rather than leaving an earlier one.
    for (const auto &k : cases) {
        SCOPED_TRACE(k.file);
        write("config.ini", k.file);
        SetPageFetchDeadline(55);
        TConfigInfo c;
        LoadConfig(c);
        EXPECT_EQ(c.PageTimeOut, k.seconds);
        EXPECT_EQ(PageFetchDeadline(), k.seconds);
        SetPageFetchDeadline(55);
        EXPECT_EQ(ApplyPageTimeOut(), k.seconds);
        EXPECT_EQ(PageFetchDeadline(), k.seconds);
    }
    // Saving leaves the key as the user wrote it.
    write("config.ini", "[General]\nPage Time Out=7\n");
    TConfigInfo c;
    LoadConfig(c);
    ASSERT_TRUE(SaveConfig(c));
    EXPECT_TRUE(read("config.ini").startsWith("[General]\nPage Time Out=7\n"));
    // Puts back the default deadline, so later tests are not held to the last case's value.
    SetPageFetchDeadline(0);
}

// Copies share one LangList object, so relisting languages through one copy shows in the other
// (two files gives size 2), while plain fields such as MaxJob stay separate.
TEST_F(ConfigTest, CopiesShareTheLanguageList)
{
    write("language/English.ini", "");
    TConfigInfo c;
    LoadConfig(c);
    TConfigInfo copy = c;
    copy.MaxJob = 1;
    write("language/Francais.ini", "");
    ListLanguages(c.AppPath, *c.LangList);
    EXPECT_EQ(copy.LangList->size(), 2);
    EXPECT_EQ(c.MaxJob, 5);
}

// The folder does not exist, so the write fails, and the message names the exact path.
TEST_F(ConfigTest, UnwritableFileReportsItsPath)
{
    TConfigInfo c;
    LoadConfig(c);
    c.ConfigFile = path("missing-folder/config.ini");
    QString error;
    EXPECT_FALSE(SaveConfig(c, &error));
    EXPECT_EQ(error, "Unable to write to " + c.ConfigFile);
}
