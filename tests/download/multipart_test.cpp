#include "downloaderror.h"
#include "downloadtestutil.h"
#include "inifile.h"
#include "tmultiparthttpdownloader.h"
#include "tmyhttpcli.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace {

class Multipart : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_server = std::make_unique<TestWebServer>(); }
    static void TearDownTestSuite() { s_server.reset(); }

    void SetUp() override
    {
        s_server->clearLog();
        path = dir.filePath("doc.bkd");
        t = std::make_unique<TMultipartHttpDownloader>();
        t->PartCount = 10;
        t->RetryDelayMs = 5;
        t->setStateFileName(path + ".Status");
        t->OnRequestDone = [this](TMultipartHttpDownloader *, int c, const QString &r) {
            code = c;
            reason = r;
            ++reports;
        };
        t->OnDisplay = [this](TMultipartHttpDownloader *, const QString &m) { traces << m; };
    }

    static QString url(const QString &p) { return s_server->url(p); }

    void open(PartialFile::Mode mode = PartialFile::Create) { t->FileStream = PartialFile::open(path, mode); }

    bool finish()
    {
        return runUntil([this] { return reports > 0; });
    }

    // Starts a fresh transfer of `address` and runs it to its end.
    void fetch(const QString &address)
    {
        t->URL = address;
        open();
        t->Start();
        ASSERT_TRUE(finish());
    }

    // Ranges asked for by the parts (the probe asks for none).
    QStringList partRanges(const QString &prefix) const
    {
        QStringList out;
        for (const QString &r : loggedRanges(*s_server, prefix))
            if (!r.isEmpty())
                out << r;
        return out;
    }

    // Bytes the parts' receive buffers still reserve. An ended transfer holds none: a finished task
    // stays in the download list for the whole run (a soak's long-lived list grew by 5 MiB a task).
    qint64 heldBufferBytes() const
    {
        qint64 held = 0;
        for (const TMyHttpCli *p : t->findChildren<TMyHttpCli *>())
            held += p->WriteBuffer.capacity();
        return held;
    }

    static std::unique_ptr<TestWebServer> s_server;
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<TMultipartHttpDownloader> t;
    int code = -999;
    QString reason;
    int reports = 0;
    QStringList traces;
};
std::unique_ptr<TestWebServer> Multipart::s_server;

TEST_F(Multipart, FreshStartAsksForTheRangeRuleAndWritesTheExactDocument)
{
    fetch(url("/gen/1000000/a.flv"));
    EXPECT_EQ(code, 200);
    EXPECT_EQ(reason, "OK");
    EXPECT_EQ(reports, 1);
    QStringList expected;
    for (int i = 0; i < 10; ++i)
        expected << QString("bytes=%1-%2").arg(i * 100001).arg(i == 9 ? 1000000 : i * 100001 + 100000);
    QStringList asked = partRanges("/gen/1000000");
    asked.sort();
    expected.sort();
    EXPECT_EQ(asked, expected);
    EXPECT_TRUE(readAll(path) == generatedBytes(0, 1000000));
    EXPECT_FALSE(t->FileStream); // released at the end
    EXPECT_DOUBLE_EQ(t->PercentDone, 100.0);
    EXPECT_TRUE(traces.contains("GetASyncRequestDone"));
    EXPECT_TRUE(traces.contains("HeaderEnd ContentLength = 1000000"));
    EXPECT_TRUE(traces.contains("All done"));
    ASSERT_EQ(t->Segments.size(), 10);
    EXPECT_EQ(t->Segments[9].EndSize, 1000000);
    EXPECT_EQ(heldBufferBytes(), 0);
}

