/*
 * Drives TJob tasks through the JobFixture against the local test web server and checks the state,
 * log lines, row cells, posted end events and files each scenario leaves behind. The scenarios
 * cover segmented and whole-file downloads, server, network and disk failures, pause and resume
 * through the state file, stop at exit and continuation from the segment file, and unique numbered
 * names. They also cover names too long for their files and links, pipes or folders planted where
 * the task writes its own files. Each task writes into a ".bkd" partial file beside a ".cfg"
 * segment file or a ".bkd.Status" state file, and is renamed only by RenameToFinalName. Most tests
 * start a task and then run the event loop with runUntil or runToEnd.
 */
#include "downloaderror.h"
#include "downloadtestutil.h"
#include "helpers.h"
#include "inifile.h"
#include "jobfixture.h"
#include "tjob.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

class Job : public JobFixture
{
};

// Kind 2 splits the download into parts. Start switches to Downloading and Active at once, before
// any answer arrives.
TEST_F(Job, SegmentedTaskFinishesWithTheExactFileAndItsRow)
{
    auto job = makeJob(url("/gen/5000000/video.flv"), 2);
    job->Start();
    EXPECT_EQ(job->State, TJob::Downloading);
    EXPECT_TRUE(job->Active);
    ASSERT_TRUE(runToEnd(*job));
    EXPECT_EQ(job->State, TJob::Done);
    EXPECT_FALSE(job->Active);
    ASSERT_EQ(receiver.ends.size(), 1);
    // A finished task posts exactly one end event, with second value 0. A removed task posts
    // second value 1 (see the remove tests).
    EXPECT_EQ(receiver.ends[0], std::make_pair(qintptr(7), qintptr(0)));
    // The data stays under the partial name. Only RenameToFinalName gives the file its final name.
    EXPECT_TRUE(readAll(folder + "video.flv.bkd") == generatedBytes(0, 5000000));
    EXPECT_FALSE(QFileInfo::exists(folder + "video.flv.cfg"));
    EXPECT_EQ(row.cells[TJobRow::File], "video.flv");
    EXPECT_EQ(row.cells[TJobRow::Type], ".flv");
    // 5000000 bytes / 1048576 is 4.768, shown with two decimals as 4.77 MB.
    EXPECT_EQ(row.cells[TJobRow::Size], "4.77 MB");
    EXPECT_EQ(row.cells[TJobRow::Progress], "100.0%");
    EXPECT_TRUE(row.cells[TJobRow::Speed].endsWith(" KB/s"));
    EXPECT_EQ(row.images, QList<int>({1}));
    EXPECT_EQ(job->Item.Size, 5000000);
    // A successful task logs only its start line.
    ASSERT_EQ(job->Log.size(), 1);
    EXPECT_TRUE(job->Log[0].startsWith("Start Download at "));
    // The long time format with its time zone.
    EXPECT_TRUE(job->Log[0].endsWith(" " + QDateTime::currentDateTime().timeZoneAbbreviation()))
        << qPrintable(job->Log[0]);
    // The task has released its partial file by the time it ends.
    EXPECT_FALSE(IsFileInUse(folder + "video.flv.bkd"));
}

// One whole-file case: the test name, the task kind and the query string sent to the server.
struct WholeCase
{
    const char *name;
    int kind;
    const char *query;
};

class JobWholeFile : public Job, public ::testing::WithParamInterface<WholeCase>
{
};

