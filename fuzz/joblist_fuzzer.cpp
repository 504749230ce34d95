// joblist.cfg: any bytes load; a damaged file is moved aside; every row names a plain file that exists
// in the row's folder; and the rows loaded are the rows saved again and loaded once more.

#include "fuzzsupport.h"
#include "inifile.h"
#include "joblistfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

QString oneLine(QString v)
{
    v.replace(QLatin1String("\r\n"), QLatin1String(" "));
    v.replace(QLatin1Char('\r'), QLatin1Char(' '));
    v.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return v;
}

bool plainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString folder = fuzzFolder() + QStringLiteral("save");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const QString list = fuzzFolder() + QStringLiteral("joblist.cfg");
    QFile::remove(list + QStringLiteral(".bad"));
    fuzzWriteFile(list, bytes);

    // The files the list names exist in the save folder (the first few of them).
    QByteArray text = bytes;
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    int made = 0;
    for (const QString &name : IniDocument::fromText(QString::fromUtf8(text)).sections()) {
        if (made == 8)
            break;
        if (plainName(name) && name.toUtf8().size() < 200) {
            QFile f(folder + QLatin1Char('/') + name);
            made += f.open(QIODevice::WriteOnly) ? 1 : 0;
        }
    }

    const JobListFile::LoadResult loaded = JobListFile::Load(list, folder);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8.decode(text);
    (void)decoded;
    const bool damaged = text.contains('\0') || utf8.hasError();
    FUZZ_CHECK(loaded.damaged == damaged);
    if (damaged) {
        FUZZ_CHECK(loaded.keptAs == list + QStringLiteral(".bad"));
        FUZZ_CHECK(!QFileInfo::exists(list) && QFileInfo::exists(loaded.keptAs));
    } else {
        FUZZ_CHECK(loaded.keptAs.isEmpty() && QFileInfo::exists(list));
    }
    for (const JobListFile::ManagedFile &row : loaded.rows) {
        FUZZ_CHECK_MSG(plainName(row.File), row.File);
        FUZZ_CHECK_MSG(QDir::isAbsolutePath(row.Folder), row.Folder);
        FUZZ_CHECK_MSG(QFileInfo(JobListFile::ManagedPath(row.Folder, row.File)).isFile(), row.File);
    }

    // Saved and loaded again, the list is the same (a line break inside a text reads as a blank, a zero
    // byte is left out).
    // A name with a line break (only a damaged list read in its fallback code page can hold one) cannot
    // be a section of the list: it is the one row left out.
    QList<JobListFile::ManagedFile> writable;
    for (const JobListFile::ManagedFile &row : loaded.rows)
        if (!row.File.contains(QLatin1Char('\n')) && !row.File.contains(QLatin1Char('\r')))
            writable.append(row);
    int skipped = -1;
    const QByteArray saved = JobListFile::ToText(loaded.rows, &skipped);
    FUZZ_CHECK_MSG(skipped == loaded.rows.size() - writable.size(), QString::fromUtf8(saved));
    fuzzWriteFile(list, saved);
    const JobListFile::LoadResult again = JobListFile::Load(list, folder);
    FUZZ_CHECK(!again.damaged);
    FUZZ_CHECK_MSG(again.rows.size() == writable.size(), QString::fromUtf8(saved));
    for (qsizetype i = 0; i < writable.size(); ++i) {
        JobListFile::ManagedFile expected = writable[i];
        expected.Title = oneLine(expected.Title).remove(QChar(0));
        expected.Type = oneLine(expected.Type).remove(QChar(0));
        expected.Folder = oneLine(expected.Folder).remove(QChar(0));
        FUZZ_CHECK_MSG(again.rows[i] == expected, QString::fromUtf8(saved));
    }
    return 0;
}