// A finished task stays listed for the whole run: once its end has been handled, the transfer holds no
// parts (a soak's long-lived list grew by about 20 KB a finished task), what they received stays
// recorded, and the same transfer starts again as new.
TEST_F(Multipart, AFinishedTransferLetsGoOfItsPartsAndKeepsTheirProgress)
{
    int partsAtEnd = -1;
    auto record = t->OnRequestDone;
    t->OnRequestDone = [&](TMultipartHttpDownloader *x, int c, const QString &r) {
        partsAtEnd = t->partCountNow();
        record(x, c, r);
    };
    fetch(url("/gen/1000000/a.flv"));
    ASSERT_EQ(code, 200);
    EXPECT_EQ(partsAtEnd, 10) << "the parts are there while the end is handled";
    ASSERT_TRUE(runUntil([this] { return t->partCountNow() == 0; }));
    EXPECT_TRUE(t->findChildren<TMyHttpCli *>().isEmpty());
    EXPECT_FALSE(t->busy());
    const QVector<TPartSegment> kept = t->progressSegments();
    ASSERT_EQ(kept.size(), 10);
    EXPECT_TRUE(SegmentsCoverDocument(kept, 1000000));
    qint64 recorded = 0;
    for (const TPartSegment &s : kept)
        recorded += s.RecSize;
    EXPECT_EQ(recorded, 1000000);

    reports = 0;
    code = -999;
    fetch(url("/gen/700000/b.flv"));
    EXPECT_EQ(code, 200);
    EXPECT_TRUE(readAll(path) == generatedBytes(0, 700000));
    ASSERT_TRUE(runUntil([this] { return t->partCountNow() == 0; }));
}

// Its owner may still pause or abort a transfer that ended well, while it flushes the file, after the
// parts have gone: the end is reported as the complete parts reported it, and a pause's state file
// lets the resume end at once with the whole document.
TEST_F(Multipart, APauseOrAbortAfterThePartsWentStillEnds)
{
    fetch(url("/gen/1000000/a.flv"));
    ASSERT_EQ(code, 200);
    ASSERT_TRUE(runUntil([this] { return t->partCountNow() == 0; }));
    const QVector<TPartSegment> kept = t->Segments;
    reports = 0;
    t->Abort();
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(code, 503);
    EXPECT_EQ(t->Segments, kept);

    reports = 0;
    t->Segments.clear(); // fetched again into a new file
    fetch(url("/gen/1000000/a.flv"));
    ASSERT_EQ(code, 200);
    ASSERT_TRUE(runUntil([this] { return t->partCountNow() == 0; }));
    reports = 0;
    t->Pause();
    ASSERT_TRUE(runUntil([this] { return reports > 0; }, 10000)) << "the pause never ended";
    EXPECT_EQ(code, 204);
    EXPECT_FALSE(t->pauseEnding());
    ASSERT_TRUE(QFileInfo::exists(path + ".Status"));
    reports = 0;
    open(PartialFile::OpenExisting);
    t->Resume();
    ASSERT_TRUE(finish());
    EXPECT_EQ(code, 200);
    EXPECT_EQ(reports, 1);
    EXPECT_TRUE(readAll(path) == generatedBytes(0, 1000000));
    EXPECT_FALSE(QFileInfo::exists(path + ".Status"));
}

// Every fault the server can play ends in the exact document and 200 "OK".
struct Fault
{
    const char *name;
    const char *query;
    qint64 size;
};

class MultipartFaults : public Multipart, public ::testing::WithParamInterface<Fault>
{
};

