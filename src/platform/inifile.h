#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// INI files as the program stores its settings and lists.
//
// Reading follows the rules of the classic profile functions: section and key names are compared
// without regard to letter case, the first of duplicate sections or keys wins, a value runs to the end
// of its line with surrounding blanks trimmed, sections are listed in file order and a missing file
// reads as empty. Integers are decimal; a value that is not a number gives the caller's default.
// Booleans are written as 1/0 and read as true for any non-zero integer.
//
// Lines the program does not change (comments, unknown sections and keys) are kept on every write.
// Text is UTF-8; a leading byte-order mark is skipped.
class IniDocument
{
public:
    IniDocument() = default;

    // A missing or unreadable file gives an empty document.
    static IniDocument load(const QString &path);
    static IniDocument fromText(const QString &text);

    QString toText() const;

    // Writes the whole document to a temporary file in the same folder, flushes it to disk and renames
    // it over `path`, so a crash leaves either the old or the new file, never half of one. On failure
    // returns false and, when given, sets `error` to a short reason.
    bool save(const QString &path, QString *error = nullptr) const;

    QStringList sections() const;
    QStringList keys(const QString &section) const;
    bool hasSection(const QString &section) const;
    bool hasKey(const QString &section, const QString &key) const;

    QString readString(const QString &section, const QString &key, const QString &def = QString()) const;
    int readInteger(const QString &section, const QString &key, int def) const;
    qint64 readInt64(const QString &section, const QString &key, qint64 def) const;
    bool readBool(const QString &section, const QString &key, bool def) const;

    // Replaces the first occurrence of the key, or adds it at the end of its section, or adds the
    // section at the end of the document. Line breaks in the value become blanks.
    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInteger(const QString &section, const QString &key, qint64 value);
    void writeBool(const QString &section, const QString &key, bool value);

    void eraseSection(const QString &section);
    void deleteKey(const QString &section, const QString &key);

    bool isEmpty() const { return m_lines.isEmpty(); }

private:
    struct Line
    {
        enum Kind { Other, Section, Entry };
        Kind kind = Other;
        QString raw;   // the line as it stands in the file
        QString name;  // section or key name, trimmed
        QString value; // entry value, trimmed
    };

    // Index of the first section line with this name, or -1.
    qsizetype findSection(const QString &section) const;
    // Index one past the last line that belongs to the section starting at `sectionLine`.
    qsizetype sectionEnd(qsizetype sectionLine) const;
    qsizetype findEntry(const QString &section, const QString &key) const;

    QVector<Line> m_lines;
};

// Parses a decimal integer the way settings are read: optional blanks and sign, digits only.
// Returns false (leaving `out` alone) when the text is not a number or does not fit.
bool parseDecimal(const QString &text, qint64 &out);

// Write-through access to one INI file: every write reaches the disk before the call returns, so a
// sequence of writes that stops halfway leaves the earlier values written. Used for config.ini.
namespace IniFile {
QString readString(const QString &path, const QString &section, const QString &key, const QString &def);
int readInteger(const QString &path, const QString &section, const QString &key, int def);
bool readBool(const QString &path, const QString &section, const QString &key, bool def);

// Each returns false when the file cannot be written (a read-only file, a missing or read-only folder).
bool writeString(const QString &path, const QString &section, const QString &key, const QString &value);
bool writeInteger(const QString &path, const QString &section, const QString &key, qint64 value);
bool writeBool(const QString &path, const QString &section, const QString &key, bool value);
} // namespace IniFile
