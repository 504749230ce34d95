/*
 * Reads and writes the task list, an INI-like text with one section per task. parse() turns bytes
 * into records, and compose() turns records back with escaped values and distinct section names.
 * load() reads the file from disk and, when it is capped, bad or newer, keeps it aside under a new
 * name; writeAtomically() hands the bytes to WriteFileWhole. A file that opens with the version
 * line has its values unescaped, while any other file has them taken as written. Sections and keys
 * compare case-folded, and the first of equal ones counts.
 */
#include "tasklistfile.h"

#include "finalfile.h"
#include "inifile.h"
#include "wholefile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace TaskListFile {

namespace {

const QString kSaveDir = QStringLiteral("SaveDir");
const QString kFileName = QStringLiteral("FileName");
const QString kDownload = QStringLiteral("Download");
const QString kSize = QStringLiteral("Size");

// Only space and tab count as blanks, so trimming keeps any other white space, a non-breaking
// space for one, inside names and values.
bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QStringView trimmedView(QStringView s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b);
}

// Returns -1 for anything but a hexadecimal digit, which makes unescape() keep the backslash as
// written.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// What the readers compare section names by.
QString sectionKey(const QString &escapedName)
{
    // Case folding makes "[Movie]" and "[movie]" one section, both for parse() and for
    // sectionNames().
    return escapedName.toCaseFolded();
}

struct Section
{
    QString name;
    QHash<QString, QString> values; // key (case-folded) -> raw value; the first of equal keys counts
};

} // namespace

// A backslash is doubled. Control characters and DEL become "\x" and two lowercase hex digits, so
// a tab gives "\x09". A space only at the first or last place becomes "\x20", since the reader
// trims names and values, so " a b " is written "\x20a b\x20" and reads back whole.
QString escape(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        const bool atEdge = i == 0 || i == text.size() - 1;
        if (u == '\\')
            out += QStringLiteral("\\\\");
        else if (u < 0x20 || u == 0x7f || (atEdge && u == ' '))
            out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

// Undoes escape(): "\\" gives one backslash, and "\x" with two hex digits gives that character.
// Any other backslash, one at the end included, is kept, so "\xg1" stays as it is.
QString unescape(const QString &text)
{
    if (!text.contains(QLatin1Char('\\')))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar next = text[i + 1];
            if (next == QLatin1Char('\\')) {
                out += next;
                ++i;
                continue;
            }
            if (next == QLatin1Char('x') && i + 3 < text.size()) {
                const int hi = hexValue(text[i + 2]);
                const int lo = hexValue(text[i + 3]);
                if (hi >= 0 && lo >= 0) {
                    out += QChar(char16_t(hi * 16 + lo));
                    i += 3;
                    continue;
                }
            }
        }
        out += c;
    }
    return out;
}