TEST_P(JobWholeFile, FetchesTheDocumentInOneRequest)
{
    auto job = makeJob(url(QString("/gen/2000000/video.flv?%1").arg(GetParam().query)), GetParam().kind);
    job->Start();
    ASSERT_TRUE(runToEnd(*job));
    EXPECT_EQ(job->State, TJob::Done);
    EXPECT_TRUE(readAll(folder + "video.flv.bkd") == generatedBytes(0, 2000000));
    // Every logged request must be sent without a Range header.
    for (const QString &r : loggedRanges(*s_server, "/gen/2000000"))
        EXPECT_TRUE(r.isEmpty()) << qPrintable(r);
    // Without a length there is no percentage to show.
    const bool unknown =
        QString(GetParam().query).contains("no_length") || QString(GetParam().query).contains("chunked");
    EXPECT_EQ(row.cells[TJobRow::Progress], unknown ? "0.0%" : "100.0%");
    // 2000000 bytes shows as 1.91 MB, whether the length came from the server or was counted as
    // the data arrived.
    EXPECT_EQ(row.cells[TJobRow::Size], "1.91 MB"); // what arrived, where the server gave no length
    EXPECT_EQ(receiver.ends.size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Kinds, JobWholeFile,
                         ::testing::Values(WholeCase{"YouTube", 1, ""}, WholeCase{"Other", 3, ""},
                                           WholeCase{"Redirected", 3, "redirect=2"},
                                           WholeCase{"NoLength", 3, "no_length=1"},
                                           WholeCase{"Chunked", 3, "chunked=1"}),
                         [](const ::testing::TestParamInfo<WholeCase> &i) {
                             return std::string(i.param.name);
                         });

// One failure case: path is either a server path or a complete address, and line is the expected
// last log line.
struct FailCase
{
    const char *name;
    int kind;
    const char *path;
    const char *line;
};

class JobFailures : public Job, public ::testing::WithParamInterface<FailCase>
{
};

TEST_P(JobFailures, EndFailedWithOneReadableLine)
{
    const QString path = GetParam().path;
    auto job = makeJob(path.startsWith("http") ? path : url(path), GetParam().kind);
    // Two retries keep the failing cases short.
    job->Transfer->MaxRetries = 2;
    job->Start();
    ASSERT_TRUE(runToEnd(*job));
    EXPECT_EQ(job->State, TJob::Failed);
    EXPECT_FALSE(job->Active);
    // The log holds the start line and one failure line, with no line per retry.
    ASSERT_EQ(job->Log.size(), 2);
    EXPECT_EQ(job->Log[1], GetParam().line);
    // Image 3 is the one the row shows once a task has failed.
    EXPECT_EQ(row.images.last(), 3);
    // A failed task posts nothing and stays in the list.
    QCoreApplication::processEvents();
    EXPECT_TRUE(receiver.ends.isEmpty());
    EXPECT_FALSE(row.deleted);
}

// The reason in each log line either comes from the server's status line or is the standard phrase
// for the code. For WholeCut, cut=1000 of a 100000-byte document leaves 99000 bytes unread, which
// is the number in the message.
INSTANTIATE_TEST_SUITE_P(
    Server, JobFailures,
    ::testing::Values(
        FailCase{"SegmentedNotFound", 2, "/gen/100/video.flv?status=404",
                 "Download failed error code:404 Reason:Not Found"},
        FailCase{"WholeNotFound", 3, "/gen/100/video.flv?status=404",
                 "Download failed error code:404 Reason:Not Found"},
        // A status line without phrase (every HTTP/2 answer): the standard phrase stands in.
        FailCase{"SegmentedNoPhrase", 2, "/gen/100/video.flv?status=404&no_reason=1",
                 "Download failed error code:404 Reason:Not Found"},
        FailCase{"WholeNoPhrase", 3, "/gen/100/video.flv?status=503&no_reason=1",
                 "Download failed error code:503 Reason:Service Unavailable"},
        FailCase{"PartsRefused", 0,
                 "/rangefail/300000/v.flv?range_status=503&range_reason=Service%20Unavailable",
                 "Download failed error code:503 Reason:Service Unavailable"},
        FailCase{"NoServer", 2, "http://127.0.0.1:1/video.flv",
                 "Download failed error code:7 Reason:Download failed"},
        FailCase{"WholeCut", 3, "/gen/100000/video.flv?cut=1000",
                 "Download failed error code:18 Reason:transfer closed with 99000 bytes remaining to read"}),
    [](const ::testing::TestParamInfo<FailCase> &i) { return std::string(i.param.name); });

// Each numbered name must be free of both its final file and its partial file.
TEST_F(Job, UniqueNamesAvoidExistingFilesAndPartialFilesInUse)
{
    writeAll(folder + "video.flv", "old");
    auto first = makeJob(url("/gen/1000/video.flv"), 2);
    first->Start();
    // The existing final file already pushes the task to "(1)" inside Start.
    EXPECT_EQ(first->Item.FileName, "(1)video.flv");
    EXPECT_EQ(row.cells[TJobRow::File], "(1)video.flv");
    ASSERT_TRUE(runToEnd(*first));
    EXPECT_TRUE(QFileInfo::exists(folder + "(1)video.flv.bkd"));

    // "(1)video.flv.bkd" still stands from the first task, and its final name is now taken as
    // well.
    writeAll(folder + "(1)video.flv", "old too");
    auto second = makeJob(url("/gen/1000/video.flv"), 2);
    second->Start();
    EXPECT_EQ(second->Item.FileName, "(2)video.flv");
    ASSERT_TRUE(runToEnd(*second));

    // A partial file another task holds open: the new task takes the next free partial name.
    auto held = PartialFile::open(folder + "clip.flv.bkd", PartialFile::Create);
    // An empty, unheld "(1)clip.flv.bkd" together with the held unnumbered partial file makes the
    // task take "(2)".
    writeAll(folder + "(1)clip.flv.bkd", "");
    RecordingRow otherRow;
    auto third = makeJob(url("/gen/1000/clip.flv"), 2, "clip.flv", &otherRow);
    third->Start();
    EXPECT_EQ(third->Item.FileName, "(2)clip.flv");
    EXPECT_EQ(otherRow.cells[TJobRow::File], "(2)clip.flv");
    ASSERT_TRUE(runToEnd(*third));
    EXPECT_EQ(third->State, TJob::Done);
    EXPECT_TRUE(readAll(folder + "(2)clip.flv.bkd") == generatedBytes(0, 1000));
    // The held file is never written by the new task.
    EXPECT_EQ(QFileInfo(folder + "clip.flv.bkd").size(), 0);
}

TEST_F(Job, StopAtExitAndStartAgainFromTheSegmentFile)
{
    const QString address = url("/gen/4000000/video.flv?rate=500000");
    auto job = makeJob(address, 2);
    job->Start();
    // Stopped once more than 500000 bytes have arrived, so every part has something to record.
    ASSERT_TRUE(runUntil([&] { return job->Transfer->TotalCount > 500000; }));
    job->StopAndSave();
    EXPECT_FALSE(job->Active);
    const QString cfg = folder + "video.flv.cfg";
    ASSERT_TRUE(QFileInfo::exists(cfg));
    const IniDocument doc = IniDocument::load(cfg);
    // A stop at exit writes ten sections, one per part, each with its keys in this order.
    ASSERT_EQ(doc.sections().size(), 10);
    EXPECT_EQ(doc.keys("Job3"), QStringList({"Index", "RecSize", "BeginSize", "EndSize"}));
    qint64 recorded = 0;
    QList<qint64> continueAt;
    for (int k = 0; k < 10; ++k) {
        const QString s = QString("Job%1").arg(k);
        recorded += doc.readInt64(s, "RecSize", 0);
        // A part resumes at BeginSize + RecSize. For example, a part beginning at 400000 with
        // 50000 received resumes at 450000.
        continueAt << doc.readInt64(s, "BeginSize", 0) + doc.readInt64(s, "RecSize", 0);
    }
    EXPECT_GT(recorded, 0);
    // Destroying the task must release its partial file.
    job.reset();
    EXPECT_FALSE(IsFileInUse(folder + "video.flv.bkd"));

    // The next run: loaded as Idle, started by the user.
    s_server->clearLog();
    RecordingRow row2;
    auto again = makeJob(url("/gen/4000000/video.flv"), 2, "video.flv", &row2);
    // Idle is the state of a task loaded at program start. A Start from Idle continues from the
    // segment file instead of taking a new name.
    again->SetState(TJob::Idle);
    again->Start();
    EXPECT_EQ(again->Item.FileName, "video.flv");
    ASSERT_TRUE(runToEnd(*again));
    EXPECT_EQ(again->State, TJob::Done);
    EXPECT_TRUE(readAll(folder + "video.flv.bkd") == generatedBytes(0, 4000000));
    QList<qint64> starts;
    for (const QString &r : loggedRanges(*s_server, "/gen/4000000"))
        if (!r.isEmpty())
            starts << rangeStart(r);
    // The parts may ask in any order, so the starts are sorted before they are compared with
    // continueAt in section order.
    std::sort(starts.begin(), starts.end());
    // Each part asks again from exactly where its section left off, never from an earlier byte.
    EXPECT_EQ(starts, continueAt);
    // The segment file is removed once the task ends.
    EXPECT_FALSE(QFileInfo::exists(cfg));
}

TEST_F(Job, APartialFileWithoutSegmentFileIsEmptied)
{
    // The stale data is longer than the document, so the expectation shows the file was cut to
    // length and not just overwritten.
    writeAll(folder + "video.flv.bkd", QByteArray(3000000, 'z'));
    auto job = makeJob(url("/gen/100000/video.flv"), 2);
    job->Start();
    ASSERT_TRUE(runToEnd(*job));
    EXPECT_TRUE(readAll(folder + "video.flv.bkd") == generatedBytes(0, 100000));
}

TEST_F(Job, AYouTubeTaskEmptiesItsPartialFileEvenWithASegmentFile)
{
    writeAll(folder + "video.flv.bkd", QByteArray(300000, 'z'));
    // The segment file claims 100 bytes received, but kind 1 ignores it and starts from byte 0.
    writeAll(folder + "video.flv.cfg", "[Job0]\nIndex=0\nRecSize=100\nBeginSize=0\nEndSize=300000\n");
    auto job = makeJob(url("/gen/100000/video.flv"), 1);
    job->Start();
    ASSERT_TRUE(runToEnd(*job));
    EXPECT_TRUE(readAll(folder + "video.flv.bkd") == generatedBytes(0, 100000));
}

TEST_F(Job, PauseAndResumeWithTheStateFile)
{
    auto job = makeJob(url("/gen/3000000/video.flv?rate=500000"), 2);
    job->Start();
    ASSERT_TRUE(runUntil([&] { return job->Transfer->TotalCount > 300000; }));
    // Pause takes effect at once: the state is Stopped while the task stays Active.
    job->Pause();
    EXPECT_EQ(job->State, TJob::Stopped);
    EXPECT_TRUE(job->Active);
    EXPECT_EQ(job->Log.last(), "Stop download");
    // The state file exists only after the transfer has wound down.
    ASSERT_TRUE(runUntil([&] { return !job->Transfer->busy(); }));
    EXPECT_TRUE(QFileInfo::exists(folder + "video.flv.bkd.Status"));
    EXPECT_FALSE(IsFileInUse(folder + "video.flv.bkd"));

    job->Resume();
    EXPECT_EQ(job->State, TJob::Downloading);
    EXPECT_EQ(job->Log.last(), "DownResume");
    // Resume reads and removes the state file.
    EXPECT_FALSE(QFileInfo::exists(folder + "video.flv.bkd.Status"));
    ASSERT_TRUE(runToEnd(*job));
    EXPECT_EQ(job->State, TJob::Done);
    EXPECT_TRUE(readAll(folder + "video.flv.bkd") == generatedBytes(0, 3000000));
}

TEST_F(Job, ResumeOfAStoppedWholeFileTaskStartsOver)
{
    auto job = makeJob(url("/gen/2000000/video.flv?rate=1000000"), 3);
    job->Start();
    // The check is on Received, since kind 3 downloads without parts.
    ASSERT_TRUE(runUntil([&] { return job->Received > 100000; }));
    job->Pause();
    EXPECT_EQ(job->State, TJob::Stopped);
    s_server->clearLog();
    job->Resume();
    ASSERT_TRUE(runToEnd(*job));
    EXPECT_EQ(job->State, TJob::Done);
    EXPECT_EQ(job->Log.last(), "DownResume");
    // A whole-file task resumed after a pause sends a single request without a range and starts
    // over.
    EXPECT_EQ(loggedRanges(*s_server, "/gen/2000000"), QStringList({""}));
    EXPECT_TRUE(readAll(folder + "video.flv.bkd") == generatedBytes(0, 2000000));
}

TEST_F(Job, PauseOfASegmentedTaskNotStartedInThisRun)
{
    auto job = makeJob(url("/gen/1000/video.flv"), 2);
    // An Idle task has no file of its own in this run.
    job->SetState(TJob::Idle);
    try {
        job->Pause();
        // Pause is expected to throw. Reaching this line fails the test.
        ADD_FAILURE();
    } catch (const DownloadError &e) {
        EXPECT_EQ(e.message(), "TMultipartHttpDownloader.Pause: No file name specified");
    }
    // The state is set to Stopped even though Pause threw.
    EXPECT_EQ(job->State, TJob::Stopped);
}

TEST_F(Job, ResumeWithoutStateFileFails)
{
    auto job = makeJob(url("/gen/1000/video.flv"), 2);
    // FullPath is set by hand and an empty partial file is made, but no state file exists.
    job->FullPath = folder + "video.flv";
    writeAll(folder + "video.flv.bkd", "");
    job->SetState(TJob::Stopped);
    job->Resume();
    EXPECT_EQ(job->State, TJob::Failed);
    ASSERT_GE(job->Log.size(), 3);
    // On a failed resume, the error line comes third from the end and "DownResume" is logged last.
    EXPECT_TRUE(job->Log[job->Log.size() - 3].startsWith("Unable to resume download. StateFileError: "))
        << qPrintable(job->Log.join('|'));
    EXPECT_EQ(job->Log.last(), "DownResume");
}

TEST_F(Job, AStalledTransferFailsWithOvertime)
{
    // The server sends 1000 bytes, then stops sending for 30 seconds. The one-second stall limit
    // ends the task long before that.
    auto job = makeJob(url("/gen/100000/video.flv?stall=30&stall_after=1000"), 2);
    job->StallLimitSeconds = 1;
    job->Start();
    ASSERT_TRUE(runToEnd(*job));
    EXPECT_EQ(job->State, TJob::Failed);
    EXPECT_TRUE(job->Log.contains("Download overtime."));
    EXPECT_FALSE(job->Active);
    EXPECT_FALSE(job->Transfer->busy());
    // The failed task keeps its segment file so it can continue later.
    EXPECT_TRUE(QFileInfo::exists(folder + "video.flv.cfg")); // it can continue later
}

TEST_F(Job, RemoveWhileDownloading)
{
    auto job = makeJob(url("/gen/3000000/video.flv?rate=300000"), 2);
    job->Start();
    // Removed only once data is flowing, so a transfer is in progress.
    ASSERT_TRUE(runUntil([&] { return job->Transfer->TotalCount > 0; }));
    job->Remove();
    ASSERT_TRUE(runUntil([&] { return !receiver.ends.isEmpty(); }));
    EXPECT_EQ(receiver.ends[0], std::make_pair(qintptr(7), qintptr(1)));
    EXPECT_TRUE(row.deleted);
    EXPECT_EQ(job->ListItem, nullptr);
    EXPECT_FALSE(QFileInfo::exists(folder + "video.flv.cfg"));
    EXPECT_FALSE(job->Active);
    QCoreApplication::processEvents();
    // A second end event must not follow after more events are processed.
    EXPECT_EQ(receiver.ends.size(), 1);
}

TEST_F(Job, RemoveOfIdleAndStoppedTasks)
{
    auto idle = makeJob(url("/gen/1000/video.flv"), 2);
    idle->SetState(TJob::Idle);
    idle->Remove();
    // An Idle task with no transfer still posts its end when removed.
    ASSERT_TRUE(runUntil([&] { return receiver.ends.size() == 1; }));
    EXPECT_EQ(receiver.ends[0].second, 1);

    RecordingRow row2;
    auto stopped = makeJob(url("/gen/3000000/other.flv?rate=300000"), 2, "other.flv", &row2);
    stopped->Start();
    ASSERT_TRUE(runUntil([&] { return stopped->Transfer->TotalCount > 0; }));
    // Pause followed at once by Remove, without waiting for the transfer to wind down.
    stopped->Pause();
    stopped->Remove();
    ASSERT_TRUE(runUntil([&] { return receiver.ends.size() == 2; }));
    EXPECT_TRUE(row2.deleted);
    EXPECT_FALSE(stopped->Active);
}

TEST_F(Job, StartOnADownloadingTaskDoesNothing)
{
    auto job = makeJob(url("/gen/2000000/video.flv?rate=1000000"), 2);
    job->Start();
    // The second Start must not pick a new name or open a second partial file.
    job->Start();
    EXPECT_EQ(job->Item.FileName, "video.flv");
    EXPECT_FALSE(QFileInfo::exists(folder + "(1)video.flv.bkd"));
    ASSERT_TRUE(runToEnd(*job));
    EXPECT_EQ(receiver.ends.size(), 1);
}

TEST_F(Job, SegmentFileIsSavedWhileDownloadingAndMatchesTheData)
{
    auto job = makeJob(url("/gen/3000000/video.flv?rate=400000"), 2);
    // Saves the segment file every 100 ms so a save happens early in this slowed transfer.
    job->SegmentSaveIntervalMs = 100;
    job->Start();
    const QString cfg = folder + "video.flv.cfg";
    ASSERT_TRUE(runUntil([&] {
        return QFileInfo::exists(cfg) && IniDocument::load(cfg).readInt64("Job0", "RecSize", 0) > 0;
    }));
    EXPECT_EQ(job->State, TJob::Downloading);
    const IniDocument doc = IniDocument::load(cfg);
    const QByteArray data = readAll(folder + "video.flv.bkd");
    for (int k = 0; k < 10; ++k) {
        const QString s = QString("Job%1").arg(k);
        const qint64 b = doc.readInt64(s, "BeginSize", 0), rec = doc.readInt64(s, "RecSize", 0);
        // Every byte a section claims must already be the document's bytes at that offset in the
        // partial file.
        EXPECT_TRUE(data.mid(b, rec) == generatedBytes(b, rec)) << k;
    }
    ASSERT_TRUE(runToEnd(*job));
    EXPECT_FALSE(QFileInfo::exists(cfg));
}

TEST_F(Job, SegmentFileKeepsSixtyFourBitValues)
{
    auto job = makeJob(url("/gen/1000/video.flv"), 2);
    job->FullPath = folder + "big.flv";
    // g is 3 GiB, beyond 32 bits, so a 32-bit write or read of any of these values would change
    // it.
    const qint64 g = 3LL * 1024 * 1024 * 1024;
    // The braces give Index, RecSize, BeginSize and EndSize, in the order the assertions below
    // read them.
    job->Transfer->Segments = {{0, g + 5, 0, g * 2}, {1, 7, g * 2 + 1, g * 3}};
    job->SaveSegments();
    EXPECT_EQ(IniDocument::load(folder + "big.flv.cfg").readString("Job1", "EndSize"),
              QString::number(g * 3));
    job->Transfer->Segments.clear();
    job->LoadSegments();
    ASSERT_EQ(job->Transfer->Segments.size(), 2);
    EXPECT_EQ(job->Transfer->Segments[0].RecSize, g + 5);
    EXPECT_EQ(job->Transfer->Segments[1].BeginSize, g * 2 + 1);
    EXPECT_EQ(job->Transfer->Segments[1].EndSize, g * 3);

    // With no segments nothing is written.
    job->FullPath = folder + "none.flv";
    job->Transfer->Segments.clear();
    // An empty segment list writes no file at all.
    job->SaveSegments();
    EXPECT_FALSE(QFileInfo::exists(folder + "none.flv.cfg"));
}

TEST_F(Job, TextsNeverShowImpossibleValues)
{
    // 10485760 bytes is exactly 10 MiB.
    EXPECT_EQ(TJob::sizeText(10485760), "10.00 MB");
    EXPECT_EQ(TJob::sizeText(-1), "0.00 MB");
    // Negative inputs are shown as zero.
    EXPECT_EQ(TJob::progressText(-100), "0.0%");
    EXPECT_EQ(TJob::progressText(42.26), "42.3%");
    // The speed is padded to six characters with two decimals.
    EXPECT_EQ(TJob::speedText(12.5), " 12.50 KB/s");
    EXPECT_EQ(TJob::speedText(-3), "  0.00 KB/s");
}

TEST_F(Job, RowlessJobStillEnds)
{
    auto job = makeJob(url("/gen/20000/video.flv"), 2);
    // Without a row, the task still runs and ends. Item.Size is still filled in.
    job->ListItem = nullptr;
    job->Start();
    ASSERT_TRUE(runUntil([&] { return !receiver.ends.isEmpty(); }));
    EXPECT_EQ(job->State, TJob::Done);
    EXPECT_EQ(job->Item.Size, 20000);
}

// A row that calls `onSize` once the job has written its Size cell: at the end of the probe.
class ProbeEndRow : public RecordingRow
{
public:
    // Calls onSize at most once. std::exchange clears it before the call, so a Size cell written
    // again while onSize runs does not call it a second time.
    void setCellText(Column column, const QString &text) override
    {
        RecordingRow::setCellText(column, text);
        if (column == Size && onSize)
            std::exchange(onSize, nullptr)();
    }
    std::function<void()> onSize;
};

// Remove, or Pause and Resume, between the probe's end and the start of the parts: the task's end is
// posted once.
class JobProbeWindow : public Job, public ::testing::WithParamInterface<bool>
{
};

// onSize queues the Remove or Pause, so it runs on the next pass of the event loop. That lands
// after the probe's answer and before the parts start, not inside the row update.
TEST_P(JobProbeWindow, EndIsPostedOnce)
{
    const bool remove = GetParam();
    ProbeEndRow hookRow;
    auto job = makeJob(url("/gen/2000000/video.flv"), 2, "video.flv", &hookRow);
    TJob *j = job.get();
    hookRow.onSize = [j, remove] {
        QMetaObject::invokeMethod(
            j, [j, remove] { remove ? j->Remove() : j->Pause(); }, Qt::QueuedConnection);
    };
    job->Start();
    if (remove) {
        ASSERT_TRUE(runUntil([&] { return !receiver.ends.isEmpty(); }));
    } else {
        ASSERT_TRUE(runUntil([&] { return job->State == TJob::Stopped && !job->Transfer->busy(); }));
        job->Resume();
        ASSERT_TRUE(runToEnd(*job));
        EXPECT_TRUE(readAll(folder + "video.flv.bkd") == generatedBytes(0, 2000000));
    }
    // Several passes give a second end event, if one were queued, time to arrive.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    ASSERT_EQ(receiver.ends.size(), 1);
    EXPECT_EQ(receiver.ends[0], std::make_pair(qintptr(7), qintptr(remove ? 1 : 0)));
}

INSTANTIATE_TEST_SUITE_P(Job, JobProbeWindow, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &i) {
                             return std::string(i.param ? "Remove" : "PauseAndResume");
                         });

