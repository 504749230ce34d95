#include "lang.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utime.h>

namespace {

class LangTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(m_dir.filePath("language")));
        m_file = m_dir.filePath("language/Deutsch.ini");
    }
    void TearDown() override { SetLangFileName(QString()); }
    void writeLang(const QByteArray &data)
    {
        QFile f(m_file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(data);
    }

    QTemporaryDir m_dir;
    QString m_file;
};

} // namespace

TEST_F(LangTest, WithoutFileEveryLookupGivesItsDefault)
{
    SetLangFileName(m_file); // does not exist
    EXPECT_EQ(GetLangText("Message", "StillRun", "Still running."), "Still running.");
    EXPECT_EQ(GetLangTextPadded("Message", "Speed", "Speed:"), "Speed:");
    EXPECT_EQ(GetDefaultFont(), "Arial");
    EXPECT_EQ(GetDefaultFontSize(), 8);
    EXPECT_EQ(GetDefaultCharSet(), 1); // the stock font's character set
}

TEST_F(LangTest, LooksUpTextsAndFonts)
{
    writeLang("[Translation]\nDefaultFont=DejaVu Sans\nDefaultFontSize=big\nDefaultCharSet=russian_charset\n"
              "Frm_main.lv_download.Columns[5].caption=Geschwindigkeit\n"
              "[Message]\nSpeed=Tempo\nEmpty=\n");
    SetLangFileName(m_file);
    EXPECT_EQ(GetLangText("Translation", "Frm_main.lv_download.Columns[5].caption", "Speed"), "Geschwindigkeit");
    EXPECT_EQ(GetLangText("message", "SPEED", "Speed:"), "Tempo");
    EXPECT_EQ(GetLangText("Message", "Empty", "x"), "");      // present but empty
    EXPECT_EQ(GetLangText("Message", "Missing", "x"), "x");
    EXPECT_EQ(GetLangText("", "Speed", "x"), "x");            // empty section name
    EXPECT_EQ(GetLangText("Message", "", "x"), "x");          // empty key
    EXPECT_EQ(GetLangTextPadded("Message", "Speed", "Speed:"), " Tempo ");
    EXPECT_EQ(GetLangTextPadded("Message", "Missing", "Speed:"), " Speed: ");
    EXPECT_EQ(GetDefaultFont(), "DejaVu Sans");
    EXPECT_EQ(GetDefaultFontSize(), 8); // not a number
    EXPECT_EQ(GetDefaultCharSet(), 204);
}

TEST_F(LangTest, FontKeysMissingFromAnExistingFile)
{
    writeLang("[Message]\n");
    SetLangFileName(m_file);
    EXPECT_EQ(GetDefaultFont(), "Arial");
    EXPECT_EQ(GetDefaultFontSize(), 8);
    EXPECT_EQ(GetDefaultCharSet(), 0); // ANSI_CHARSET
}

TEST(LangCharSet, NamesMapToTheirNumbers)
{
    const struct
    {
        const char *name;
        int value;
    } cases[] = {{"ANSI_CHARSET", 0},       {"default_charset", 1},   {"SYMBOL_CHARSET", 2},
                 {"MAC_CHARSET", 77},       {"SHIFTJIS_CHARSET", 128}, {"HANGEUL_CHARSET", 129},
                 {"JOHAB_CHARSET", 130},    {"GB2312_CHARSET", 134},   {"CHINESEBIG5_CHARSET", 136},
                 {"GREEK_CHARSET", 161},    {"TURKISH_CHARSET", 162},  {"HEBREW_CHARSET", 177},
                 {"ARABIC_CHARSET", 178},   {"BALTIC_CHARSET", 186},   {"RUSSIAN_CHARSET", 204},
                 {"THAI_CHARSET", 222},     {"EASTEUROPE_CHARSET", 238}, {"OEM_CHARSET", 255},
                 {"VIETNAMESE_CHARSET", 0}, {"", 0},                   {"ANSI", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(CharSetFromName(c.name), c.value) << c.name;
}

TEST_F(LangTest, ChangedFileTakesEffectAtTheNextLookup)
{
    writeLang("[Message]\nSpeed=Tempo\n");
    SetLangFileName(m_file);
    EXPECT_EQ(GetLangText("Message", "Speed", "Speed:"), "Tempo");
    // Same size, and the same modification time: the change must still be seen.
    struct stat before;
    ASSERT_EQ(::stat(QFile::encodeName(m_file).constData(), &before), 0);
    writeLang("[Message]\nSpeed=Temps\n");
    struct utimbuf times{before.st_atime, before.st_mtime};
    ::utime(QFile::encodeName(m_file).constData(), &times);
    EXPECT_EQ(GetLangText("Message", "Speed", "Speed:"), "Temps");
    QFile::remove(m_file);
    EXPECT_EQ(GetLangText("Message", "Speed", "Speed:"), "Speed:");
}

TEST_F(LangTest, ListsOnlyExactIniNames)
{
    for (const char *name : {"Deutsch.ini", "German.INI", "Espanol.ini.bak", "Francais.ini", "readme.txt"}) {
        QFile f(m_dir.filePath(QStringLiteral("language/") + name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QStringList list{"stale"};
    ListLanguages(m_dir.path() + "/", list);
    list.sort();
    EXPECT_EQ(list, (QStringList{"Deutsch", "Francais"}));

    ListLanguages(m_dir.filePath("nowhere") + "/", list);
    EXPECT_TRUE(list.isEmpty());
}
