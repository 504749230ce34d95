/*
 * Tests for the language layer. SetLangFileName picks a language file; GetLangText,
 * GetLangTextPadded and the font getters then look values up in it and fall back to built-in
 * defaults. The LangTest fixture makes a language folder in a temporary directory and clears the
 * chosen file after every test, because that choice is shared state that would otherwise carry
 * into the next test. Further tests cover charset names, rereading a changed file, listing
 * language files and decoding 8-bit files by their declared code page.
 */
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
    // SetUp only computes the path; each test decides whether the file exists.
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(m_dir.filePath("language")));
        m_file = m_dir.filePath("language/Deutsch.ini");
    }
    void TearDown() override { SetLangFileName(QString()); }
    // Truncating means a rewrite leaves no old bytes, even when the new content is shorter.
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

// Without the file, padding adds nothing: the default comes back as "Speed:", not " Speed: ". The
// font getters give Arial, size 8 and character set 1.
TEST_F(LangTest, WithoutFileEveryLookupGivesItsDefault)
{
    SetLangFileName(m_file); // does not exist
    EXPECT_EQ(GetLangText("Message", "StillRun", "Still running."), "Still running.");
    EXPECT_EQ(GetLangTextPadded("Message", "Speed", "Speed:"), "Speed:");
    EXPECT_EQ(GetDefaultFont(), "Arial");
    EXPECT_EQ(GetDefaultFontSize(), 8);
    EXPECT_EQ(GetDefaultCharSet(), 1); // the stock font's character set
}

// Lookups ignore case, and an empty section or key name gives the default. Once the file exists,
// padding puts one space on each side, for a default too. A size that is not a number falls back
// to 8, and the charset name matches regardless of case, giving 204.
TEST_F(LangTest, LooksUpTextsAndFonts)
{
    writeLang("[Translation]\nDefaultFont=DejaVu Sans\nDefaultFontSize=big\nDefaultCharSet=russian_charset\n"
              "Frm_main.lv_download.Columns[5].caption=Geschwindigkeit\n"
              "[Message]\nSpeed=Tempo\nEmpty=\n");
    SetLangFileName(m_file);
    EXPECT_EQ(GetLangText("Translation", "Frm_main.lv_download.Columns[5].caption", "Speed"),
              "Geschwindigkeit");
    EXPECT_EQ(GetLangText("message", "SPEED", "Speed:"), "Tempo");
    EXPECT_EQ(GetLangText("Message", "Empty", "x"), ""); // present but empty
    EXPECT_EQ(GetLangText("Message", "Missing", "x"), "x");
    EXPECT_EQ(GetLangText("", "Speed", "x"), "x");   // empty section name
    EXPECT_EQ(GetLangText("Message", "", "x"), "x"); // empty key
    EXPECT_EQ(GetLangTextPadded("Message", "Speed", "Speed:"), " Tempo ");
    EXPECT_EQ(GetLangTextPadded("Message", "Missing", "Speed:"), " Speed: ");
    EXPECT_EQ(GetDefaultFont(), "DejaVu Sans");
    EXPECT_EQ(GetDefaultFontSize(), 8); // not a number
    EXPECT_EQ(GetDefaultCharSet(), 204);
}

// A file that exists but lacks the font keys gives charset 0, not the 1 used when there is no
// file; the font name and size keep their defaults.
TEST_F(LangTest, FontKeysMissingFromAnExistingFile)
{
    writeLang("[Message]\n");
    SetLangFileName(m_file);
    EXPECT_EQ(GetDefaultFont(), "Arial");
    EXPECT_EQ(GetDefaultFontSize(), 8);
    EXPECT_EQ(GetDefaultCharSet(), 0); // ANSI_CHARSET
}

