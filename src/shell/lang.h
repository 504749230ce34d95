#pragma once

#include <QString>
#include <QStringList>

// Text lookups in the current language file (an INI file with the sections "Translation" and
// "Message"). Every call sees the file as it is on disk now: a changed file takes effect at the next
// lookup. Safe from any thread.

// The language file the lookups read; set by LoadConfig.
void SetLangFileName(const QString &path);
QString LangFileName();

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

// Names of the languages in AppPath + "language/": every entry whose name ends exactly (letter case
// counts) in ".ini", without that ending, in the order the file system lists them.
void ListLanguages(const QString &appPath, QStringList &langList);