TEST_P(MultipartFaults, EndInTheExactDocument)
{
    const Fault f = GetParam();
    fetch(url(QString("/gen/%1/f.flv?%2").arg(f.size).arg(f.query)));
    EXPECT_EQ(code, 200) << qPrintable(reason);
    EXPECT_EQ(reports, 1);
    const QByteArray got = readAll(path);
    EXPECT_EQ(got.size(), f.size);
    EXPECT_TRUE(got == generatedBytes(0, f.size));
    EXPECT_EQ(heldBufferBytes(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Server, MultipartFaults,
    ::testing::Values(Fault{"CutAtRandomPoints", "cut=rand:150000", 3000000},
                      Fault{"CutOftenAndRedirected", "cut=rand:40000&redirect=1", 1000000},
                      Fault{"RangesIgnored", "ignore_range=1", 2000000},
                      Fault{"RangesNotOffered", "no_accept_ranges=1", 2000000},
                      Fault{"EveryPartRedirected", "redirect=2", 2000000}, Fault{"FiftyBytes", "", 50},
                      Fault{"OneByte", "", 1}, Fault{"BelowNinety", "", 89}, Fault{"Ninety", "", 90},
                      Fault{"FiftyBytesRangesIgnored", "ignore_range=1", 50}),
    [](const ::testing::TestParamInfo<Fault> &i) { return std::string(i.param.name); });

TEST_F(Multipart, PartsClosedEarlyWithoutLengthAreNotTakenAsDone)
{
    // Each part's answer ends cleanly but short: 200 "OK" only once every byte is there.
    fetch(url("/shortparts/1000000/s.flv"));
    EXPECT_EQ(code, 200) << qPrintable(reason);
    EXPECT_TRUE(readAll(path) == generatedBytes(0, 1000000));
    EXPECT_GT(partRanges("/shortparts/").size(), 10);
}

TEST_F(Multipart, FinalSpeedIsInTheUnitOfTheRunningSpeed)
{
    double fastest = 0;
    t->OnShowStats = [&](TMultipartHttpDownloader *x) {
        if (x->busy())
            fastest = qMax(fastest, x->CurSpeed);
    };
    fetch(url("/gen/3000000/v.flv?rate=150000"));
    ASSERT_EQ(code, 200);
    ASSERT_GT(fastest, 0);
    // Bytes per millisecond both: the run's average is not above its fastest second (a figure in bits
    // would be eight times the bytes).
    EXPECT_LE(t->CurSpeed, fastest * 1.5);
    EXPECT_GT(t->CurSpeed, 0);
}

TEST_F(Multipart, ShortDocumentsAskOnlyForRangesInsideThem)
{
    fetch(url("/gen/50/s.flv"));
    ASSERT_EQ(code, 200);
    const QStringList ranges = partRanges("/gen/50");
    EXPECT_GE(ranges.size(), 2);
    EXPECT_LE(ranges.size(), 10);
    for (const QString &r : ranges)
        EXPECT_LT(rangeStart(r), 50) << qPrintable(r);
}

TEST_F(Multipart, ServerIgnoringRangesNeverWritesOutsideAPart)
{
    // A 200 answer to a part's range: the transfer falls back to one part, and the file never grows
    // past the document.
    fetch(url("/gen/1500000/i.flv?ignore_range=1"));
    ASSERT_EQ(code, 200);
    EXPECT_EQ(QFileInfo(path).size(), 1500000);
    EXPECT_TRUE(readAll(path) == generatedBytes(0, 1500000));
    ASSERT_EQ(t->Segments.size(), 1);
    EXPECT_EQ(t->Segments[0].EndSize, 1500000);
}

// The document's length changes between the probe and the parts: whatever the parts bring is not the
// document the transfer was sized for, so it fails instead of reporting a cut or padded file as done.
TEST_F(Multipart, ADocumentThatChangesLengthAfterTheProbeEndsTheTransfer)
{
    for (const char *address : {"/resized/1000000/1500000/grow.flv", "/resized/1000000/600000/shrink.flv"}) {
        SCOPED_TRACE(address);
        reports = 0;
        code = -999;
        SetUp(); // a new transfer
        fetch(url(QString::fromLatin1(address)));
        EXPECT_EQ(reports, 1);
        EXPECT_EQ(code, -1);
        EXPECT_EQ(reason, QStringLiteral("The document changed on the server"));
    }
}

TEST_F(Multipart, AFailingPartContinuesWhereItsDataStops)
{
    // Every answer is cut after 30 000 bytes: each new request of a part begins 30 000 further on.
    fetch(url("/gen/1000000/c.flv?cut=30000"));
    ASSERT_EQ(code, 200) << qPrintable(reason);
    EXPECT_TRUE(readAll(path) == generatedBytes(0, 1000000));
    QMap<qint64, int> perPart; // part begin -> requests
    for (const QString &r : partRanges("/gen/1000000")) {
        const qint64 s = rangeStart(r);
        const qint64 part = s / 100001;
        EXPECT_EQ((s - part * 100001) % 30000, 0) << qPrintable(r);
        ++perPart[part];
    }
    EXPECT_EQ(perPart.size(), 10);
    for (auto it = perPart.begin(); it != perPart.end(); ++it)
        EXPECT_EQ(it.value(), 4) << "part " << it.key(); // 100 001 bytes in 30 000-byte answers
}

TEST_F(Multipart, APartFailingWithoutProgressEndsTheTransferAfterBoundedRetries)
{
    t->MaxRetries = 3;
    fetch(url("/rangefail/1000000/x.flv?range_status=503&range_reason=Busy"));
    EXPECT_EQ(code, 503);
    EXPECT_EQ(reason, "Busy");
    EXPECT_EQ(reports, 1);
    const QStringList ranges = partRanges("/rangefail/");
    EXPECT_GE(ranges.size(), 3);
    EXPECT_LE(ranges.size(), 30); // never more than MaxRetries per part
    EXPECT_FALSE(t->busy());
    EXPECT_FALSE(t->FileStream);
    // Each part waits longer after each failure in a row.
    for (int part = 0; part < 10; ++part) {
        QStringList waits;
        for (const QString &m : traces)
            if (m.endsWith(QString(" ms before part %1").arg(part)))
                waits << m.section(' ', 1, 1);
        EXPECT_TRUE(waits.isEmpty() || waits == QStringList({"5"}) || waits == QStringList({"5", "10"}))
            << qPrintable(waits.join(','));
    }
    // Some part (whichever the server refused first; under load not always part 0 or 1) waited twice.
    EXPECT_FALSE(traces.filter(QRegularExpression("^Waiting 10 ms before part \\d+$")).isEmpty());
}

TEST_F(Multipart, ALongFirstRetryPauseDoubledStaysAPauseThatEnds)
{
    // vireo-cli fetch --retry-delay lets the first pause be minutes long. Doubled at each failure in a
    // row it must stay a time a timer keeps; wrapped to a negative time the part never asked again.
    t->MaxRetries = 20;
    t->OnDisplay = [this](TMultipartHttpDownloader *, const QString &m) {
        traces << m;
        if (m.startsWith("Waiting 5 ms before part "))
            t->RetryDelayMs = 1500000000; // what the same part's next failure in a row doubles
    };
    t->URL = url("/rangefail/1000000/longpause.flv?range_status=503");
    open();
    t->Start();
    const QRegularExpression doubled("^Waiting (-?\\d+) ms before part \\d+$");
    qint64 pause = 0;
    ASSERT_TRUE(runUntil([&] {
        for (const QString &m : traces) {
            const QRegularExpressionMatch match = doubled.match(m);
            const qint64 ms = match.hasMatch() ? match.captured(1).toLongLong() : 5;
            if (ms != 5 && ms != 1500000000) {
                pause = ms;
                return true;
            }
        }
        return false;
    }));
    EXPECT_EQ(pause, std::numeric_limits<int>::max());
    t->Abort();
    ASSERT_TRUE(finish());
    EXPECT_EQ(reports, 1);
}

TEST_F(Multipart, ProbeResultsAreReported)
{
    struct Case
    {
        QString address;
        int code;
        QString reason;
    };
    const Case cases[] = {
        {url("/gen/100?status=404"), 404, "Not Found"},
        {url("/gen/100?status=500&reason=Broken"), 500, "Broken"},
        {"http://127.0.0.1:1/nothing", 7, "Download failed"},
    };
    for (const Case &k : cases) {
        reports = 0;
        fetch(k.address);
        EXPECT_EQ(code, k.code) << qPrintable(k.address);
        EXPECT_EQ(reason, k.reason);
        EXPECT_EQ(reports, 1);
    }
}

TEST_F(Multipart, RecordedSegmentsAreContinued)
{
    // 10 recorded parts; part 3 has 5 000 bytes, part 5 is complete. Their data is in the file.
    const qint64 len = 1000000;
    QByteArray file(len, 'x');
    for (int i = 0; i < 10; ++i) {
        const qint64 b = i * 100001, e = i == 9 ? len : b + 100000;
        const qint64 rec = i == 3 ? 5000 : i == 5 ? (e - b + 1) : 0;
        t->Segments.append({i, rec, b, e});
        file.replace(b, rec, generatedBytes(b, rec));
    }
    writeAll(path, file);
    t->URL = url("/gen/1000000/r.flv");
    open(PartialFile::OpenExisting);
    t->Start();
    ASSERT_TRUE(finish());
    ASSERT_EQ(code, 200);
    EXPECT_TRUE(readAll(path) == generatedBytes(0, len));
    const QStringList ranges = partRanges("/gen/1000000");
    EXPECT_EQ(ranges.size(), 9); // the complete part is not asked for
    EXPECT_TRUE(ranges.contains(QString("bytes=%1-%2").arg(3 * 100001 + 5000).arg(3 * 100001 + 100000)));
    EXPECT_FALSE(ranges.contains(QString("bytes=%1-%2").arg(5 * 100001).arg(5 * 100001 + 100000)));
    EXPECT_EQ(t->PrevReceived, 5000 + 100001);
    EXPECT_DOUBLE_EQ(t->PercentDone, 100.0);
}

TEST_F(Multipart, FourRecordedSegmentsRunFourParts)
{
    const qint64 len = 400000;
    for (int i = 0; i < 4; ++i)
        t->Segments.append({i, 0, i * 100000, i == 3 ? len : i * 100000 + 99999});
    t->URL = url("/gen/400000/q.flv");
    open();
    t->Start();
    ASSERT_TRUE(finish());
    EXPECT_EQ(code, 200);
    EXPECT_EQ(partRanges("/gen/400000").size(), 4);
    EXPECT_TRUE(readAll(path) == generatedBytes(0, len));
}

TEST_F(Multipart, SegmentsOfAnotherDocumentAreNotTrusted)
{
    t->Segments.append({0, 500, 0, 999}); // a 1000-byte document, not this one
    t->URL = url("/gen/200000/o.flv");
    open();
    t->Start();
    ASSERT_TRUE(finish());
    EXPECT_EQ(code, 200);
    EXPECT_TRUE(readAll(path) == generatedBytes(0, 200000));
}

TEST_F(Multipart, AbortRecordsWhatEachPartWrote)
{
    t->URL = url("/gen/3000000/ab.flv?rate=300000");
    open();
    t->Start();
    ASSERT_TRUE(runUntil([&] { return t->TotalCount > 300000; }));
    t->Abort();
    EXPECT_EQ(code, 503);
    EXPECT_EQ(reason, "Transfert aborted");
    EXPECT_EQ(reports, 1);
    t->FileStream.reset();
    // Every recorded byte is in the file.
    const QByteArray got = readAll(path);
    qint64 recorded = 0;
    for (const TPartSegment &s : t->Segments) {
        recorded += s.RecSize;
        EXPECT_TRUE(got.mid(s.BeginSize, s.RecSize) == generatedBytes(s.BeginSize, s.RecSize)) << s.Index;
    }
    EXPECT_EQ(recorded, t->TotalCount);

    // A new start from the recorded segments completes the document.
    reports = 0;
    s_server->clearLog();
    t->URL = url("/gen/3000000/ab.flv");
    open(PartialFile::OpenExisting);
    t->Start();
    ASSERT_TRUE(finish());
    EXPECT_EQ(code, 200);
    EXPECT_TRUE(readAll(path) == generatedBytes(0, 3000000));
}

TEST_F(Multipart, PauseWritesTheStateFileAndResumeContinuesFromIt)
{
    const QString address = url("/gen/3000000/p.flv?rate=400000");
    t->URL = address;
    open();
    t->Start();
    ASSERT_TRUE(runUntil([&] { return t->TotalCount > 400000; }));
    t->Pause();
    ASSERT_TRUE(finish());
    EXPECT_EQ(code, 204);
    EXPECT_EQ(reason, "Transfert paused");
    const QString state = path + ".Status";
    ASSERT_TRUE(QFileInfo::exists(state));
    const IniDocument doc = IniDocument::load(state);
    EXPECT_EQ(doc.readString("GLOBAL", "Url"), address);
    EXPECT_EQ(doc.readInt64("GLOBAL", "ContentLength", 0), 3000000);
    EXPECT_EQ(doc.readInteger("GLOBAL", "PartCount", 0), 10);
    QList<qint64> continueAt; // where each unfinished part goes on
    for (int n = 0; n < 10; ++n) {
        const QString s = QString("PART_%1").arg(n);
        ASSERT_TRUE(doc.hasSection(s));
        const qint64 at = doc.readInt64(s, "StartOffset", -1) + doc.readInt64(s, "DataCount", -1);
        if (at <= qMin<qint64>(doc.readInt64(s, "EndOffset", -1), 3000000 - 1))
            continueAt << at;
    }

    reports = 0;
    s_server->clearLog();
    open(PartialFile::OpenExisting);
    t->Resume();
    EXPECT_FALSE(QFileInfo::exists(state));
    ASSERT_TRUE(finish());
    EXPECT_EQ(code, 200);
    EXPECT_TRUE(readAll(path) == generatedBytes(0, 3000000));
    QList<qint64> starts;
    for (const QString &r : partRanges("/gen/3000000"))
        starts << rangeStart(r);
    std::sort(starts.begin(), starts.end());
    std::sort(continueAt.begin(), continueAt.end());
    EXPECT_EQ(starts, continueAt);
}

TEST_F(Multipart, ResumeRefusesBadStateFiles)
{
    struct Case
    {
        const char *name;
        QString text;
        QString errorClass;
    };
    const QString base = "[GLOBAL]\nUrl=" + url("/gen/1000") + "\nContentLength=1000\nPartCount=2\n";
    const QString p0 = "[PART_0]\nStartOffset=0\nEndOffset=500\nDataCount=0\nURL=" + url("/gen/1000") + "\n";
    const QString p1 =
        "[PART_1]\nStartOffset=501\nEndOffset=1000\nDataCount=0\nURL=" + url("/gen/1000") + "\n";
    const Case cases[] = {
        {"missing", QString(), "StateFileError"},
        {"part not a number", base + p0 + "[PART_x]\nStartOffset=1\n", "ConvertError"},
        {"part beyond count", base + p0 + p1 + "[PART_2]\nStartOffset=1\nEndOffset=2\nURL=x\n",
         "StateFileError"},
        {"part missing", base + p0, "StateFileError"},
        {"range outside", base + p0 + "[PART_1]\nStartOffset=501\nEndOffset=9000\nURL=x\n", "StateFileError"},
        // Damaged files: counts beyond the program's parts, and parts that leave a hole or overlap.
        {"huge part count", QString(base).replace("PartCount=2", "PartCount=2147483647") + p0 + p1,
         "StateFileError"},
        {"eleven parts", QString(base).replace("PartCount=2", "PartCount=11") + p0 + p1, "StateFileError"},
        {"gap", base + p0 + QString(p1).replace("StartOffset=501", "StartOffset=601"), "StateFileError"},
        {"overlap", base + p0 + QString(p1).replace("StartOffset=501", "StartOffset=401"), "StateFileError"},
        {"first part not at 0", base + QString(p0).replace("StartOffset=0", "StartOffset=1") + p1,
         "StateFileError"},
        {"end short of the document", base + p0 + QString(p1).replace("EndOffset=1000", "EndOffset=900"),
         "StateFileError"},
        {"no part for a document", QString(base).replace("PartCount=2", "PartCount=0"), "StateFileError"},
    };
    for (const Case &k : cases) {
        if (k.text.isNull())
            QFile::remove(path + ".Status");
        else
            writeAll(path + ".Status", k.text.toUtf8());
        try {
            t->Resume();
            ADD_FAILURE() << k.name;
        } catch (const DownloadError &e) {
            EXPECT_EQ(e.className(), k.errorClass) << k.name;
        }
    }
    EXPECT_EQ(reports, 0);
}

TEST_F(Multipart, ResumeWithNoPartsReportsZeroOk)
{
    // Only for an empty document, and then the file holds nothing.
    writeAll(path, "junk");
    open(PartialFile::OpenExisting);
    writeAll(path + ".Status", "[GLOBAL]\nUrl=x\nContentLength=0\nPartCount=0\n");
    t->Resume();
    EXPECT_EQ(reports, 0); // reported from the event loop
    ASSERT_TRUE(finish());
    EXPECT_EQ(code, 0);
    EXPECT_EQ(reason, "OK");
    EXPECT_EQ(QFileInfo(path).size(), 0);
}

TEST_F(Multipart, ErrorsWithoutFileNameOrParts)
{
    TMultipartHttpDownloader fresh;
    EXPECT_THROW(fresh.Pause(), DownloadError);
    EXPECT_THROW(fresh.Resume(), DownloadError);
    fresh.PartCount = 0;
    try {
        fresh.Start();
        ADD_FAILURE();
    } catch (const DownloadError &e) {
        EXPECT_EQ(e.message(), "PartCount must be positive");
    }
    fresh.setStateFileName("bare.Status");
    EXPECT_EQ(fresh.StateFileName(), "./bare.Status");
}

TEST_F(Multipart, OffsetsBeyondFourGigabytes)
{
    // A 5 GiB document of which only the last 300 000 bytes are missing, in two recorded parts: the
    // offsets go through the ranges, the writes and the state file as 64-bit values.
    const qint64 len = 5LL * 1024 * 1024 * 1024;
    const qint64 half = len / 2;
    t->Segments.append({0, half, 0, half - 1});
    t->Segments.append({1, half - 300000, half, len});
    t->URL = url(QString("/gen/%1/big.flv?rate=200000").arg(len));
    open();
    t->Start();
    ASSERT_TRUE(runUntil([&] { return t->TotalCount > 0; }));
    t->Pause();
    ASSERT_TRUE(finish());
    ASSERT_EQ(code, 204);
    const IniDocument doc = IniDocument::load(path + ".Status");
    EXPECT_EQ(doc.readInt64("GLOBAL", "ContentLength", 0), len);
    EXPECT_EQ(doc.readInt64("PART_1", "StartOffset", 0), len - 300000);
    EXPECT_EQ(doc.readInt64("PART_1", "EndOffset", 0), len);

    reports = 0;
    t->URL.clear();
    open(PartialFile::OpenExisting);
    t->Resume();
    ASSERT_TRUE(finish());
    ASSERT_EQ(code, 200);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.size(), len);
    ASSERT_TRUE(f.seek(len - 300000));
    EXPECT_TRUE(f.read(300000) == generatedBytes(len - 300000, 300000));
}

} // namespace