ReadResult parse(const QByteArray &bytesIn, int maxTasks)
{
    ReadResult result;
    QByteArray bytes = bytesIn;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    if (bytes.contains('\0')) {
        result.status = ReadResult::Bad;
        result.problem = QStringLiteral("the file holds a zero byte");
        return result;
    }
    if (!bytes.isValidUtf8()) {
        result.status = ReadResult::Bad;
        result.problem = QStringLiteral("the file is not UTF-8 text");
        return result;
    }
    const QString text = QString::fromUtf8(bytes);
    const QStringView all(text);

    bool escaped = false;
    QList<Section> sections;
    QSet<QString> seen;
    bool skipping = false; // inside a section whose name came earlier
    qsizetype pos = 0;
    int lineNo = 0;
    while (pos < all.size()) {
        // Lines end at "\n", and a "\r" before it is dropped, so CRLF files read the same.
        qsizetype nl = all.indexOf(QLatin1Char('\n'), pos);
        if (nl < 0)
            nl = all.size();
        QStringView raw = all.mid(pos, nl - pos);
        pos = nl + 1;
        ++lineNo;
        if (raw.endsWith(QLatin1Char('\r')))
            raw.chop(1);

        if (lineNo == 1 && raw.startsWith(QLatin1String(VersionLinePrefix))) {
            qint64 version = 0;
            if (!parseDecimal(raw.mid(qsizetype(std::strlen(VersionLinePrefix))).toString(), version) ||
                version < 1) {
                result.status = ReadResult::Bad;
                result.problem = QStringLiteral("line 1 names no format version");
                return result;
            }
            if (version > FormatVersion) {
                result.status = ReadResult::Newer;
                result.problem = QStringLiteral("the file has format %1; this program reads up to format %2")
                                     .arg(version)
                                     .arg(FormatVersion);
                return result;
            }
            escaped = true;
            continue;
        }

        const QStringView t = trimmedView(raw);
        if (t.isEmpty() || t.startsWith(QLatin1Char(';')))
            continue;
        if (t.startsWith(QLatin1Char('['))) {
            // The last "]" closes the name, so "[a]b] x" names section "a]b" and drops the rest. A
            // "[" line with no "]" is Bad.
            const qsizetype close = t.lastIndexOf(QLatin1Char(']'));
            if (close < 0) {
                result.status = ReadResult::Bad;
                result.problem = QStringLiteral("line %1 is no section, key or comment").arg(lineNo);
                return result;
            }
            const QString name = trimmedView(t.mid(1, close - 1)).toString();
            // A name met before sets `skipping`, so the first section of that name keeps its
            // values.
            skipping = seen.contains(sectionKey(name));
            // Only new sections count toward maxTasks. The first one past it sets `more` and ends
            // the reading, leaving later lines unchecked: with maxTasks 2, a third distinct
            // section stops the loop with two records.
            if (!skipping && sections.size() >= maxTasks) {
                result.more = true;
                break;
            }
            if (!skipping) {
                seen.insert(sectionKey(name));
                sections.append(Section{name, {}});
            }
            continue;
        }
        const qsizetype eq = t.indexOf(QLatin1Char('='));
        // No "=", or an empty key before it, makes the whole file Bad, even inside a skipped
        // section.
        if (eq <= 0) {
            result.status = ReadResult::Bad;
            result.problem = QStringLiteral("line %1 is no section, key or comment").arg(lineNo);
            return result;
        }
        if (sections.isEmpty() || skipping)
            continue; // a key outside any section, or in a repeated one, is not read
        // The key is trimmed and case-folded, and the first of equal keys in a section wins.
        const QString key = trimmedView(t.left(eq)).toString().toCaseFolded();
        if (!sections.last().values.contains(key))
            sections.last().values.insert(key, trimmedView(t.mid(eq + 1)).toString());
    }

    const auto field = [escaped](const Section &s, const QString &key) {
        const QString raw = s.values.value(key.toCaseFolded());
        return escaped ? unescape(raw) : raw;
    };
    for (const Section &s : std::as_const(sections)) {
        TTaskRecord r;
        r.Title = escaped ? unescape(s.name) : s.name;
        r.SaveDir = field(s, kSaveDir);
        r.FileName = field(s, kFileName);
        r.Download = field(s, kDownload);
        qint64 size = 0;
        // Size is never unescaped. A value that is not a decimal number above zero leaves Size at
        // its default.
        if (parseDecimal(s.values.value(kSize.toCaseFolded()), size) && size > 0)
            r.Size = size;
        result.records.append(r);
    }
    return result;
}

// Names must differ after case folding, or parse() would skip the later ones. A title whose name
// is taken gets " (2)", " (3)" ... before escaping, so titles "A", "a", "a" give "A", "a (2)", "a
// (3)", and these are the titles read back.
QStringList sectionNames(const QStringList &titles)
{
    QStringList names;
    names.reserve(titles.size());
    QSet<QString> used;
    for (const QString &title : titles) {
        QString name = escape(title);
        for (int n = 2; used.contains(sectionKey(name)); ++n)
            name = escape(title + QStringLiteral(" (%1)").arg(n));
        used.insert(sectionKey(name));
        names.append(name);
    }
    return names;
}

QByteArray compose(const QList<TTaskRecord> &records)
{
    QStringList titles;
    titles.reserve(records.size());
    for (const TTaskRecord &r : records)
        titles.append(r.Title);
    const QStringList names = sectionNames(titles);

    // The version line goes first, so that parse() unescapes what escape() writes below.
    QString out = QLatin1String(VersionLinePrefix) + QString::number(FormatVersion) + QLatin1Char('\n');
    for (qsizetype i = 0; i < records.size(); ++i) {
        const TTaskRecord &r = records[i];
        out += QLatin1Char('[') + names[i] + QStringLiteral("]\n");
        out += kSaveDir + QLatin1Char('=') + escape(r.SaveDir) + QLatin1Char('\n');
        out += kFileName + QLatin1Char('=') + escape(r.FileName) + QLatin1Char('\n');
        out += kDownload + QLatin1Char('=') + escape(r.Download) + QLatin1Char('\n');
        out += kSize + QLatin1Char('=') + QString::number(r.Size) + QStringLiteral("\n\n");
    }
    return out.toUtf8();
}

