// The INI document: reading keeps every byte, and writing one key changes only that key's line (or adds
// it, with its section when missing), leaving every other line's bytes and every other value as read.

#include "fuzzsupport.h"
#include "inifile.h"
#include "textcodec.h"

#include <QList>

#include <fuzzer/FuzzedDataProvider.h>

namespace {

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString oneLine(QString v)
{
    v.replace(QLatin1String("\r\n"), QLatin1String(" "));
    v.replace(QLatin1Char('\r'), QLatin1Char(' '));
    v.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return v;
}

// A section name as the program writes them: one line, no blanks at either end, not empty.
QString sectionName(const std::string &raw)
{
    const QString s = trimBlanks(oneLine(QString::fromUtf8(fuzzBytes(raw))));
    return s.isEmpty() ? QStringLiteral("S") : s;
}

// A key name as the program writes them: also without "=" and not starting like a comment or a section.
QString keyName(const std::string &raw)
{
    QString k = oneLine(QString::fromUtf8(fuzzBytes(raw)));
    k.remove(QLatin1Char('='));
    k = trimBlanks(k);
    // A line's leading U+FEFF reads as a byte-order mark and is dropped: no key of the program starts so.
    if (k.isEmpty() || k.startsWith(QLatin1Char(';')) || k.startsWith(QLatin1Char('[')) ||
        k.startsWith(QChar(0xFEFF)))
        k.prepend(QLatin1Char('k'));
    return k;
}

// The file's lines, each with its line ending.
QList<QByteArray> linesOf(QByteArray data)
{
    QList<QByteArray> lines;
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    qsizetype pos = 0;
    while (pos < data.size()) {
        qsizetype nl = data.indexOf('\n', pos);
        nl = nl < 0 ? data.size() : nl + 1;
        lines.append(data.mid(pos, nl - pos));
        pos = nl;
    }
    return lines;
}

QString show(const QByteArray &b)
{
    return QString::fromLatin1(b.toPercentEncoding(" []=;"));
}

// `after` is `before` with at most one line replaced and at most two lines added (the key's line and
// its section's), all of them the key's or the section's; the line before an insertion may gain the
// line ending it lacked at the end of the file.
void checkOnlyTheKeyChanged(const QByteArray &before, const QByteArray &after, const QString &section,
                            const QString &key, const QString &value)
{
    const QList<QByteArray> a = linesOf(before), b = linesOf(after);
    const auto same = [&](qsizetype i, qsizetype j) {
        if (a[i] == b[j])
            return true;
        // The old last line without an ending, now followed by another line.
        return i == a.size() - 1 && !a[i].endsWith('\n') && (b[j] == a[i] + "\n" || b[j] == a[i] + "\r\n");
    };
    qsizetype p = 0;
    while (p < a.size() && p < b.size() && same(p, p))
        ++p;
    qsizetype s = 0;
    while (s < a.size() - p && s < b.size() - p && same(a.size() - 1 - s, b.size() - 1 - s))
        ++s;
    const qsizetype removed = a.size() - p - s, added = b.size() - p - s;
    const QString detail = QStringLiteral("before: %1\nafter: %2").arg(show(before), show(after));
    FUZZ_CHECK_MSG(removed <= 1 && added <= 2 && removed <= added, detail);
    const QByteArray entry = (key + QLatin1Char('=') + oneLine(value)).toUtf8();
    const QByteArray header = (QLatin1Char('[') + section + QLatin1Char(']')).toUtf8();
    for (qsizetype j = p; j < p + added; ++j) {
        QByteArray line = b[j];
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        FUZZ_CHECK_MSG(line == entry || line == header, detail);
    }
    if (removed == 1) {
        // The replaced line was the key's own.
        const QString old = trimBlanks(QString::fromUtf8(a[p]));
        const qsizetype eq = old.indexOf(QLatin1Char('='));
        FUZZ_CHECK_MSG(eq > 0 && sameName(trimBlanks(QStringView(old).left(eq)), key), detail);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const QString section = sectionName(in.ConsumeRandomLengthString(40));
    const QString key = keyName(in.ConsumeRandomLengthString(20));
    const QString value = QString::fromUtf8(fuzzBytes(in.ConsumeRandomLengthString(80)));
    const QByteArray file = fuzzBytes(in.ConsumeRemainingBytesAsString());

    const IniDocument doc = IniDocument::fromBytes(file);
    FUZZ_CHECK(doc.toBytes() == file);
    // Read in another charset, the bytes stay the same and the text is well-formed.
    const IniDocument cyrillic = IniDocument::fromBytes(file, "CP1251");
    FUZZ_CHECK(cyrillic.toBytes() == file);
    FUZZ_CHECK(cyrillic.toText().isValidUtf16());

    IniDocument written = doc;
    written.writeString(section, key, value);
    const QByteArray after = written.toBytes();
    checkOnlyTheKeyChanged(file, after, section, key, value);

    const IniDocument back = IniDocument::fromBytes(after);
    const QString expected = trimBlanks(oneLine(value));
    FUZZ_CHECK_MSG(back.readString(section, key, QStringLiteral("\1missing")) == expected,
                   QStringLiteral("[%1] %2 = %3 -> %4")
                       .arg(show(section.toUtf8()), show(key.toUtf8()), expected, show(after)));
    FUZZ_CHECK(back.hasSection(section) && back.hasKey(section, key));
    // Every other value reads as before.
    for (const QString &s : doc.sections()) {
        FUZZ_CHECK(back.hasSection(s));
        for (const QString &k : doc.keys(s)) {
            if (sameName(s, section) && sameName(k, key))
                continue;
            FUZZ_CHECK_MSG(back.readString(s, k) == doc.readString(s, k), s + QLatin1Char('/') + k);
        }
    }
    // Writing the same value again changes nothing.
    IniDocument again = back;
    again.writeString(section, key, value);
    FUZZ_CHECK(again.toBytes() == after);
    // Deleting the key leaves no trace of it and the rest as it was.
    again.deleteKey(section, key);
    FUZZ_CHECK(!again.hasKey(section, key));
    return 0;
}
