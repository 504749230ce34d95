/*
 * Keeps an INI file as a list of lines, each with its raw bytes, its line ending, its decoded text
 * and the kind, name and value parsed from that text, so toBytes() gives back the loaded bytes
 * unchanged except for lines that were written. Section and key lookups ignore case, and the first
 * matching section or entry wins. Writes replace an entry's line in place or insert new lines
 * built by newLine(). The IniFile functions load the file, do one read or write, and save it again
 * on every call.
 */
#include "inifile.h"

#include "textcodec.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>

namespace {

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Blanks and control characters, as the classic profile functions trim them.
QString trimmed(QStringView s)
{
    return trimBlanks(s);
}

// A CRLF pair becomes one space, not two: "a\r\nb" gives "a b", so a written value always stays on
// one line.
QString oneLine(const QString &value)
{
    if (!value.contains(QLatin1Char('\n')) && !value.contains(QLatin1Char('\r')))
        return value;
    QString v = value;
    v.replace(QLatin1String("\r\n"), QLatin1String(" "));
    v.replace(QLatin1Char('\r'), QLatin1Char(' '));
    v.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return v;
}

const QByteArray kUtf8Bom = QByteArrayLiteral("\xEF\xBB\xBF");

// When the conversion fails, the raw bytes are read as UTF-8 instead.
QString decodeLine(const QByteArray &raw, const char *charset)
{
    if (!charset)
        return QString::fromUtf8(raw);
    QByteArray utf8;
    if (!convertCharset(raw, charset, "UTF-8", InvalidInput::SkipByte, utf8))
        return QString::fromUtf8(raw);
    return QString::fromUtf8(utf8);
}

} // namespace

// Base 10 only, after trimming: " 42 " gives 42, while "0x10" or "" gives false. `out` is left
// alone on failure.
bool parseDecimal(const QString &text, qint64 &out)
{
    const QString t = trimmed(text);
    if (t.isEmpty())
        return false;
    bool ok = false;
    const qint64 v = t.toLongLong(&ok, 10);
    if (!ok)
        return false;
    out = v;
    return true;
}

// A missing or unreadable file gives an empty document; the caller cannot tell that apart from an
// empty file.
IniDocument IniDocument::load(const QString &path)
{
    // Only a regular file (also through a link) is read: a pipe at the name would hold the caller
    // until some writer came, a device such as /dev/zero would never end.
    if (!QFileInfo(path).isFile())
        return IniDocument();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return IniDocument();
    return fromBytes(f.readAll());
}

IniDocument IniDocument::fromText(const QString &text)
{
    return fromBytes(text.toUtf8());
}

// A trimmed line starting with '[' is a section even without a closing ']' ("[abc" names "abc"),
// and "[a]b]" names "a]b". Lines starting with ';' are comments. An entry needs an '=' after at
// least one character. Any other line keeps the default kind and is only carried through.
IniDocument::Line IniDocument::parse(QByteArray raw, QByteArray ending, QString text)
{
    Line line;
    line.raw = std::move(raw);
    line.ending = std::move(ending);
    line.text = std::move(text);
    const QString t = trimmed(line.text);
    if (t.startsWith(QLatin1Char('['))) {
        // The name runs to the last "]", so names holding brackets read back whole.
        const qsizetype close = t.lastIndexOf(QLatin1Char(']'));
        line.kind = Line::Section;
        line.name = trimmed(QStringView(t).mid(1, close < 1 ? -1 : close - 1));
    } else if (!t.startsWith(QLatin1Char(';'))) {
        const qsizetype eq = t.indexOf(QLatin1Char('='));
        if (eq > 0) {
            line.kind = Line::Entry;
            line.name = trimmed(QStringView(t).left(eq));
            line.value = trimmed(QStringView(t).mid(eq + 1));
        }
    }
    return line;
}

// The byte order mark is kept apart and written back by toBytes(). Lines split at '\n', with a CR
// right before it moved into the ending: "a\r\nb" gives "a" ending "\r\n" and "b" with no ending.
// A final '\n' adds no empty line, because pos then equals the size.
IniDocument IniDocument::fromBytes(const QByteArray &data, const char *charset)
{
    IniDocument doc;
    qsizetype pos = 0;
    if (data.startsWith(kUtf8Bom)) {
        doc.m_bom = kUtf8Bom;
        pos = 3;
    }
    while (pos < data.size()) {
        qsizetype nl = data.indexOf('\n', pos);
        const bool last = nl < 0;
        if (last)
            nl = data.size();
        qsizetype end = nl;
        if (end > pos && data[end - 1] == '\r')
            --end;
        QByteArray raw = data.mid(pos, end - pos);
        QByteArray ending = last ? data.mid(end, nl - end) : data.mid(end, nl + 1 - end);
        pos = nl + 1;
        if (last && !ending.isEmpty()) {
            // A lone CR at the very end belongs to the line's bytes; nothing ends the line.
            raw += ending;
            ending.clear();
        }
        QString text = decodeLine(raw, charset);
        doc.m_lines.append(parse(std::move(raw), std::move(ending), std::move(text)));
    }
    return doc;
}

