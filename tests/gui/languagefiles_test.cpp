// The language files shipped with the program: every file has every key English.ini has, no text is
// left empty that English fills, and format strings keep their one number.
#include "inifile.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

QString languageFolder()
{
    // VIREO_RESOURCES_DIR is a string literal from the build, joined to the suffix by literal
    // concatenation. The trailing slash lets callers append file names directly.
    return QStringLiteral(VIREO_RESOURCES_DIR "/language/");
}

QStringList languageFiles()
{
    // Only plain files ending in .ini are taken, sorted by name, so failures are reported in a
    // stable order.
    return QDir(languageFolder()).entryList({QStringLiteral("*.ini")}, QDir::Files, QDir::Name);
}

} // namespace

TEST(LanguageFiles, ThereAreAtLeastEnglishGermanAndChinese)
{
    // Checks only that these files are present; their contents are checked by the tests below.
    const QStringList files = languageFiles();
    EXPECT_TRUE(files.contains(QStringLiteral("English.ini")));
    EXPECT_TRUE(files.contains(QStringLiteral("Deutsch.ini")));
    EXPECT_TRUE(files.contains(QStringLiteral("Chinese-Simplified.ini")));
}

TEST(LanguageFiles, EnglishHasEveryMessageKeyAndTheMainWindowsColumns)
{
    const IniDocument english = IniDocument::load(languageFolder() + QStringLiteral("English.ini"));
    for (const char *key :
         {"Aborted",       "Aborting",         "AutoName",   "CheckNewVer", "Convert",
          "ConvertDone",   "ConvertFail",      "Default",    "DownDone",    "DownFail",
          "DownloadStart", "DownloadsRunning", "DownResume", "DownStop",    "DownTimeOut",
          "Drag",          "FLoadError",       "GetNews",    "InDownLists", "InvalidDir",
          "InvalidFile",   "InvalidURL",       "JobsRun",    "KeyWord",     "Load",
          "NoDownloadUrl", "NoNews",           "NoNewVer",   "Open",        "OpenDir",
          "ResumeConvert", "ResumeFail",       "SearchDone", "SelectDir",   "SelectSaveFolder",
          "Speed",         "StartConvert",     "StillRun",   "StopConvert", "UnKnow"})
        EXPECT_TRUE(english.hasKey(QStringLiteral("Message"), QString::fromLatin1(key))) << key;
    // The list above names exactly 40 keys. The lower bound lets English gain keys without
    // changing this test.
    EXPECT_GE(english.keys(QStringLiteral("Message")).size(), 40);
    EXPECT_EQ(english.readString(QStringLiteral("Translation"),
                                 QStringLiteral("Frm_main.lv_download.Columns[5].caption")),
              QStringLiteral("Speed"));
    // Font settings and dialog captions of the Translation section.
    for (const char *key :
         {"DefaultFont", "DefaultFontSize", "DefaultCharSet", "Information", "Error", "Confirm"})
        EXPECT_TRUE(english.hasKey(QStringLiteral("Translation"), QString::fromLatin1(key))) << key;
}

TEST(LanguageFiles, EveryFileHasEveryKeyOfEnglish)
{
    // English is the reference. Each file is compared with it, English itself included.
    const IniDocument english = IniDocument::load(languageFolder() + QStringLiteral("English.ini"));
    for (const QString &file : languageFiles()) {
        const IniDocument doc = IniDocument::load(languageFolder() + file);
        for (const QString &section : {QStringLiteral("Translation"), QStringLiteral("Message")}) {
            for (const QString &key : english.keys(section)) {
                // Presence is checked on its own, because a key may exist with empty text.
                EXPECT_TRUE(doc.hasKey(section, key))
                    << file.toStdString() << " [" << section.toStdString() << "] " << key.toStdString();
                const QString text = doc.readString(section, key);
                // Empty text is accepted only where English is empty too.
                if (!english.readString(section, key).isEmpty()) {
                    EXPECT_FALSE(text.isEmpty()) << file.toStdString() << " " << key.toStdString();
                }
                if (key == QLatin1String("DownloadsRunning") || key == QLatin1String("JobsRun")) {
                    // count() counts occurrences, so a text with no "%d" fails just as one with
                    // two does.
                    EXPECT_EQ(text.count(QStringLiteral("%d")), 1)
                        << file.toStdString() << " " << key.toStdString();
                }
            }
        }
    }
}
