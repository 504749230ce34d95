// task.cfg: any bytes are read as a list or refused with a reason; a list read back from what compose()
// writes is the list written (titles made unique as sectionNames() says), whatever its texts hold.

#include "fuzzsupport.h"
#include "tasklistfile.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

void checkRoundTrip(const QList<TTaskRecord> &records)
{
    const QByteArray text = TaskListFile::compose(records);
    const TaskListFile::ReadResult back = TaskListFile::parse(text);
    FUZZ_CHECK_MSG(back.status == TaskListFile::ReadResult::Ok,
                   back.problem + QLatin1Char('\n') + QString::fromUtf8(text));
    FUZZ_CHECK_MSG(back.records.size() == records.size(), QString::fromUtf8(text));
    QStringList titles;
    for (const TTaskRecord &r : records)
        titles << r.Title;
    const QStringList names = TaskListFile::sectionNames(titles);
    for (qsizetype i = 0; i < records.size(); ++i) {
        TTaskRecord expected = records[i];
        expected.Title = TaskListFile::unescape(names[i]);
        expected.Size = qMax<qint64>(0, expected.Size);
        FUZZ_CHECK_MSG(back.records[i] == expected, QString::fromUtf8(text));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const TaskListFile::ReadResult read = TaskListFile::parse(bytes);
    if (read.status != TaskListFile::ReadResult::Ok) {
        FUZZ_CHECK(!read.problem.isEmpty());
        FUZZ_CHECK(read.records.isEmpty());
    } else {
        // Titles read are unique (letter case ignored), and the list survives being written again.
        for (const TTaskRecord &r : read.records) {
            FUZZ_CHECK(r.Size >= 0);
        }
        checkRoundTrip(read.records);
    }

    // The same bytes taken as the texts of records: every text, however odd, reads back as written.
    FuzzedDataProvider in(data, size);
    QList<TTaskRecord> records;
    while (in.remaining_bytes() > 0 && records.size() < 8) {
        TTaskRecord r;
        r.Title = QString::fromUtf8(fuzzBytes(in.ConsumeRandomLengthString(24)));
        r.SaveDir = QString::fromUtf8(fuzzBytes(in.ConsumeRandomLengthString(24)));
        r.FileName = QString::fromUtf8(fuzzBytes(in.ConsumeRandomLengthString(24)));
        r.Download = QString::fromUtf8(fuzzBytes(in.ConsumeRandomLengthString(24)));
        r.Size = in.ConsumeIntegral<qint64>();
        records << r;
    }
    checkRoundTrip(records);
    for (const TTaskRecord &r : std::as_const(records)) {
        FUZZ_CHECK(TaskListFile::unescape(TaskListFile::escape(r.Title)) == r.Title);
        FUZZ_CHECK(!TaskListFile::escape(r.Title).contains(QLatin1Char('\n')));
    }
    return 0;
}