namespace {

TEST_F(Multipart, AbortWhileProbingKeepsTheRecordedSegments)
{
    t->Segments = {{0, 500, 0, 199999}, {1, 0, 200000, 400000}};
    t->URL = url("/gen/400000/k.flv?stall=5");
    open();
    t->Start();
    t->Abort();
    ASSERT_TRUE(finish());
    EXPECT_EQ(code, 503);
    ASSERT_EQ(t->Segments.size(), 2);
    EXPECT_EQ(t->Segments[0].RecSize, 500);
}

// Received data is held per part before it is written; a part whose connection goes quiet still gets
// its data into the file and the counts, and a failing write ends the transfer.
TEST_F(Multipart, DataHeldOnAQuietConnectionIsWrittenAndCounted)
{
    t->URL = url("/gen/1000000/q.flv?stall=20&stall_after=1000");
    open();
    t->Start();
    ASSERT_TRUE(runUntil([&] { return t->TotalCount == 10 * 1000; }));
    const QByteArray data = readAll(path);
    for (const TPartSegment &s : t->progressSegments()) {
        EXPECT_EQ(s.RecSize, 1000);
        EXPECT_TRUE(data.mid(s.BeginSize, 1000) == generatedBytes(s.BeginSize, 1000)) << s.Index;
    }
    t->Abort();
    ASSERT_TRUE(finish());
    EXPECT_EQ(code, 503);
    for (const TPartSegment &s : t->Segments)
        EXPECT_EQ(s.RecSize, 1000);
}

TEST_F(Multipart, AFileThatCannotBeWrittenEndsTheTransfer)
{
    // A full disk fails every write with "No space left on device".
    const ScopedFileOperations fullDisk(failingWrite());
    for (const char *address : {"/gen/1000000/f.flv", "/gen/1000000/f.flv?stall=20&stall_after=1000"}) {
        SCOPED_TRACE(address);
        reports = 0;
        t->URL = url(address);
        t->FileStream = PartialFile::open(path, PartialFile::Create);
        t->Start();
        ASSERT_TRUE(finish());
        EXPECT_EQ(code, -1);
        EXPECT_EQ(reason, "Cannot write file: No space left on device");
        EXPECT_EQ(reports, 1);
        EXPECT_EQ(t->TotalCount, 0);
        EXPECT_FALSE(t->busy());
        EXPECT_FALSE(t->FileStream);
    }
}

} // namespace