// Concatenating every line's raw bytes and ending reproduces the input exactly where nothing was
// edited.
QByteArray IniDocument::toBytes() const
{
    qsizetype size = m_bom.size();
    for (const Line &l : m_lines)
        size += l.raw.size() + l.ending.size();
    QByteArray out;
    out.reserve(size);
    out += m_bom;
    for (const Line &l : m_lines) {
        out += l.raw;
        out += l.ending;
    }
    return out;
}

// Every line, the last one too, gets a '\n' whatever its original ending, and the byte order mark
// is left out.
QString IniDocument::toText() const
{
    QString out;
    for (const Line &l : m_lines) {
        out += l.text;
        out += QLatin1Char('\n');
    }
    return out;
}

bool IniDocument::save(const QString &path, QString *error) const
{
    // A link at `path` is written through (QSaveFile replaces its target). A target that is no
    // regular file (a FIFO, a device such as /dev/null, a folder) is never replaced by one.
    const QByteArray name = QFile::encodeName(path);
    struct stat st = {};
    if (::lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(name.constData(), &st) == 0 &&
        !S_ISREG(st.st_mode)) {
        if (error)
            *error = QStringLiteral("not a regular file");
        return false;
    }
    const QFileInfo info(path);
    if (info.exists() && !info.isWritable()) {
        if (error)
            *error = QStringLiteral("the file is read-only");
        return false;
    }
    QSaveFile f(path);
    // With the fallback off, QSaveFile fails instead of writing straight into the target when it
    // cannot make its temporary file, so the old contents stay whole until commit() replaces them.
    f.setDirectWriteFallback(false);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    const QByteArray data = toBytes();
    if (f.write(data) != data.size() || !f.commit()) {
        if (error)
            *error = f.errorString();
        // A short write or a failed commit discards the temporary file and leaves the target as it
        // was.
        f.cancelWriting();
        return false;
    }
    return true;
}

// Takes the ending of the first line that has one, so a CRLF file gets CRLF lines; a document
// where no line has an ending uses "\n". The raw bytes are always the UTF-8 of `text`.
IniDocument::Line IniDocument::newLine(const QString &text) const
{
    QByteArray ending = QByteArrayLiteral("\n");
    for (const Line &l : m_lines) {
        if (!l.ending.isEmpty()) {
            ending = l.ending;
            break;
        }
    }
    return parse(text.toUtf8(), ending, text);
}

void IniDocument::insertLine(qsizetype at, const Line &line)
{
    // A last line without an ending would otherwise run into the inserted line.
    if (at > 0 && m_lines[at - 1].ending.isEmpty())
        m_lines[at - 1].ending = line.ending;
    m_lines.insert(at, line);
}

// Only the first section with a matching name is found, so entries under a later duplicate header
// are never read or written.
qsizetype IniDocument::findSection(const QString &section) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].kind == Line::Section && sameName(m_lines[i].name, section))
            return i;
    return -1;
}

// The index of the next section header, or the line count when none follows.
qsizetype IniDocument::sectionEnd(qsizetype sectionLine) const
{
    qsizetype i = sectionLine + 1;
    while (i < m_lines.size() && m_lines[i].kind != Line::Section)
        ++i;
    return i;
}

qsizetype IniDocument::findEntry(const QString &section, const QString &key) const
{
    const qsizetype s = findSection(section);
    if (s < 0)
        return -1;
    const qsizetype end = sectionEnd(s);
    for (qsizetype i = s + 1; i < end; ++i)
        if (m_lines[i].kind == Line::Entry && sameName(m_lines[i].name, key))
            return i;
    return -1;
}

// Names that differ only in case are listed once, with the spelling of their first appearance.
QStringList IniDocument::sections() const
{
    QStringList out;
    for (const Line &l : m_lines) {
        if (l.kind != Line::Section)
            continue;
        bool seen = false;
        for (const QString &s : std::as_const(out))
            if (sameName(s, l.name)) {
                seen = true;
                break;
            }
        if (!seen)
            out.append(l.name);
    }
    return out;
}

QStringList IniDocument::keys(const QString &section) const
{
    QStringList out;
    const qsizetype s = findSection(section);
    if (s < 0)
        return out;
    const qsizetype end = sectionEnd(s);
    for (qsizetype i = s + 1; i < end; ++i) {
        if (m_lines[i].kind != Line::Entry)
            continue;
        if (!out.contains(m_lines[i].name, Qt::CaseInsensitive))
            out.append(m_lines[i].name);
    }
    return out;
}