TEST_F(Job, PauseBeforeTheFirstAnswerThenStartAgain)
{
    auto job = makeJob(url("/gen/1500000/video.flv"), 2);
    job->Start();
    // Paused while the first request is still unanswered.
    job->Pause(); // the probe has not been answered
    // Resume is called only once the transfer has stopped, here and in the pause tests below.
    ASSERT_TRUE(runUntil([&] { return !job->Transfer->busy(); }));
    EXPECT_EQ(job->State, TJob::Stopped);
    job->Resume();
    EXPECT_EQ(job->State, TJob::Downloading);
    ASSERT_TRUE(runToEnd(*job));
    EXPECT_EQ(job->State, TJob::Done) << qPrintable(job->Log.join('|'));
    EXPECT_TRUE(readAll(folder + "video.flv.bkd") == generatedBytes(0, 1500000));
}

TEST_F(Job, AFailedResumeKeepsTheLastCodeWithItsReason)
{
    auto job = makeJob(url("/gen/3000000/video.flv?rate=500000"), 2);
    job->Start();
    ASSERT_TRUE(runUntil([&] { return job->Transfer->TotalCount > 100000; }));
    job->Pause();
    ASSERT_TRUE(runUntil([&] { return !job->Transfer->busy(); }));
    // Removing the state file makes the resume fail.
    QFile::remove(folder + "video.flv.bkd.Status");
    job->Resume();
    EXPECT_EQ(job->State, TJob::Failed);
    ASSERT_GE(job->Log.size(), 3);
    EXPECT_TRUE(job->Log[job->Log.size() - 3].startsWith("Unable to resume download. StateFileError: "));
    // The line kept before "DownResume" is the pause's code 204 with its reason, worded as the
    // code has it.
    EXPECT_EQ(job->Log[job->Log.size() - 2], "Download failed error code:204 Reason:Transfert paused");
    EXPECT_EQ(job->Log.last(), "DownResume");
}

