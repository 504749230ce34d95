// The transfer's state file (name.bkd.Status): whatever it holds, resuming either refuses it with a
// DownloadError or plans parts that cover the document from its first byte to its last without gap or
// overlap, counting no more received bytes than the document and the partial file hold.

#include "downloaderror.h"
#include "fuzzsupport.h"
#include "partialfile.h"
#include "tmultiparthttpdownloader.h"

#include <QFile>

#include <fuzzer/FuzzedDataProvider.h>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzEnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    // From the input's end: whether a partial file is open, and its size.
    const bool withFile = in.ConsumeBool();
    const qint64 fileSize = in.ConsumeIntegralInRange<qint64>(0, 1 << 20);
    const QByteArray state = fuzzBytes(in.ConsumeRemainingBytesAsString());
    const QString statePath = fuzzFolder() + QStringLiteral("task.bkd.Status");
    fuzzWriteFile(statePath, state);

    TMultipartHttpDownloader transfer;
    transfer.setStateFileName(statePath);
    if (withFile) {
        const QString partial = fuzzFolder() + QStringLiteral("task.bkd");
        transfer.FileStream = PartialFile::open(partial, PartialFile::Create);
        FUZZ_CHECK(transfer.FileStream->truncate(fileSize));
    }
    bool refused = false;
    try {
        transfer.Resume();
    } catch (const DownloadError &) {
        refused = true;
    }
    if (refused) {
        FUZZ_CHECK(QFile::exists(statePath)); // a refused file is not consumed
        transfer.FileStream.reset();
        return 0;
    }
    const qint64 length = transfer.ContentLength;
    const QVector<TPartSegment> &segments = transfer.Segments;
    const QString detail = QStringLiteral("length %1, %2 parts, received %3")
                               .arg(length)
                               .arg(segments.size())
                               .arg(transfer.TotalCount);
    FUZZ_CHECK_MSG(length >= 0, detail);
    FUZZ_CHECK_MSG(!QFile::exists(statePath), detail); // a loaded state file is used once
    FUZZ_CHECK_MSG(transfer.PartCount == segments.size(), detail);
    FUZZ_CHECK_MSG(segments.size() <= TMultipartHttpDownloader::MaxPartCount, detail);
    FUZZ_CHECK_MSG((length == 0) == segments.isEmpty(), detail);
    // The parts' byte ranges follow each other from 0 to the last byte; the last part's end is the
    // document's last byte or its length.
    qint64 next = 0;
    for (qsizetype k = 0; k < segments.size(); ++k) {
        const TPartSegment &s = segments[k];
        const bool last = k == segments.size() - 1;
        FUZZ_CHECK_MSG(s.BeginSize == next, detail);
        FUZZ_CHECK_MSG(s.EndSize >= s.BeginSize - 1, detail);
        if (last)
            FUZZ_CHECK_MSG(s.EndSize == length - 1 || s.EndSize == length, detail);
        else
            FUZZ_CHECK_MSG(s.EndSize < length - 1, detail);
        next = qMin(s.EndSize, length - 1) + 1;
    }
    FUZZ_CHECK_MSG(transfer.TotalCount >= 0 && transfer.TotalCount <= length, detail);
    if (withFile)
        FUZZ_CHECK_MSG(transfer.TotalCount <= fileSize, detail);
    // Nothing runs: the requests the resumption issued end with the transfer, before any event loop.
    transfer.FileStream.reset();
    return 0;
}
