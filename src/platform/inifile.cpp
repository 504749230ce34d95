#include "inifile.h"

#include "textcodec.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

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

} // namespace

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

IniDocument IniDocument::load(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return IniDocument();
    QByteArray data = f.readAll();
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    return fromText(QString::fromUtf8(data));
}

IniDocument IniDocument::fromText(const QString &text)
{
    IniDocument doc;
    const QStringView all(text);
    qsizetype pos = 0;
    while (pos < all.size()) {
        qsizetype nl = all.indexOf(QLatin1Char('\n'), pos);
        if (nl < 0)
            nl = all.size();
        QStringView raw = all.mid(pos, nl - pos);
        if (raw.endsWith(QLatin1Char('\r')))
            raw.chop(1);
        pos = nl + 1;

        Line line;
        line.raw = raw.toString();
        const QString t = trimmed(raw);
        if (t.startsWith(QLatin1Char('['))) {
            const qsizetype close = t.indexOf(QLatin1Char(']'));
            line.kind = Line::Section;
            line.name = trimmed(QStringView(t).mid(1, close < 0 ? -1 : close - 1));
        } else if (!t.startsWith(QLatin1Char(';'))) {
            const qsizetype eq = t.indexOf(QLatin1Char('='));
            if (eq > 0) {
                line.kind = Line::Entry;
                line.name = trimmed(QStringView(t).left(eq));
                line.value = trimmed(QStringView(t).mid(eq + 1));
            }
        }
        doc.m_lines.append(line);
    }
    return doc;
}

QString IniDocument::toText() const
{
    QString out;
    qsizetype size = 0;
    for (const Line &l : m_lines)
        size += l.raw.size() + 1;
    out.reserve(size);
    for (const Line &l : m_lines) {
        out += l.raw;
        out += QLatin1Char('\n');
    }
    return out;
}

bool IniDocument::save(const QString &path, QString *error) const
{
    const QFileInfo info(path);
    if (info.exists() && !info.isWritable()) {
        if (error)
            *error = QStringLiteral("the file is read-only");
        return false;
    }
    QSaveFile f(path);
    f.setDirectWriteFallback(false);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    const QByteArray data = toText().toUtf8();
    if (f.write(data) != data.size() || !f.commit()) {
        if (error)
            *error = f.errorString();
        f.cancelWriting();
        return false;
    }
    return true;
}

qsizetype IniDocument::findSection(const QString &section) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].kind == Line::Section && sameName(m_lines[i].name, section))
            return i;
    return -1;
}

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
    return readInt64(section, key, def ? 1 : 0) != 0;
}

void IniDocument::writeString(const QString &section, const QString &key, const QString &value)
{
    Line entry;
    entry.kind = Line::Entry;
    entry.name = trimmed(key);
    entry.value = trimmed(oneLine(value));
    entry.raw = entry.name + QLatin1Char('=') + oneLine(value);

    const qsizetype existing = findEntry(section, key);
    if (existing >= 0) {
        m_lines[existing] = entry;
        return;
    }
    const qsizetype s = findSection(section);
    if (s < 0) {
        Line head;
        head.kind = Line::Section;
        head.name = section;
        head.raw = QLatin1Char('[') + section + QLatin1Char(']');
        m_lines.append(head);
        m_lines.append(entry);
        return;
    }
    // After the section's last non-blank line, so blank separators stay between sections.
    qsizetype at = sectionEnd(s);
    while (at > s + 1 && trimmed(m_lines[at - 1].raw).isEmpty())
        --at;
    m_lines.insert(at, entry);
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
    for (qsizetype s = findSection(section); s >= 0; s = findSection(section))
        m_lines.remove(s, sectionEnd(s) - s);
}

void IniDocument::deleteKey(const QString &section, const QString &key)
{
    for (qsizetype i = findEntry(section, key); i >= 0; i = findEntry(section, key))
        m_lines.remove(i);
}

namespace IniFile {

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