// A partial file shorter than its segment file records (cut by a copy, a full disk or by hand): what
// the segment file says was received is not there, so the task fetches the whole document again instead
// of finishing with a hole of zeros.
class JobSegmentsBeyondThePartialFile : public Job, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(JobSegmentsBeyondThePartialFile, AreIgnoredAndTheDocumentFetchedWhole)
{
    // The partial file holds 100000 bytes, fewer than the segment file's first case records.
    writeAll(folder + "video.flv.bkd", generatedBytes(0, 100000));
    writeAll(folder + "video.flv.cfg", GetParam());
    // Nothing the segment file records is trusted, so the whole document is fetched again.
    auto job = makeJob(url("/gen/1000000/video.flv"), 2);
    job->Start();
    ASSERT_TRUE(runToEnd(*job));
    EXPECT_EQ(job->State, TJob::Done) << qPrintable(job->Log.join('|'));
    EXPECT_TRUE(readAll(folder + "video.flv.bkd") == generatedBytes(0, 1000000));
}

INSTANTIATE_TEST_SUITE_P(
    Files, JobSegmentsBeyondThePartialFile,
    ::testing::Values("[Job0]\nIndex=0\nRecSize=600000\nBeginSize=0\nEndSize=1000000\n",
                      // Values whose sum does not fit 64 bits.
                      "[Job0]\nIndex=0\nRecSize=9223372036854775807\nBeginSize=9223372036854775807\n"
                      "EndSize=1000000\n"));

