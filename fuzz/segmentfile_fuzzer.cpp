// The segment file (name.cfg): a task reads whatever it holds, and the transfer takes the recorded
// segments only when they cover the document without gap or overlap and claim no more received bytes
// than their ranges hold; any other plan is refused (the task starts again).

#include "fuzzsupport.h"
#include "tjob.h"
#include "tmultiparthttpdownloader.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

// Whether the segments describe a plan for a document of `length` bytes, worked out on wide integers:
// byte ranges from 0 to length-1 in order without gap or overlap (the last segment's end is the
// length), each holding no more received bytes than it has, and at most MaxPartCount of them.
bool coversDocument(const QVector<TPartSegment> &segments, qint64 length)
{
    using Wide = __int128;
    if (segments.isEmpty() || segments.size() > TMultipartHttpDownloader::MaxPartCount || length <= 0)
        return false;
    Wide next = 0;
    for (qsizetype k = 0; k < segments.size(); ++k) {
        const TPartSegment &s = segments[k];
        const bool last = k == segments.size() - 1;
        const Wide first = s.BeginSize;
        const Wide lastByte = last ? Wide(s.EndSize) - 1 : Wide(s.EndSize);
        if (first != next || lastByte < first - 1 || s.RecSize < 0 || Wide(s.RecSize) > lastByte - first + 1)
            return false;
        if (last ? Wide(s.EndSize) != length : lastByte >= Wide(length) - 1)
            return false; // the last segment holds the document's last byte
        next = lastByte + 1;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzzEnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const qint64 otherLength = in.ConsumeIntegral<qint64>();
    const QByteArray file = fuzzBytes(in.ConsumeRemainingBytesAsString());

    TJob job;
    job.FullPath = fuzzFolder() + QStringLiteral("task");
    fuzzWriteFile(job.FullPath + QStringLiteral(".cfg"), file);
    job.LoadSegments();
    const QVector<TPartSegment> segments = job.Transfer->Segments;
    FUZZ_CHECK(segments.size() <= TMultipartHttpDownloader::MaxPartCount);

    QString detail;
    for (const TPartSegment &s : segments)
        detail += QStringLiteral("[%1 %2 %3] ").arg(s.BeginSize).arg(s.EndSize).arg(s.RecSize);
    // The one length the segments can describe (the last one's end), its neighbours and any other.
    QList<qint64> lengths{otherLength};
    if (!segments.isEmpty()) {
        const qint64 end = segments.last().EndSize;
        lengths << end;
        if (end > std::numeric_limits<qint64>::min())
            lengths << end - 1;
        if (end < std::numeric_limits<qint64>::max())
            lengths << end + 1;
    }
    for (const qint64 length : std::as_const(lengths)) {
        const bool taken = SegmentsCoverDocument(segments, length);
        FUZZ_CHECK_MSG(taken == coversDocument(segments, length),
                       detail + QStringLiteral("length %1: taken %2").arg(length).arg(taken));
        if (taken) {
            qint64 received = 0;
            for (const TPartSegment &s : segments)
                received += s.RecSize;
            FUZZ_CHECK_MSG(received >= 0 && received <= length, detail);
        }
    }
    return 0;
}
