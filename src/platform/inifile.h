#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// INI files as the program stores its settings and lists.
//
// Reading follows the rules of the classic profile functions: section and key names are compared
// without regard to letter case, the first of duplicate sections or keys wins, a value runs to the end
// of its line with surrounding blanks trimmed, sections are listed in file order and a missing file
// reads as empty. A section name runs from its "[" to the last "]" of its line, so "[Song [HD].flv]"
// names the section "Song [HD].flv". Integers are decimal; a value that is not a number gives the
// caller's default. Booleans are written as 1/0 and read as true for any non-zero integer.
//
// The document keeps the bytes of the file: every line the program does not change (comments, unknown
// sections and keys, keys written again with the value they already hold, lines in another encoding)
// is written back exactly as read, with its own line ending (LF or CR LF) and a leading byte-order
// mark when there was one. Only the lines the program writes are encoded, as UTF-8, ending like the
// file's first line (LF in a new file). Lines are decoded as UTF-8 unless the document is loaded with
// a charset (see fromBytes); bytes that do not decode read as U+FFFD but stay in the file.
class IniDocument
{
public:
    IniDocument() = default;

    // A missing or unreadable file gives an empty document.
    static IniDocument load(const QString &path);
    // `charset` (an iconv name such as "CP1251") decodes every line; without one each line is read
    // as UTF-8.
    static IniDocument fromBytes(const QByteArray &data, const char *charset = nullptr);
    static IniDocument fromText(const QString &text);

    // The document as it will be saved.
    QByteArray toBytes() const;
    // The document's lines as decoded, each followed by "\n".
    QString toText() const;

    // Writes the whole document to a temporary file in the same folder, flushes it to disk and renames
    // it over `path`, so a crash leaves either the old or the new file, never half of one. A symbolic
    // link at `path` is written through into its target, keeping the link; a link whose target is no
    // regular file (a FIFO, a device, a folder) is refused ("not a regular file"). An existing file
    // keeps its permissions. On failure returns false and, when given, sets `error` to a short reason.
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
    // section at the end of the document. Line breaks in the value (and in a new section's name)
    // become blanks. A key that already reads as `value` keeps its line untouched.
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
        QByteArray raw;    // the line's bytes as they stand in the file, without the line ending
        QByteArray ending; // "\n", "\r\n", or "" for a last line without one
        QString text;      // the line decoded
        QString name;      // section or key name, trimmed
        QString value;     // entry value, trimmed
    };

    static Line parse(QByteArray raw, QByteArray ending, QString text);
    Line newLine(const QString &text) const;
    // Inserts `line` before index `at`, giving the line before it an ending when it had none.
    void insertLine(qsizetype at, const Line &line);

    // Index of the first section line with this name, or -1.
    qsizetype findSection(const QString &section) const;
    // Index one past the last line that belongs to the section starting at `sectionLine`.
    qsizetype sectionEnd(qsizetype sectionLine) const;
    qsizetype findEntry(const QString &section, const QString &key) const;

    QByteArray m_bom; // a UTF-8 byte-order mark the file started with, kept on save
    QVector<Line> m_lines;
};

// Parses a decimal integer the way settings are read: optional blanks and sign, digits only.
// Returns false (leaving `out` alone) when the text is not a number or does not fit.
bool parseDecimal(const QString &text, qint64 &out);

// Write-through access to one INI file: every write reaches the disk before the call returns, so a
// sequence of writes that stops halfway leaves the earlier values written. Used for single keys of
// config.ini; a routine that writes several keys at once loads an IniDocument, writes them all and
// saves it once.
namespace IniFile {
QString readString(const QString &path, const QString &section, const QString &key, const QString &def);
int readInteger(const QString &path, const QString &section, const QString &key, int def);
bool readBool(const QString &path, const QString &section, const QString &key, bool def);

// Each returns false when the file cannot be written (a read-only file, a missing or read-only folder).
bool writeString(const QString &path, const QString &section, const QString &key, const QString &value);
bool writeInteger(const QString &path, const QString &section, const QString &key, qint64 value);
bool writeBool(const QString &path, const QString &section, const QString &key, bool value);
} // namespace IniFile