// The same after a pause: the state file records more than the partial file holds, so the resume is
// refused instead of finishing with a hole.
TEST_F(Job, AStateFileRecordingMoreThanThePartialFileHoldsFailsTheResume)
{
    auto job = makeJob(url("/gen/3000000/video.flv?rate=500000"), 2);
    job->Start();
    ASSERT_TRUE(runUntil([&] { return job->Transfer->TotalCount > 300000; }));
    job->Pause();
    ASSERT_TRUE(runUntil([&] { return !job->Transfer->busy(); }));
    // Cut to 1000 bytes, far below the more than 300000 received before the pause.
    ASSERT_EQ(::truncate(QFile::encodeName(folder + "video.flv.bkd").constData(), 1000), 0);
    job->Resume();
    EXPECT_EQ(job->State, TJob::Failed);
    ASSERT_GE(job->Log.size(), 3);
    EXPECT_TRUE(job->Log[job->Log.size() - 3].startsWith("Unable to resume download. StateFileError: "))
        << qPrintable(job->Log.join('|'));
    EXPECT_TRUE(job->Log[job->Log.size() - 3].endsWith("the partial file holds less than recorded"))
        << qPrintable(job->Log.join('|'));
}

// A partial file replaced by a link (or removed) while the task is paused: the resume fails with its log
// line instead of throwing out of the task, and nothing is written through the link.
TEST_F(Job, AResumeWhosePartialFileBecameALinkFailsWithItsLine)
{
    QTemporaryDir outside;
    const QString victim = outside.filePath("victim.dat");
    writeAll(victim, "precious");
    auto job = makeJob(url("/gen/3000000/video.flv?rate=500000"), 2);
    job->Start();
    ASSERT_TRUE(runUntil([&] { return job->Transfer->TotalCount > 300000; }));
    job->Pause();
    ASSERT_TRUE(runUntil([&] { return !job->Transfer->busy(); }));
    // The partial file is replaced by a link to a file outside the folder while the task is
    // paused.
    ASSERT_TRUE(QFile::remove(folder + "video.flv.bkd"));
    ASSERT_TRUE(QFile::link(victim, folder + "video.flv.bkd"));
    // The failure must come back as a log line and a Failed state, not as an exception.
    EXPECT_NO_THROW(job->Resume());
    EXPECT_EQ(job->State, TJob::Failed);
    ASSERT_GE(job->Log.size(), 3);
    EXPECT_TRUE(job->Log[job->Log.size() - 3].startsWith("Unable to resume download. FileOpenError: "))
        << qPrintable(job->Log.join('|'));
    EXPECT_EQ(job->Log.last(), "DownResume");
    QCoreApplication::processEvents();
    EXPECT_EQ(readAll(victim), "precious");
}