namespace {

// Renames `path` aside under "<path>.<tag>-<time stamp>"; the new name, or "" with `error`.
// Gives the file at `path` the first free name "<path>.<tag>-<yyyyMMdd-HHmmss>" (then "-2", "-3" ...),
// never writing over anything. With `stayAtPath` the file gets the new name as a second (hard) link
// and stays at `path` too, so that nothing is missing there until a new file replaces it; where the
// file system has no hard links it is renamed all the same. The new name, or "" with `error`.
QString keepAside(const QString &path, const QString &tag, bool stayAtPath, QString &error)
{
    // The stamp is local time to the second. Names already taken get "-2" up to "-999".
    const QString base = path + QLatin1Char('.') + tag + QLatin1Char('-') +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 1; n < 1000; ++n) {
        const QString target = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
        int err = EEXIST;
        // link() fails with EEXIST when the name is taken, and the next number is tried. Any other
        // failure turns to renaming for this and every later attempt.
        if (stayAtPath) {
            err = ::link(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) == 0
                      ? 0
                      : errno;
            if (err != 0 && err != EEXIST) {
                stayAtPath = false; // no hard links here (or not for this file): renamed instead
                err = RenameNoReplace(path, target);
            }
        } else {
            err = RenameNoReplace(path, target);
        }
        if (err == 0)
            return target;
        if (err != EEXIST) {
            error = errnoText(err);
            return QString();
        }
    }
    error = errnoText(EEXIST);
    return QString();
}

} // namespace

LoadResult load(const QString &path, int maxTasks)
{
    LoadResult out;
    const QFileInfo info(path);
    // A dangling link counts as present: it fails isFile() below and is kept aside as Bad. Nothing
    // at the name gives a result with no records.
    if (!info.exists() && !info.isSymLink())
        return out;

    ReadResult read;
    QFile file(path);
    if (!info.isFile()) {
        read.status = ReadResult::Bad;
        read.problem = QStringLiteral("it is not a regular file");
    } else if (info.size() > MaxFileSize) {
        read.status = ReadResult::Bad;
        read.problem = QStringLiteral("the file is larger than %1 bytes").arg(MaxFileSize);
    } else if (!file.open(QIODevice::ReadOnly)) {
        read.status = ReadResult::Bad;
        read.problem = file.errorString();
    } else {
        // One byte more than the size seen is asked for, so a file that grew after the check is
        // still read only that far.
        read = parse(file.read(info.size() + 1), maxTasks); // what it holds, not a buffer of the limit's size
        file.close();
    }
    if (read.status == ReadResult::Ok && read.more) {
        // The tasks beyond the cap stay in the whole file, kept aside; the list saved from now on
        // holds the first ones. The file also stays where it is until that list replaces it, so a
        // program killed before its first save lists the same tasks at the next start.
        out.status = LoadResult::Capped;
        out.records = read.records;
        QString error;
        out.keptAs = keepAside(path, QStringLiteral("full"), true, error);
        if (out.keptAs.isEmpty())
            out.problem = QStringLiteral("it could not be renamed: ") + error;
        return out;
    }
    if (read.status == ReadResult::Ok) {
        out.status = LoadResult::Loaded;
        out.records = read.records;
        return out;
    }
    // `kind` tells Bad from Newer. The file is renamed here, not linked, so it no longer stands at
    // `path`. A failed rename leaves it in place and is reported as KeepFailed.
    out.kind = read.status;
    out.problem = read.problem;
    QString error;
    out.keptAs =
        keepAside(path, read.status == ReadResult::Newer ? QStringLiteral("newer") : QStringLiteral("bad"),
                  false, error);
    if (out.keptAs.isEmpty()) {
        out.status = LoadResult::KeepFailed;
        out.problem += QStringLiteral("; it could not be renamed: ") + error;
    } else {
        out.status = LoadResult::KeptAside;
    }
    return out;
}

bool writeAtomically(const QString &path, const QByteArray &data, QString *error)
{
    return WriteFileWhole(path, data, error);
}

} // namespace TaskListFile