// Names match regardless of case. Unknown names, the empty string and a bare "ANSI" all give 0.
TEST(LangCharSet, NamesMapToTheirNumbers)
{
    const struct
    {
        const char *name;
        int value;
    } cases[] = {{"ANSI_CHARSET", 0},
                 {"default_charset", 1},
                 {"SYMBOL_CHARSET", 2},
                 {"MAC_CHARSET", 77},
                 {"SHIFTJIS_CHARSET", 128},
                 {"HANGEUL_CHARSET", 129},
                 {"JOHAB_CHARSET", 130},
                 {"GB2312_CHARSET", 134},
                 {"CHINESEBIG5_CHARSET", 136},
                 {"GREEK_CHARSET", 161},
                 {"TURKISH_CHARSET", 162},
                 {"HEBREW_CHARSET", 177},
                 {"ARABIC_CHARSET", 178},
                 {"BALTIC_CHARSET", 186},
                 {"RUSSIAN_CHARSET", 204},
                 {"THAI_CHARSET", 222},
                 {"EASTEUROPE_CHARSET", 238},
                 {"OEM_CHARSET", 255},
                 {"VIETNAMESE_CHARSET", 0},
                 {"", 0},
                 {"ANSI", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(CharSetFromName(c.name), c.value) << c.name;
}

// Putting back the old modification time after a same-size rewrite means a check of size and time
// alone would miss the change, so the lookup must see the new content. Once the file is removed,
// lookups fall back to their defaults.
TEST_F(LangTest, ChangedFileTakesEffectAtTheNextLookup)
{
    writeLang("[Message]\nSpeed=Tempo\n");
    SetLangFileName(m_file);
    EXPECT_EQ(GetLangText("Message", "Speed", "Speed:"), "Tempo");
    // Same size, and the same modification time: the change must still be seen.
    struct stat before;
    ASSERT_EQ(::stat(QFile::encodeName(m_file).constData(), &before), 0);
    writeLang("[Message]\nSpeed=Temps\n");
    struct utimbuf times
    {
        before.st_atime, before.st_mtime
    };
    ::utime(QFile::encodeName(m_file).constData(), &times);
    EXPECT_EQ(GetLangText("Message", "Speed", "Speed:"), "Temps");
    QFile::remove(m_file);
    EXPECT_EQ(GetLangText("Message", "Speed", "Speed:"), "Speed:");
}

// Only names ending in exactly lowercase ".ini" are listed, without the extension, from the
// "language" subfolder of the given base folder. The list is cleared first, as the "stale" entry
// shows, and a missing folder leaves it empty. The sort makes the check independent of directory
// order.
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

// Language files made for an 8-bit system are read in the code page their "DefaultCharSet" names.
struct EightBitCase
{
    // Written after "DefaultCharSet="; empty stands for an unknown name.
    const char *charSet;
    QByteArray bytes; // the text in that code page
    const char *utf8; // the same text
};

class LangEightBit : public LangTest, public ::testing::WithParamInterface<EightBitCase>
{
};

// The same bytes appear in a comment, under Translation and under Message, in a CR LF file. Both
// GetLangText and LoadLanguageFile must decode them in the declared code page.
TEST_P(LangEightBit, ShowsTheTextsOfTheFilesCodePage)
{
    const EightBitCase &c = GetParam();
    writeLang(QByteArray("; ") + c.bytes + "\r\n[Translation]\r\nDefaultCharSet=" + c.charSet +
              "\r\nFrm_main.ask1.caption=" + c.bytes + "\r\n[Message]\r\nSpeed=" + c.bytes + "\r\n");
    SetLangFileName(m_file);
    EXPECT_EQ(GetLangText("Message", "Speed", "Speed:"), QString::fromUtf8(c.utf8)) << c.charSet;
    EXPECT_EQ(LoadLanguageFile(m_file).readString("Translation", "Frm_main.ask1.caption"),
              QString::fromUtf8(c.utf8));
}

INSTANTIATE_TEST_SUITE_P(
    CodePages, LangEightBit,
    ::testing::Values(EightBitCase{"RUSSIAN_CHARSET", "\xD1\xEA\xEE\xF0\xEE\xF1\xF2\xFC:", "Скорость:"},
                      EightBitCase{"ANSI_CHARSET", "Vitesse \xE9lev\xE9\x65", "Vitesse élevée"},
                      EightBitCase{"", "Gr\xF6\xDF\x65", "Größe"}, // an unknown name is ANSI_CHARSET
                      EightBitCase{"GB2312_CHARSET", "\xCB\xD9\xB6\xC8", "速度"},
                      EightBitCase{"CHINESEBIG5_CHARSET", "\xB3\x74\xAB\xD7", "速度"},
                      EightBitCase{"SHIFTJIS_CHARSET", "\x91\xAC\x93\x78", "速度"},
                      EightBitCase{"HANGEUL_CHARSET", "\xBC\xD3\xB5\xB5", "속도"},
                      EightBitCase{"GREEK_CHARSET", "\xD4\xE1\xF7\xFD\xF4\xE7\xF4\xE1", "Ταχύτητα"},
                      EightBitCase{"EASTEUROPE_CHARSET", "Rychlost \x9A\xEC", "Rychlost šě"},
                      EightBitCase{"THAI_CHARSET", "\xA4\xC7\xD2\xC1\xE0\xC3\xE7\xC7", "ความเร็ว"}));

// The byte-order mark makes the file read as UTF-8 even though DefaultCharSet names another code
// page, and that charset is still reported.
TEST_F(LangTest, Utf8FileStaysUtf8WhateverItsCharSet)
{
    writeLang("\xEF\xBB\xBF[Translation]\nDefaultCharSet=RUSSIAN_CHARSET\n[Message]\nSpeed=Скорость:\n");
    SetLangFileName(m_file);
    EXPECT_EQ(GetLangText("Message", "Speed", "Speed:"), QStringLiteral("Скорость:"));
    EXPECT_EQ(GetDefaultCharSet(), 204);
}