// A segmented task whose server gives no length (or an empty document) is fetched in one request; its
// Size cell shows what arrived.
class JobUnknownLength : public Job, public ::testing::WithParamInterface<const char *>
{
};

TEST_P(JobUnknownLength, IsFetchedWholeAndShowsWhatArrived)
{
    const QString query = GetParam();
    // empty=1 serves a zero-byte document. The other two cases send 1500000 bytes without a
    // length.
    const qint64 size = query.contains("empty") ? 0 : 1500000;
    auto job = makeJob(url(QString("/gen/%1/video.flv?%2").arg(size).arg(query)), 2);
    job->Start();
    ASSERT_TRUE(runToEnd(*job));
    EXPECT_EQ(job->State, TJob::Done) << qPrintable(job->Log.join('|'));
    EXPECT_TRUE(readAll(folder + "video.flv.bkd") == generatedBytes(0, size));
    EXPECT_EQ(row.cells[TJobRow::Size], TJob::sizeText(size));
    EXPECT_EQ(job->Item.Size, size);
    // The prefix "/gen/" matches the path whatever the size in it. Exactly one request is made,
    // without a range.
    EXPECT_EQ(loggedRanges(*s_server, "/gen/"), QStringList({""}));
}

INSTANTIATE_TEST_SUITE_P(Server, JobUnknownLength, ::testing::Values("no_length=1", "chunked=1", "empty=1"),
                         [](const ::testing::TestParamInfo<const char *> &i) {
                             // Each case is named after its query key, the part before '='.
                             return QString(i.param).section('=', 0, 0).toStdString();
                         });

// Something other than a regular file at the partial file's name: the task fails with its log line,
// and nothing is written through it, outside the folder or anywhere.
struct NotAFileCase
{
    const char *name;
    const char *kind; // "link", "dangling", "fifo", "folder"
    bool segments;    // a segment file makes the start open the existing file instead of creating it
    const char *line; // the end of the log's last line
};

class JobNotAFile : public Job, public ::testing::WithParamInterface<NotAFileCase>
{
};