bool IniDocument::hasSection(const QString &section) const
{
    return findSection(section) >= 0;
}

bool IniDocument::hasKey(const QString &section, const QString &key) const
{
    return findEntry(section, key) >= 0;
}

QString IniDocument::readString(const QString &section, const QString &key, const QString &def) const
{
    const qsizetype i = findEntry(section, key);
    return i < 0 ? def : m_lines[i].value;
}

int IniDocument::readInteger(const QString &section, const QString &key, int def) const
{
    const qsizetype i = findEntry(section, key);
    qint64 v = 0;
    // A number outside int's range gives `def`: "3000000000" reads as `def`, not as a truncated
    // value.
    if (i < 0 || !parseDecimal(m_lines[i].value, v) || v < INT_MIN || v > INT_MAX)
        return def;
    return int(v);
}

qint64 IniDocument::readInt64(const QString &section, const QString &key, qint64 def) const
{
    const qsizetype i = findEntry(section, key);
    qint64 v = 0;
    if (i < 0 || !parseDecimal(m_lines[i].value, v))
        return def;
    return v;
}

bool IniDocument::readBool(const QString &section, const QString &key, bool def) const
{
    // Any nonzero number is true, and a value that is not a number gives `def`: "2" is true, "yes"
    // is `def`.
    return readInt64(section, key, def ? 1 : 0) != 0;
}

void IniDocument::writeString(const QString &section, const QString &key, const QString &value)
{
    const QString text = oneLine(value);
    const qsizetype existing = findEntry(section, key);
    if (existing >= 0) {
        // A value that reads the same keeps its line, bytes and all.
        if (m_lines[existing].value == trimmed(text))
            return;
        const QByteArray ending = m_lines[existing].ending;
        m_lines[existing] = newLine(trimmed(key) + QLatin1Char('=') + text);
        // The replaced line keeps its old ending, so a last line that had no newline still has
        // none.
        m_lines[existing].ending = ending;
        return;
    }
    const Line entry = newLine(trimmed(key) + QLatin1Char('=') + text);
    const qsizetype s = findSection(section);
    // A missing section is added at the end of the document, its header followed by the entry.
    if (s < 0) {
        insertLine(m_lines.size(), newLine(QLatin1Char('[') + oneLine(section) + QLatin1Char(']')));
        insertLine(m_lines.size(), entry);
        return;
    }
    // After the section's last non-blank line, so blank separators stay between sections.
    qsizetype at = sectionEnd(s);
    // The bound at s + 1 stops at the header, so a section holding only blank lines gets the entry
    // right under its header.
    while (at > s + 1 && trimmed(m_lines[at - 1].text).isEmpty())
        --at;
    insertLine(at, entry);
}

void IniDocument::writeInteger(const QString &section, const QString &key, qint64 value)
{
    writeString(section, key, QString::number(value));
}

void IniDocument::writeBool(const QString &section, const QString &key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

void IniDocument::eraseSection(const QString &section)
{
    // The search restarts after each removal, so every section of that name goes, from its header
    // up to the next header.
    for (qsizetype s = findSection(section); s >= 0; s = findSection(section))
        m_lines.remove(s, sectionEnd(s) - s);
}

void IniDocument::deleteKey(const QString &section, const QString &key)
{
    // Only entries in the first matching section are removed, every duplicate of the key there
    // included.
    for (qsizetype i = findEntry(section, key); i >= 0; i = findEntry(section, key))
        m_lines.remove(i);
}

namespace IniFile {

// Each call loads the file afresh and saves nothing.
QString readString(const QString &path, const QString &section, const QString &key, const QString &def)
{
    return IniDocument::load(path).readString(section, key, def);
}

int readInteger(const QString &path, const QString &section, const QString &key, int def)
{
    return IniDocument::load(path).readInteger(section, key, def);
}

bool readBool(const QString &path, const QString &section, const QString &key, bool def)
{
    return IniDocument::load(path).readBool(section, key, def);
}

bool writeString(const QString &path, const QString &section, const QString &key, const QString &value)
{
    // A missing file becomes a new one holding just the section and the entry; the result is that
    // of save().
    IniDocument doc = IniDocument::load(path);
    doc.writeString(section, key, value);
    return doc.save(path);
}

bool writeInteger(const QString &path, const QString &section, const QString &key, qint64 value)
{
    return writeString(path, section, key, QString::number(value));
}

bool writeBool(const QString &path, const QString &section, const QString &key, bool value)
{
    return writeString(path, section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

} // namespace IniFile
