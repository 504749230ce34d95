#pragma once

#include "inifile.h"

#include <QString>
#include <QStringList>

// Text lookups in the current language file (an INI file with the sections "Translation" and
// "Message"). Every call sees the file as it is on disk now: a changed file takes effect at the next
// lookup. Safe from any thread.

// The language file the lookups read; set by LoadConfig.
void SetLangFileName(const QString &path);
QString LangFileName();

// Makes the language file `langFile` the language of the running program: the text lookups read it
// from now on, and Qt's own texts (standard buttons, file dialogs, the edit boxes' menus) follow its
// [Translation] "QtLocale" key ("de", "zh_CN"; missing or empty: Qt's English), from Qt's
// translations folder or the folder "translations" beside the program. Changing Qt's translation
// posts QEvent::LanguageChange to every top-level window; a change that leaves it as it was posts
// nothing, so a caller that retranslates its windows sends that event itself.
// User-interface thread only, with the application object made. Returns false when the file names a
// Qt translation that cannot be loaded (or a locale name that is not one); Qt's texts are then
// English.
bool ApplyLanguage(const QString &langFile);
// The "QtLocale" of the language applied last ("" for Qt's English).
QString AppliedQtLocale();

// The key's text in `section` of the language file; `def` when the section or key name is empty,
// when the file does not exist or when the key is missing. A key present with an empty value gives "".
QString GetLangText(const QString &section, const QString &key, const QString &def);

// As GetLangText, but framed by one blank on each side when the file exists; the bare default when it
// does not.
QString GetLangTextPadded(const QString &section, const QString &key, const QString &def);

// Font of every translated window: "DefaultFont" (else "Arial") and "DefaultFontSize" (else 8) of the
// Translation section.
QString GetDefaultFont();
int GetDefaultFontSize();

// Character set named by "DefaultCharSet" (default "ANSI_CHARSET", 0); an unknown name gives 0.
// Without a language file: the stock font's character set, DEFAULT_CHARSET (1) on this platform.
int GetDefaultCharSet();
int CharSetFromName(const QString &name);

// The code page (an iconv name) of a character set number: 0 ANSI and 1 DEFAULT Windows-1252, 134 GB2312
// GB18030, 136 CHINESEBIG5 Big5 (CP950), 128 SHIFTJIS CP932, 129 HANGEUL CP949 (EUC-KR), 161 GREEK
// Windows-1253, 162 TURKISH Windows-1254, 177 HEBREW Windows-1255, 178 ARABIC Windows-1256, 186 BALTIC
// Windows-1257, 204 RUSSIAN Windows-1251, 222 THAI TIS-620 (CP874), 238 EASTEUROPE Windows-1250,
// 77 MAC Mac Roman, 130 JOHAB Johab, 255 OEM CP437; any other number Windows-1252.
const char *CodePageOfCharSet(int charSet);

// A language file as the lookups read it: a file that is valid UTF-8 (with or without byte-order
// mark) is UTF-8; any other is decoded with the code page its own [Translation] "DefaultCharSet"
// names (ANSI_CHARSET when the key is missing), so files made for an 8-bit system show their texts.
// A missing file gives an empty document.
IniDocument LoadLanguageFile(const QString &path);

// Names of the languages in AppPath + "language/": every entry whose name ends exactly (letter case
// counts) in ".ini", without that ending, in the order the file system lists them.
void ListLanguages(const QString &appPath, QStringList &langList);