TEST_P(JobNotAFile, StartFailsAndWritesNothing)
{
    const NotAFileCase &k = GetParam();
    QTemporaryDir outside;
    const QString victim = outside.filePath("victim.dat");
    const QString bkd = folder + "video.flv.bkd";
    writeAll(victim, "precious");
    const QString kind = k.kind;
    if (kind == "link")
        ASSERT_TRUE(QFile::link(victim, bkd));
    else if (kind == "dangling")
        ASSERT_TRUE(QFile::link(outside.filePath("created.dat"), bkd));
    else if (kind == "fifo")
        ASSERT_EQ(::mkfifo(QFile::encodeName(bkd).constData(), 0644), 0);
    else
        ASSERT_TRUE(QDir().mkdir(bkd));
    if (k.segments)
        writeAll(folder + "video.flv.cfg", "[Job0]\nIndex=0\nRecSize=0\nBeginSize=0\nEndSize=1000\n");
    // The job fails inside Start, before any request can write anything.
    auto job = makeJob(url("/gen/1000/video.flv"), 2);
    job->Start();
    EXPECT_EQ(job->State, TJob::Failed);
    ASSERT_FALSE(job->Log.isEmpty());
    EXPECT_TRUE(job->Log.last().startsWith("Unable to start download. File")) << qPrintable(job->Log.last());
    EXPECT_TRUE(job->Log.last().endsWith(k.line)) << qPrintable(job->Log.last());
    // The task keeps its name and does not move on to a numbered one.
    EXPECT_EQ(job->Item.FileName, "video.flv");
    EXPECT_EQ(readAll(victim), "precious");
    // A dangling link must not cause its target to be created.
    EXPECT_FALSE(QFileInfo::exists(outside.filePath("created.dat")));
    QCoreApplication::processEvents();
    // A task that fails at Start posts no end event.
    EXPECT_TRUE(receiver.ends.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Partial, JobNotAFile,
    ::testing::Values(
        NotAFileCase{"LinkToAFile", "link", false, "video.flv.bkd\". The file is a symbolic link."},
        NotAFileCase{"LinkToAFileWithSegments", "link", true,
                     "video.flv.bkd\". The file is a symbolic link."},
        NotAFileCase{"DanglingLink", "dangling", false, "video.flv.bkd\". The file is a symbolic link."},
        NotAFileCase{"Pipe", "fifo", false, "video.flv.bkd\". It is not a regular file."},
        NotAFileCase{"Folder", "folder", false, "video.flv.bkd\". Is a directory"}),
    [](const ::testing::TestParamInfo<NotAFileCase> &i) { return std::string(i.param.name); });

// A link planted at the name of the segment file or of the state file: the save replaces the link with
// the task's own file and never writes where it points; the task then continues from that file.
struct TaskFileLinkCase
{
    const char *name;
    const char *suffix; // after "video.flv"
    bool dangling;      // the link points at a file that does not exist yet
    bool pause;         // saved by a pause (state file) rather than by a stop at exit (segment file)
};

// Makes gtest print the case name in place of the raw bytes of the struct.
void PrintTo(const TaskFileLinkCase &c, std::ostream *os)
{
    *os << c.name;
}

class JobTaskFileLinks : public Job, public ::testing::WithParamInterface<TaskFileLinkCase>
{
};

TEST_P(JobTaskFileLinks, AreReplacedNotWrittenThrough)
{
    const TaskFileLinkCase &k = GetParam();
    QTemporaryDir outside;
    const QString victim = outside.filePath("victim.dat");
    // The victim holds valid segment text, so a save through the link would change it, and reading
    // it would claim 100 received bytes.
    writeAll(victim, "[Job0]\nIndex=0\nRecSize=100\nBeginSize=0\nEndSize=2000000\n");
    const QByteArray before = readAll(victim);
    const QString target = k.dangling ? outside.filePath("created.dat") : victim;
    const QString link = folder + "video.flv" + k.suffix;
    ASSERT_TRUE(QFile::link(target, link));
    auto job = makeJob(url("/gen/2000000/video.flv?rate=400000"), 2);
    job->Start();
    // The planted link at the segment or state file name does not stop the start.
    ASSERT_EQ(job->State, TJob::Downloading);
    ASSERT_TRUE(runUntil([&] { return job->Transfer->TotalCount > 200000; }));
    if (k.pause) {
        job->Pause();
        ASSERT_TRUE(runUntil([&] { return !job->Transfer->busy(); }));
    } else {
        // The stop at exit writes the segment file. The pause branch above writes the state file
        // once the transfer stops.
        job->StopAndSave();
    }
    EXPECT_TRUE(readAll(victim) == before);
    EXPECT_FALSE(QFileInfo::exists(outside.filePath("created.dat")));
    const QFileInfo saved(link);
    // The link has been replaced by a regular file with content.
    EXPECT_FALSE(saved.isSymLink());
    EXPECT_TRUE(saved.isFile());
    EXPECT_FALSE(IniDocument::load(link).isEmpty());
    // The task's own file serves the continuation.
    std::unique_ptr<TJob> again;
    if (k.pause) {
        job->Resume();
    } else {
        // Destroying the first task frees the partial file for the new Idle task, which continues
        // from the replaced segment file.
        job.reset();
        again = makeJob(url("/gen/2000000/video.flv"), 2);
        again->SetState(TJob::Idle);
        again->Start();
    }
    TJob &running = k.pause ? *job : *again;
    ASSERT_TRUE(runToEnd(running));
    EXPECT_EQ(running.State, TJob::Done);
    EXPECT_TRUE(readAll(folder + "video.flv.bkd") == generatedBytes(0, 2000000));
    EXPECT_TRUE(readAll(victim) == before);
}

INSTANTIATE_TEST_SUITE_P(Job, JobTaskFileLinks,
                         ::testing::Values(TaskFileLinkCase{"SegmentFile", ".cfg", false, false},
                                           TaskFileLinkCase{"DanglingSegmentFile", ".cfg", true, false},
                                           TaskFileLinkCase{"StateFile", ".bkd.Status", false, true},
                                           TaskFileLinkCase{"DanglingStateFile", ".bkd.Status", true, true}),
                         [](const ::testing::TestParamInfo<TaskFileLinkCase> &i) {
                             return std::string(i.param.name);
                         });

// A disk that does not take the data: a failed write, flush or close is a write failure, never a
// finished download.
struct DiskCase
{
    const char *name;
    // Returns the file operations installed for the case, which fail one particular call.
    PartialFile::Operations (*ops)();
    int kind;
    // Zero turns off the periodic save during the run. 50 makes the flush fail while the task is
    // running.
    int saveIntervalMs; // 0: no segment file while running
    const char *query;
    const char *reason;
};

class JobDiskFailures : public Job, public ::testing::WithParamInterface<DiskCase>
{
};

TEST_P(JobDiskFailures, EndFailedWithCannotWriteFile)
{
    const DiskCase &k = GetParam();
    // The failing operations stay in place for the rest of the test and are restored when disk
    // goes out of scope.
    const ScopedFileOperations disk(k.ops());
    auto job = makeJob(url(QString("/gen/2000000/video.flv?%1").arg(k.query)), k.kind);
    job->SegmentSaveIntervalMs = k.saveIntervalMs;
    job->Start();
    ASSERT_TRUE(runToEnd(*job));
    EXPECT_EQ(job->State, TJob::Failed);
    EXPECT_EQ(job->Log.last(),
              QString("Download failed error code:-1 Reason:Cannot write file: ") + k.reason);
    QCoreApplication::processEvents();
    // A task that failed to write posts no end event.
    EXPECT_TRUE(receiver.ends.isEmpty());
    EXPECT_FALSE(job->Active);
}

INSTANTIATE_TEST_SUITE_P(
    Disk, JobDiskFailures,
    ::testing::Values(DiskCase{"FlushAtTheEnd", failingSync, 2, 0, "", "Input/output error"},
                      DiskCase{"CloseAtTheEnd", failingClose, 2, 0, "", "Input/output error"},
                      DiskCase{"FlushWhileRunning", failingSync, 2, 50, "rate=1000000", "Input/output error"},
                      DiskCase{"WriteWhileRunning", failingWrite, 2, 0, "", "No space left on device"},
                      DiskCase{"WholeFileFlushAtTheEnd", failingSync, 3, 0, "", "Input/output error"},
                      DiskCase{"WholeFileWrite", failingWrite, 3, 0, "", "No space left on device"}),
    [](const ::testing::TestParamInfo<DiskCase> &i) { return std::string(i.param.name); });

TEST_F(Job, ASegmentFileThatIsAPipeIsNotRead)
{
    // Reading it would wait for a writer for ever; the task starts from byte 0 instead.
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder + "video.flv.cfg").constData(), 0644), 0);
    // The 500 stale bytes come out as the document's 1000 bytes, so the task started from byte 0.
    writeAll(folder + "video.flv.bkd", QByteArray(500, 'z'));
    auto job = makeJob(url("/gen/1000/video.flv"), 2);
    job->Start();
    ASSERT_TRUE(runToEnd(*job));
    EXPECT_EQ(job->State, TJob::Done);
    EXPECT_TRUE(readAll(folder + "video.flv.bkd") == generatedBytes(0, 1000));
}

TEST_F(Job, ASegmentFileWrittenAtExitSaysOnlyWhatReachedTheDisk)
{
    auto job = makeJob(url("/gen/4000000/video.flv?rate=800000"), 2);
    job->SegmentSaveIntervalMs = 100;
    job->Start();
    const QString cfg = folder + "video.flv.cfg";
    ASSERT_TRUE(runUntil([&] {
        return QFileInfo::exists(cfg) && IniDocument::load(cfg).readInt64("Job0", "RecSize", 0) > 0;
    }));
    ASSERT_TRUE(runUntil([&] { return job->Transfer->TotalCount > 1000000; }));
    // The segments a file claims in all; every claimed byte must be the document's.
    const auto claimed = [&](const QByteArray &text) {
        const IniDocument doc = IniDocument::fromBytes(text);
        const QByteArray data = readAll(folder + "video.flv.bkd");
        qint64 total = 0;
        for (const QString &section : doc.sections()) {
            const qint64 begin = doc.readInt64(section, "BeginSize", -1);
            const qint64 rec = doc.readInt64(section, "RecSize", -1);
            EXPECT_TRUE(begin >= 0 && rec >= 0 && begin + rec <= data.size()) << qPrintable(section);
            EXPECT_TRUE(data.mid(begin, rec) == generatedBytes(begin, rec)) << qPrintable(section);
            total += rec;
        }
        return total;
    };
    // The last periodic save, taken while the disk still works.
    const qint64 saved = claimed(readAll(cfg));
    // From here every flush fails, including the flush StopAndSave makes.
    const ScopedFileOperations disk(failingSync());
    const qint64 atStop = job->Transfer->TotalCount;
    job->StopAndSave();
    // The flush failed: the file keeps segments known to be on the disk (a periodic save still on its
    // way may be the one kept), never the progress of the stop, which the disk may lack.
    const qint64 kept = claimed(readAll(cfg));
    EXPECT_LE(kept, saved);
    // The file may claim the stop's own progress only when the periodic save already equalled it.
    EXPECT_TRUE(kept < atStop || saved == atStop) << kept << " of " << atStop;
}