namespace {

// Recorded segments that do not describe the document exactly (a hole, an overlap, more parts than the
// program runs, more received bytes than a range holds) are not continued: the transfer starts again and
// never reports a hole of zeros as done.
struct DamagedSegments
{
    const char *name;
    QVector<TPartSegment> segments;
};

class MultipartDamagedSegments : public Multipart, public ::testing::WithParamInterface<DamagedSegments>
{
};

TEST_P(MultipartDamagedSegments, AreIgnoredAndTheDocumentFetchedWhole)
{
    writeAll(path, QByteArray(1000, 'z'));
    t->Segments = GetParam().segments;
    t->URL = url("/gen/1000/d.flv");
    open(PartialFile::OpenExisting);
    t->Start();
    ASSERT_TRUE(finish());
    ASSERT_EQ(code, 200) << qPrintable(reason);
    EXPECT_TRUE(readAll(path) == generatedBytes(0, 1000));
    EXPECT_EQ(t->PrevReceived, 0);
    EXPECT_TRUE(partRanges("/gen/1000").contains("bytes=0-100"));
}

QVector<TPartSegment> elevenParts()
{
    QVector<TPartSegment> out;
    for (int i = 0; i < 11; ++i)
        out.append({i, 0, i * 91, i == 10 ? 1000 : i * 91 + 90});
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Files, MultipartDamagedSegments,
    ::testing::Values(DamagedSegments{"Gap", {{0, 500, 0, 499}, {1, 0, 600, 1000}}},
                      DamagedSegments{"Overlap", {{0, 500, 0, 599}, {1, 0, 500, 1000}}},
                      DamagedSegments{"NotFromZero", {{0, 0, 100, 1000}}},
                      DamagedSegments{"MoreThanTheRange", {{0, 700, 0, 499}, {1, 0, 500, 1000}}},
                      DamagedSegments{"ElevenParts", elevenParts()}),
    [](const ::testing::TestParamInfo<DamagedSegments> &i) { return std::string(i.param.name); });

// Between the probe's end and the start of the parts, an Abort or a Pause is answered once; the paused
// transfer then resumes to the exact document.
class MultipartProbeWindow : public Multipart, public ::testing::WithParamInterface<bool>
{
};

TEST_P(MultipartProbeWindow, EndIsReportedOnce)
{
    const bool pause = GetParam();
    t->OnDisplay = [this, pause](TMultipartHttpDownloader *x, const QString &m) {
        traces << m;
        if (m == "GetASyncRequestDone")
            QMetaObject::invokeMethod(
                x, [x, pause] { pause ? x->Pause() : x->Abort(); }, Qt::QueuedConnection);
    };
    t->URL = url("/gen/1000000/w.flv");
    open();
    t->Start();
    ASSERT_TRUE(finish());
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(code, pause ? 204 : 503);
    if (!pause)
        return;
    t->OnDisplay = nullptr;
    ASSERT_TRUE(QFileInfo::exists(path + ".Status"));
    reports = 0;
    open(PartialFile::OpenExisting);
    t->Resume();
    ASSERT_TRUE(finish());
    EXPECT_EQ(code, 200);
    EXPECT_TRUE(readAll(path) == generatedBytes(0, 1000000));
}

INSTANTIATE_TEST_SUITE_P(Window, MultipartProbeWindow, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) {
                             return std::string(i.param ? "Pause" : "Abort");
                         });

// A 200 answer without a usable length is the document itself, fetched in one request.
class MultipartUnknownLength : public Multipart, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(MultipartUnknownLength, IsFetchedWhole)
{
    const QString query = GetParam();
    const qint64 size = query.contains("empty") ? 0 : 700000;
    writeAll(path, QByteArray(900000, 'z')); // an older, longer file
    t->Segments = {{0, 100, 0, 999}};        // segments of some other answer
    t->URL = url(QString("/gen/%1/u.flv?%2").arg(size).arg(query));
    open(PartialFile::OpenExisting);
    t->Start();
    ASSERT_TRUE(finish());
    EXPECT_EQ(code, 200) << qPrintable(reason);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(t->ContentLength, size);
    EXPECT_TRUE(readAll(path) == generatedBytes(0, size));
    EXPECT_EQ(loggedRanges(*s_server, "/gen/"), QStringList({""})); // one request, no range
    EXPECT_EQ(heldBufferBytes(), 0);
}

INSTANTIATE_TEST_SUITE_P(Server, MultipartUnknownLength,
                         ::testing::Values("no_length=1", "chunked=1", "empty=1"),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                             return QString(i.param).section('=', 0, 0).toStdString();
                         });

} // namespace