// The job's own flush, still running on the shared pool when the task is continued, is waited for:
// the task keeps its file and name, and does not start from byte 0.
std::atomic<int> s_slowSyncs{0};

// Wraps the real fdatasync with a 400 ms delay and counts the calls, so a flush is still running
// when the task is continued.
PartialFile::Operations slowSync()
{
    PartialFile::Operations ops = PartialFile::operations();
    ops.fdatasync = [](int fd) {
        ++s_slowSyncs;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return ::fdatasync(fd);
    };
    return ops;
}

class JobPendingFlush : public Job, public ::testing::WithParamInterface<bool>
{
};

TEST_P(JobPendingFlush, IsWaitedForBeforeTheFileIsOpenedAgain)
{
    const bool resume = GetParam();
    const ScopedFileOperations disk(slowSync());
    auto job = makeJob(url("/gen/3000000/video.flv?rate=1000000"), 2);
    job->SegmentSaveIntervalMs = 50;
    job->Start();
    // Reset after Start, so the wait below counts only flushes made during the transfer.
    s_slowSyncs = 0;
    ASSERT_TRUE(runUntil([&] { return s_slowSyncs > 0; })); // a flush holds the file now
    if (resume) {
        job->Pause();
        ASSERT_TRUE(runUntil([&] { return !job->Transfer->busy(); }));
        EXPECT_NO_THROW(job->Resume());
    } else {
        job->StopAndSave(); // the program's exit, and the same task started again
        // After the stop at exit, this path expects the state to become Failed before the same
        // task is started again.
        ASSERT_TRUE(runUntil([&] { return job->State == TJob::Failed; }));
        job->Start();
    }
    // Had the pending flush not been waited for, the file could still be in use, and the task
    // would move to a numbered name or start from byte 0.
    EXPECT_EQ(job->State, TJob::Downloading) << qPrintable(job->Log.join('|'));
    EXPECT_EQ(job->Item.FileName, "video.flv");
    ASSERT_TRUE(runToEnd(*job));
    EXPECT_EQ(job->State, TJob::Done);
    EXPECT_TRUE(readAll(folder + "video.flv.bkd") == generatedBytes(0, 3000000));
    EXPECT_FALSE(QFileInfo::exists(folder + "(1)video.flv.bkd"));
}

INSTANTIATE_TEST_SUITE_P(Job, JobPendingFlush, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &i) {
                             return std::string(i.param ? "PauseAndResume" : "StopAndStart");
                         });

TEST_F(Job, ANumberedNameIsFreeOfBothItsFinalAndItsPartialFile)
{
    // "(1)v.flv" is there, "v.flv.bkd" is held by another task: the task takes "(2)v.flv".
    writeAll(folder + "(1)v.flv", "unrelated");
    auto held = PartialFile::open(folder + "v.flv.bkd", PartialFile::Create);
    auto job = makeJob(url("/gen/1000/v.flv"), 2, "v.flv");
    job->Start();
    EXPECT_EQ(job->Item.FileName, "(2)v.flv");
    ASSERT_TRUE(runToEnd(*job));
    // RenameToFinalName moves the partial file to the name without ".bkd".
    ASSERT_TRUE(job->RenameToFinalName());
    EXPECT_TRUE(readAll(folder + "(2)v.flv") == generatedBytes(0, 1000));
    EXPECT_EQ(readAll(folder + "(1)v.flv"), "unrelated");

    // A final name that stands there by the time the task ends is never replaced.
    RecordingRow otherRow;
    auto next = makeJob(url("/gen/1000/w.flv"), 2, "w.flv", &otherRow);
    next->Start();
    ASSERT_TRUE(runToEnd(*next));
    writeAll(folder + "w.flv", "came meanwhile");
    QString error;
    // A final name that appeared in the meantime makes the rename fail with an error. The partial
    // file stays where it is.
    EXPECT_FALSE(next->RenameToFinalName(&error));
    EXPECT_TRUE(error.contains("exists already")) << qPrintable(error);
    EXPECT_EQ(readAll(folder + "w.flv"), "came meanwhile");
    EXPECT_TRUE(QFileInfo::exists(folder + "w.flv.bkd"));
}

TEST_F(Job, TheLongestNamePausesAndResumesAndNumberedNamesStayWithinIt)
{
    // 80 CJK characters and ".flv": 244 bytes, so "<name>.bkd.Status" is 255.
    const QString name = QString(80, QChar(0x4E2D)) + ".flv";
    // 80 three-byte characters plus ".flv" is 244 bytes. Adding ".bkd.Status" (11 bytes) makes
    // 255.
    ASSERT_EQ(name.toUtf8().size(), MaxTaskFileNameBytes);
    auto job = makeJob(url("/gen/3000000/video.flv?rate=1000000"), 2, name);
    job->Start();
    ASSERT_TRUE(runUntil([&] { return job->Transfer->TotalCount > 200000; }));
    job->Pause();
    ASSERT_TRUE(runUntil([&] { return !job->Transfer->busy(); }));
    EXPECT_TRUE(QFileInfo::exists(folder + name + ".bkd.Status"));
    job->Resume();
    ASSERT_TRUE(runToEnd(*job));
    EXPECT_EQ(job->State, TJob::Done);

    // The final file is there: the numbered name is cut to fit, keeping its extension.
    ASSERT_TRUE(job->RenameToFinalName());
    RecordingRow otherRow;
    auto again = makeJob(url("/gen/1000/video.flv"), 2, name, &otherRow);
    again->Start();
    // "(1)" adds 3 bytes, so the name before the extension is cut to keep the whole at or under
    // 244 bytes.
    EXPECT_TRUE(again->Item.FileName.startsWith("(1)"));
    EXPECT_TRUE(again->Item.FileName.endsWith(".flv"));
    EXPECT_LE(again->Item.FileName.toUtf8().size(), MaxTaskFileNameBytes);
    ASSERT_TRUE(runToEnd(*again));
    EXPECT_EQ(again->State, TJob::Done);
}

} // namespace
