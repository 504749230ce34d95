// The files a task keeps beside its data (segment file, state file) and the pause that writes them:
// what they claim must be on the disk, and what stands at their names is read only when it is a
// regular file of a sane size, through the descriptor that was checked.

#include "downloadtestutil.h"
#include "helddisk.h"
#include "inifile.h"
#include "jobfixture.h"
#include "taskfiles.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

class JobFiles : public JobFixture
{
protected:
    // Ends `job`, then runs a new task of the same address, which must finish the whole document of
    // `size` bytes under the same name ("video.flv"). The server's log then holds that task's requests.
    void finishWithALaterTask(std::unique_ptr<TJob> &job, const QString &address, qint64 size)
    {
        job.reset();
        s_server->clearLog();
        receiver.ends.clear();
        auto next = makeJob(address, 2);
        next->Start();
        ASSERT_TRUE(runToEnd(*next));
        EXPECT_EQ(next->State, TJob::Done) << qPrintable(next->Log.join('|'));
        EXPECT_EQ(next->Item.FileName, "video.flv");
        EXPECT_TRUE(readAll(folder + "video.flv.bkd") == generatedBytes(0, size));
    }
};

// What the flushes of the partial file saw: how many ran, whether one ran on the main (event-loop)
// thread, and whether the state file was already there when one ran.
std::atomic<int> s_syncs{0};
std::atomic<bool> s_syncOnMainThread{false};
std::atomic<bool> s_stateFileBeforeSync{false};
std::thread::id s_mainThread;
QByteArray s_stateFile;

PartialFile::Operations observedSync()
{
    PartialFile::Operations ops = PartialFile::operations();
    ops.fdatasync = [](int fd) {
        ++s_syncs;
        if (std::this_thread::get_id() == s_mainThread)
            s_syncOnMainThread = true;
        if (::access(s_stateFile.constData(), F_OK) == 0)
            s_stateFileBeforeSync = true;
        return ::fdatasync(fd);
    };
    return ops;
}

struct PauseDiskCase
{
    const char *name;
    PartialFile::Operations (*ops)();
    const char *failure; // the reason of the failed pause, or nullptr when the pause succeeds
};

class JobPauseFlush : public JobFiles, public ::testing::WithParamInterface<PauseDiskCase>
{
};

// A pause writes its state file only after the partial file's data has reached the disk (a crash right
// after the pause never leaves a state file that claims bytes the file lacks), and flushes off the event
// loop. A flush or close that fails is a write failure: the task fails and no state file is left.
TEST_P(JobPauseFlush, ComesBeforeTheStateFile)
{
    const PauseDiskCase &k = GetParam();
    auto job = makeJob(url("/gen/3000000/video.flv?rate=500000"), 2);
    job->SegmentSaveIntervalMs = 0; // no flush but the pause's
    job->Start();
    ASSERT_TRUE(runUntil([&] { return job->Transfer->TotalCount > 300000; }));
    const QString stateFile = folder + "video.flv.bkd.Status";
    s_stateFile = QFile::encodeName(stateFile);
    s_mainThread = std::this_thread::get_id();
    s_syncs = 0;
    s_syncOnMainThread = false;
    s_stateFileBeforeSync = false;
    {
        const ScopedFileOperations disk(k.ops());
        job->Pause();
        ASSERT_TRUE(runUntil([&] { return !job->Transfer->busy(); }));
    }
    if (k.failure) {
        EXPECT_EQ(job->State, TJob::Failed);
        EXPECT_EQ(job->Log.last(),
                  QString("Download failed error code:-1 Reason:Cannot write file: ") + k.failure);
        EXPECT_FALSE(QFileInfo::exists(stateFile));
        EXPECT_FALSE(job->Active);
        QCoreApplication::processEvents();
        EXPECT_TRUE(receiver.ends.isEmpty());
        return;
    }
    EXPECT_GT(s_syncs, 0);
    EXPECT_FALSE(s_syncOnMainThread);
    EXPECT_FALSE(s_stateFileBeforeSync);
    EXPECT_EQ(job->State, TJob::Stopped);
    ASSERT_TRUE(QFileInfo::exists(stateFile));
    EXPECT_FALSE(IsFileInUse(folder + "video.flv.bkd"));
    job->Resume();
    ASSERT_TRUE(runToEnd(*job));
    EXPECT_EQ(job->State, TJob::Done) << qPrintable(job->Log.join('|'));
    EXPECT_TRUE(readAll(folder + "video.flv.bkd") == generatedBytes(0, 3000000));
}

INSTANTIATE_TEST_SUITE_P(Pause, JobPauseFlush,
                         ::testing::Values(PauseDiskCase{"Flushed", observedSync, nullptr},
                                           PauseDiskCase{"FlushFails", failingSync, "Input/output error"},
                                           PauseDiskCase{"CloseFails", failingClose, "Input/output error"}),
                         [](const ::testing::TestParamInfo<PauseDiskCase> &i) {
                             return std::string(i.param.name);
                         });

// Resume right after Pause, while the parts are still stopping and the pause's state is not written
// yet: the task continues once the pause has ended, instead of failing for want of a state file.
TEST_F(JobFiles, AResumeWhileThePauseIsStillBeingSavedFollowsIt)
{
    auto job = makeJob(url("/gen/3000000/video.flv?rate=1000000"), 2);
    job->Start();
    ASSERT_TRUE(runUntil([&] { return job->Transfer->TotalCount > 300000; }));
    job->Pause();
    ASSERT_TRUE(job->Transfer->busy());
    job->Resume();
    EXPECT_EQ(job->State, TJob::Stopped); // until the pause has ended
    ASSERT_TRUE(runToEnd(*job));
    EXPECT_EQ(job->State, TJob::Done) << qPrintable(job->Log.join('|'));
    EXPECT_EQ(job->Log.filter("DownResume").size(), 1);
    EXPECT_TRUE(readAll(folder + "video.flv.bkd") == generatedBytes(0, 3000000));
    EXPECT_FALSE(QFileInfo::exists(folder + "video.flv.bkd.Status"));
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.ends.size(), 1);
}

enum class DuringSave { Resume, StartQueued, Remove };

struct DuringSaveCase
{
    const char *name;
    DuringSave what;
};

class JobDuringPauseSave : public JobFiles, public ::testing::WithParamInterface<DuringSaveCase>
{
};

// What the user does while a pause is still flushing the partial file for its state file: a Resume,
// or a Start (the list's Start command queues a paused task while every place is taken and starts it
// later), continues the task once the save is done, from where it stood, under its own name; a
// removal ends the task at once, without waiting for the disk, and leaves no state file.
TEST_P(JobDuringPauseSave, EndsAsTheUserAsked)
{
    const DuringSaveCase &k = GetParam();
    auto job = makeJob(url("/gen/3000000/video.flv?rate=1000000"), 2);
    const HeldDisk::Releaser releaser;
    job->SegmentSaveIntervalMs = 0; // no flush but the pause's
    job->Start();
    ASSERT_TRUE(runUntil([&] { return job->Transfer->TotalCount > 300000; }));
    const QString stateFile = folder + "video.flv.bkd.Status";
    {
        HeldDisk::hold();
        const ScopedFileOperations disk(HeldDisk::operations());
        job->Pause();
        ASSERT_TRUE(runUntil([&] { return HeldDisk::entered > 0; }));
        switch (k.what) {
        case DuringSave::Resume:
            job->Resume();
            break;
        case DuringSave::StartQueued:
            job->SetState(TJob::Waiting);
            job->Start();
            break;
        case DuringSave::Remove:
            job->Removing = true;
            job->Remove();
            QCoreApplication::processEvents();
            // Ended while the flush is still held: nothing waited for the disk.
            EXPECT_EQ(receiver.ends, (QList<std::pair<qintptr, qintptr>>{{7, 1}}));
            break;
        }
        QCoreApplication::processEvents();
        if (k.what != DuringSave::Remove) {
            EXPECT_NE(job->State, TJob::Downloading); // not before the pause is saved
            EXPECT_NE(job->State, TJob::Failed);
            EXPECT_TRUE(job->continuationPending());
        }
        HeldDisk::release();
        ASSERT_TRUE(runUntil([&] { return !job->Transfer->pauseEnding(); }));
    }
    if (k.what == DuringSave::Remove) {
        QCoreApplication::processEvents();
        EXPECT_FALSE(QFileInfo::exists(stateFile));
        EXPECT_EQ(receiver.ends.size(), 1);
        return;
    }
    ASSERT_TRUE(runToEnd(*job));
    EXPECT_EQ(job->State, TJob::Done) << qPrintable(job->Log.join('|'));
    EXPECT_EQ(job->Item.FileName, "video.flv");
    EXPECT_TRUE(readAll(folder + "video.flv.bkd") == generatedBytes(0, 3000000));
    EXPECT_FALSE(QFileInfo::exists(folder + "(1)video.flv.bkd"));
    EXPECT_FALSE(QFileInfo::exists(stateFile));
    if (k.what == DuringSave::Resume) { // continued from the state file, not fetched again from byte 0
        EXPECT_EQ(loggedRanges(*s_server, "/gen/3000000").filter("bytes=0-").size(), 1);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.ends, (QList<std::pair<qintptr, qintptr>>{{7, 0}}));
}

INSTANTIATE_TEST_SUITE_P(Pause, JobDuringPauseSave,
                         ::testing::Values(DuringSaveCase{"Resume", DuringSave::Resume},
                                           DuringSaveCase{"StartQueued", DuringSave::StartQueued},
                                           DuringSaveCase{"Remove", DuringSave::Remove}),
                         [](const ::testing::TestParamInfo<DuringSaveCase> &i) {
                             return std::string(i.param.name);
                         });

// A task whose transfer has ended well is still Downloading while its data is flushed, so the list's
// Pause (or a removal, or the exit) can come after the transfer has let go of its parts: a pause then
// must still end, so that the task continues, and an Abort must still report its end.
enum class AfterRelease : quint8 { PauseAndResume, PauseAndStart, Remove };

struct AfterReleaseCase
{
    const char *name;
    AfterRelease what;
};

class JobAfterPartsReleased : public JobFiles, public ::testing::WithParamInterface<AfterReleaseCase>
{
};

TEST_P(JobAfterPartsReleased, EndsAsTheUserAsked)
{
    const AfterReleaseCase &k = GetParam();
    auto job = makeJob(url("/gen/1000000/video.flv"), 2);
    const HeldDisk::Releaser releaser;
    job->SegmentSaveIntervalMs = 0; // no flush but the end's
    {
        HeldDisk::hold();
        const ScopedFileOperations disk(HeldDisk::operations());
        job->Start();
        // The transfer has ended and let go of its parts; the task's end waits for the disk.
        ASSERT_TRUE(runUntil([&] {
            return HeldDisk::entered > 0 && job->Transfer->ContentLength > 0 &&
                   job->Transfer->partCountNow() == 0;
        }));
        ASSERT_EQ(job->State, TJob::Downloading);
        if (k.what == AfterRelease::Remove) {
            job->Remove();
        } else {
            job->Pause();
            EXPECT_EQ(job->State, TJob::Stopped);
        }
        HeldDisk::release();
        ASSERT_TRUE(runUntil([&] { return !job->Transfer->pauseEnding() && !job->Transfer->busy(); }, 10000))
            << "the pause never ended";
    }
    if (k.what == AfterRelease::Remove) {
        ASSERT_TRUE(runUntil([&] { return !receiver.ends.isEmpty(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(receiver.ends, (QList<std::pair<qintptr, qintptr>>{{7, 1}}));
        return;
    }
    ASSERT_EQ(job->State, TJob::Stopped);
    EXPECT_FALSE(job->continuationPending());
    if (k.what == AfterRelease::PauseAndResume) {
        job->Resume();
    } else {
        job->SetState(TJob::Waiting);
        job->Start();
    }
    EXPECT_FALSE(job->continuationPending());
    ASSERT_TRUE(runToEnd(*job));
    EXPECT_EQ(job->State, TJob::Done) << qPrintable(job->Log.join('|'));
    EXPECT_EQ(job->Item.FileName, "video.flv");
    EXPECT_TRUE(readAll(folder + "video.flv.bkd") == generatedBytes(0, 1000000));
    EXPECT_FALSE(QFileInfo::exists(folder + "video.flv.bkd.Status"));
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.ends, (QList<std::pair<qintptr, qintptr>>{{7, 0}}));
}

INSTANTIATE_TEST_SUITE_P(Release, JobAfterPartsReleased,
                         ::testing::Values(AfterReleaseCase{"PauseAndResume", AfterRelease::PauseAndResume},
                                           AfterReleaseCase{"PauseAndStart", AfterRelease::PauseAndStart},
                                           AfterReleaseCase{"Remove", AfterRelease::Remove}),
                         [](const ::testing::TestParamInfo<AfterReleaseCase> &i) {
                             return std::string(i.param.name);
                         });

// A Resume that finds every part complete checks for the end from the event loop; a Pause before that
// check, and a Resume after it, must still end with one pause save: a second save of the same pause
// wrote its state file after the resume had read and deleted the first, and left it beside the
// finished file.
TEST_F(JobFiles, APauseRightAfterAResumeThatFoundEveryPartCompleteLeavesNoStateFile)
{
    auto job = makeJob(url("/gen/3000000/video.flv?rate=1000000"), 2);
    job->SegmentSaveIntervalMs = 0;
    job->Start();
    ASSERT_TRUE(runUntil([&] { return job->Transfer->TotalCount > 300000; }));
    job->Pause();
    ASSERT_TRUE(runUntil([&] { return !job->Transfer->pauseEnding(); }));
    ASSERT_EQ(job->State, TJob::Stopped);
    // The parts had received everything when they were paused.
    const QString stateFile = folder + "video.flv.bkd.Status";
    IniDocument state;
    ASSERT_EQ(ReadTaskFile(stateFile, state, "the state file"), TaskFileRead::Read);
    for (const QString &section : state.sections())
        if (section.startsWith("PART_"))
            state.writeInteger(section, "DataCount", 3000000);
    ASSERT_TRUE(SaveTaskFile(state, stateFile));
    writeAll(folder + "video.flv.bkd", generatedBytes(0, 3000000));

    HeldDisk::hold();
    const HeldDisk::Releaser releaser;
    const ScopedFileOperations disk(HeldDisk::operations());
    job->Resume();
    job->Pause();
    job->Resume();
    ASSERT_TRUE(runUntil([&] { return HeldDisk::entered > 0; }));
    QCoreApplication::processEvents(); // the first Resume's check of the end
    QCoreApplication::processEvents();
    HeldDisk::release();
    ASSERT_TRUE(runToEnd(*job));
    EXPECT_EQ(job->State, TJob::Done) << qPrintable(job->Log.join('|'));
    EXPECT_TRUE(readAll(folder + "video.flv.bkd") == generatedBytes(0, 3000000));
    ASSERT_TRUE(job->WaitForFiles(QDeadlineTimer(60000)));
    ASSERT_TRUE(runUntil([&] { return !job->Transfer->busy(); }));
    EXPECT_FALSE(QFileInfo::exists(stateFile));
    QCoreApplication::processEvents();
    EXPECT_EQ(receiver.ends, (QList<std::pair<qintptr, qintptr>>{{7, 0}}));
}

// What a pause writes must be readable by the resume: a state file that would pass the size the
// resume accepts (addresses of absurd length) fails the pause with its reason instead, and the task
// can be started again.
TEST_F(JobFiles, APauseWhoseStateFileWouldBeTooLargeFailsWithItsReason)
{
    auto job = makeJob(url("/gen/3000000/video.flv?rate=1000000"), 2);
    job->Start();
    ASSERT_TRUE(runUntil([&] { return job->Transfer->TotalCount > 300000; }));
    // The address the state file records for the transfer (the task's own address).
    job->Transfer->URL = url("/gen/3000000/video.flv?pad=") + QString(MaxTaskFileBytes, 'x');
    job->Pause();
    ASSERT_TRUE(runUntil([&] { return !job->Transfer->pauseEnding(); }));
    const QString stateFile = folder + "video.flv.bkd.Status";
    EXPECT_EQ(job->State, TJob::Failed);
    EXPECT_EQ(job->Log.last(),
              QString("Download failed error code:-1 Reason:Cannot write file: %1: the state "
                      "file would be larger than %2 bytes")
                  .arg(stateFile)
                  .arg(MaxTaskFileBytes));
    EXPECT_FALSE(QFileInfo::exists(stateFile));
    job->Start();
    ASSERT_TRUE(runToEnd(*job));
    EXPECT_EQ(job->State, TJob::Done) << qPrintable(job->Log.join('|'));
    EXPECT_TRUE(readAll(folder + "video.flv.bkd") == generatedBytes(0, 3000000));
}

// A finished task whose partial file could not be given its final name keeps its data: the segment
// file written again records every part, so a later task of the same name finishes from that file
// without fetching or emptying it.
TEST_F(JobFiles, FinishedDataKeptAfterAFailedMoveIsNeitherEmptiedNorFetchedAgain)
{
    auto job = makeJob(url("/gen/2000000/video.flv"), 2);
    job->Start();
    ASSERT_TRUE(runToEnd(*job));
    ASSERT_EQ(job->State, TJob::Done);
    job->KeepFinishedData();
    ASSERT_TRUE(job->WaitForFiles(QDeadlineTimer(60000)));
    ASSERT_TRUE(QFileInfo::exists(folder + "video.flv.cfg"));
    finishWithALaterTask(job, url("/gen/2000000/video.flv"), 2000000);
    if (HasFatalFailure())
        return;
    for (const QString &range : loggedRanges(*s_server, "/gen/2000000"))
        EXPECT_TRUE(range.isEmpty()) << qPrintable(range); // the probe alone
}

// A pause while the periodic flush is still on the disk (a slow disk holds both flushes): the pause's
// worker closes the file that flush still holds, and a Resume given meanwhile still continues the task
// under its own name, from where it stood, with one end.
TEST_F(JobFiles, APauseAndResumeWhileThePeriodicFlushIsHeldContinueTheTask)
{
    auto job = makeJob(url("/gen/3000000/video.flv?rate=1000000"), 2);
    const HeldDisk::Releaser releaser;
    job->SegmentSaveIntervalMs = 20;
    HeldDisk::hold();
    {
        const ScopedFileOperations disk(HeldDisk::operations());
        job->Start();
        ASSERT_TRUE(runUntil([&] { return HeldDisk::entered > 0 && job->Transfer->TotalCount > 300000; }));
        job->Pause();
        ASSERT_TRUE(runUntil([&] { return HeldDisk::entered > 1; })); // the pause's flush as well
        job->Resume();
        QCoreApplication::processEvents();
        EXPECT_TRUE(job->continuationPending());
        EXPECT_NE(job->State, TJob::Failed);
        HeldDisk::release();
        ASSERT_TRUE(runToEnd(*job));
    }
    EXPECT_EQ(job->State, TJob::Done) << qPrintable(job->Log.join('|'));
    EXPECT_EQ(job->Item.FileName, "video.flv");
    EXPECT_TRUE(readAll(folder + "video.flv.bkd") == generatedBytes(0, 3000000));
    EXPECT_FALSE(QFileInfo::exists(folder + "(1)video.flv.bkd"));
    ASSERT_TRUE(job->WaitForFiles(QDeadlineTimer(60000)));
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFileInfo::exists(folder + "video.flv.bkd.Status"));
    EXPECT_FALSE(QFileInfo::exists(folder + "video.flv.cfg"));
    EXPECT_EQ(receiver.ends, (QList<std::pair<qintptr, qintptr>>{{7, 0}}));
}

// A flush held on the disk while another holder closes the file (a pause's worker closing what the
// periodic flush still uses): the flush still reaches the file it was asked for and says so, and the
// close neither waits for it nor fails.
TEST_F(JobFiles, AFlushThatOutlivesTheCloseOfItsFileStillSucceeds)
{
    auto file = PartialFile::open(folder + "held.bkd", PartialFile::Create);
    ASSERT_TRUE(file->writeAt(0, "data", 4));
    const HeldDisk::Releaser releaser;
    HeldDisk::hold();
    const ScopedFileOperations disk(HeldDisk::operations());
    std::atomic<int> synced{-1};
    std::thread flush([&] { synced = file->sync() ? 1 : 0; });
    ASSERT_TRUE(runUntil([&] { return HeldDisk::entered > 0; }));
    EXPECT_TRUE(file->close());
    HeldDisk::release();
    flush.join();
    EXPECT_EQ(synced, 1) << qPrintable(file->errorText());
    EXPECT_FALSE(file->sync()); // a flush asked after the close has nothing to flush
    EXPECT_EQ(file->errorText(), "the file is closed");
    EXPECT_EQ(readAll(folder + "held.bkd"), "data");
}

// The program's exit while a pause is still being saved on a slow disk: its wait for the files has an
// end; once the disk answers, no state file is left, and the segment file claims only data the partial
// file holds, so the next run continues from it and gets every byte.
TEST_F(JobFiles, ExitDuringAHeldPauseSaveLeavesASegmentFileTheNextRunContinues)
{
    auto job = makeJob(url("/gen/3000000/video.flv?rate=1000000"), 2);
    const HeldDisk::Releaser releaser;
    job->SegmentSaveIntervalMs = 0;
    job->Start();
    ASSERT_TRUE(runUntil([&] { return job->Transfer->TotalCount > 300000; }));
    HeldDisk::hold();
    {
        const ScopedFileOperations disk(HeldDisk::operations());
        job->Pause();
        ASSERT_TRUE(runUntil([&] { return HeldDisk::entered > 0; }));
        job->StopAndSaveInBackground();
        EXPECT_FALSE(job->WaitForFiles(QDeadlineTimer(200)));
        HeldDisk::release();
        ASSERT_TRUE(job->WaitForFiles(QDeadlineTimer(60000)));
        ASSERT_TRUE(runUntil([&] { return !job->Transfer->pauseEnding(); }));
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFileInfo::exists(folder + "video.flv.bkd.Status"));
    IniDocument segments;
    ASSERT_EQ(ReadTaskFile(folder + "video.flv.cfg", segments, "the segment file"), TaskFileRead::Read);
    const QByteArray data = readAll(folder + "video.flv.bkd");
    qint64 recorded = 0;
    for (const QString &section : segments.sections()) {
        const qint64 begin = segments.readInt64(section, "BeginSize", -1);
        const qint64 rec = segments.readInt64(section, "RecSize", -1);
        ASSERT_GE(begin, 0);
        ASSERT_GE(rec, 0);
        ASSERT_LE(begin + rec, data.size());
        EXPECT_TRUE(data.mid(begin, rec) == generatedBytes(begin, rec)) << qPrintable(section);
        recorded += rec;
    }
    EXPECT_GT(recorded, 300000);
    finishWithALaterTask(job, url("/gen/3000000/video.flv"), 3000000);
    if (HasFatalFailure())
        return;
    // Only what the segment file did not record is asked for again (the last part's plan ends one
    // byte past the document, which no server sends).
    qint64 asked = 0;
    const QRegularExpression range("^bytes=(\\d+)-(\\d+)$");
    for (const QString &r : loggedRanges(*s_server, "/gen/3000000")) {
        const QRegularExpressionMatch m = range.match(r);
        if (m.hasMatch())
            asked += qMin<qint64>(m.captured(2).toLongLong(), 3000000 - 1) - m.captured(1).toLongLong() + 1;
    }
    EXPECT_LE(asked, 3000000 - recorded);
}

enum class UserStep { Resume, StartQueued, Remove, Exit };

struct StepsCase
{
    const char *name;
    std::vector<UserStep> steps;
};

class JobStepsDuringPauseSave : public JobFiles, public ::testing::WithParamInterface<StepsCase>
{
};

// Two things the user (or the program's exit) does, one after the other, while a pause is still being
// saved on a slow disk. Whatever the order: a removal ends the task once and leaves no state file; an
// exit leaves no end and no segment file that claims data the partial file lacks; otherwise the task
// continues under its own name once the save is done and ends once with its whole document.
TEST_P(JobStepsDuringPauseSave, EndOnceAndLeaveNoStrayFile)
{
    const StepsCase &k = GetParam();
    auto job = makeJob(url("/gen/3000000/video.flv?rate=1000000"), 2);
    const HeldDisk::Releaser releaser;
    job->SegmentSaveIntervalMs = 0;
    job->Start();
    ASSERT_TRUE(runUntil([&] { return job->Transfer->TotalCount > 300000; }));
    const QString stateFile = folder + "video.flv.bkd.Status";
    bool removed = false, exited = false;
    HeldDisk::hold();
    {
        const ScopedFileOperations disk(HeldDisk::operations());
        job->Pause();
        ASSERT_TRUE(runUntil([&] { return HeldDisk::entered > 0; }));
        for (UserStep step : k.steps) {
            switch (step) {
            case UserStep::Resume:
                job->Resume();
                break;
            case UserStep::StartQueued:
                job->SetState(TJob::Waiting);
                job->Start();
                break;
            case UserStep::Remove:
                removed = true;
                job->Removing = true;
                job->Remove();
                break;
            case UserStep::Exit:
                exited = true;
                job->StopAndSaveInBackground();
                break;
            }
            QCoreApplication::processEvents();
            EXPECT_NE(job->State, TJob::Downloading); // nothing goes on before the save is done
        }
        HeldDisk::release();
        ASSERT_TRUE(runUntil([&] { return !job->Transfer->pauseEnding(); }));
        ASSERT_TRUE(job->WaitForFiles(QDeadlineTimer(60000)));
    }
    if (removed || exited) {
        ASSERT_TRUE(runUntil([&] { return !job->Transfer->busy(); }));
        QCoreApplication::processEvents();
        // (An exit does not stop a queued task's pause save: its state file is whole.)
        if (removed) {
            EXPECT_FALSE(QFileInfo::exists(stateFile));
        }
        EXPECT_NE(job->State, TJob::Downloading);
        EXPECT_FALSE(job->continuationPending());
        // A segment file left claims only data the partial file holds.
        IniDocument segments;
        if (QFileInfo::exists(folder + "video.flv.cfg")) {
            ASSERT_EQ(ReadTaskFile(folder + "video.flv.cfg", segments, "the segment file"),
                      TaskFileRead::Read);
            const QByteArray data = readAll(folder + "video.flv.bkd");
            for (const QString &section : segments.sections()) {
                const qint64 begin = segments.readInt64(section, "BeginSize", -1);
                const qint64 rec = segments.readInt64(section, "RecSize", -1);
                ASSERT_TRUE(begin >= 0 && rec >= 0 && begin + rec <= data.size()) << qPrintable(section);
                EXPECT_TRUE(data.mid(begin, rec) == generatedBytes(begin, rec)) << qPrintable(section);
            }
        }
        if (removed)
            EXPECT_EQ(receiver.ends, (QList<std::pair<qintptr, qintptr>>{{7, 1}}));
        else
            EXPECT_TRUE(receiver.ends.isEmpty());
        return;
    }
    ASSERT_TRUE(runToEnd(*job));
    EXPECT_EQ(job->State, TJob::Done) << qPrintable(job->Log.join('|'));
    EXPECT_EQ(job->Item.FileName, "video.flv");
    EXPECT_TRUE(readAll(folder + "video.flv.bkd") == generatedBytes(0, 3000000));
    EXPECT_FALSE(QFileInfo::exists(folder + "(1)video.flv.bkd"));
    ASSERT_TRUE(job->WaitForFiles(QDeadlineTimer(60000)));
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFileInfo::exists(stateFile));
    EXPECT_EQ(receiver.ends, (QList<std::pair<qintptr, qintptr>>{{7, 0}}));
}

INSTANTIATE_TEST_SUITE_P(
    Pause, JobStepsDuringPauseSave,
    ::testing::Values(StepsCase{"ResumeTwice", {UserStep::Resume, UserStep::Resume}},
                      StepsCase{"StartQueuedTwice", {UserStep::StartQueued, UserStep::StartQueued}},
                      StepsCase{"ResumeThenRemove", {UserStep::Resume, UserStep::Remove}},
                      StepsCase{"StartQueuedThenRemove", {UserStep::StartQueued, UserStep::Remove}},
                      StepsCase{"ResumeThenExit", {UserStep::Resume, UserStep::Exit}},
                      StepsCase{"StartQueuedThenExit", {UserStep::StartQueued, UserStep::Exit}},
                      StepsCase{"RemoveThenExit", {UserStep::Remove, UserStep::Exit}}),
    [](const ::testing::TestParamInfo<StepsCase> &i) { return std::string(i.param.name); });

// A segment or state file grown past any size this program writes (a huge or hostile file at the name)
// is not read whole: a state file fails the resume with its reason, a segment file is ignored, with a
// log line, and the document is fetched from its first byte.
struct OversizeCase
{
    const char *name;
    const char *suffix; // after "video.flv"
    bool pause;         // written by a pause (state file) rather than by a stop at exit (segment file)
};

class JobOversizedTaskFile : public JobFiles, public ::testing::WithParamInterface<OversizeCase>
{
};

TEST_P(JobOversizedTaskFile, IsRefusedWithItsReason)
{
    const OversizeCase &k = GetParam();
    auto job = makeJob(url("/gen/2000000/video.flv?rate=500000"), 2);
    job->Start();
    ASSERT_TRUE(runUntil([&] { return job->Transfer->TotalCount > 300000; }));
    if (k.pause) {
        job->Pause();
        ASSERT_TRUE(runUntil([&] { return !job->Transfer->busy(); }));
    } else {
        job->StopAndSave();
    }
    const QString file = folder + "video.flv" + k.suffix;
    ASSERT_FALSE(IniDocument::load(file).isEmpty());
    {
        // Still a valid file of its kind, with a comment that makes it too large.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("; " + QByteArray(MaxTaskFileBytes, 'x') + "\n");
    }
    const QString tooLarge = QString("is larger than %1 bytes").arg(MaxTaskFileBytes);
    if (k.pause) {
        job->Resume();
        EXPECT_EQ(job->State, TJob::Failed);
        ASSERT_GE(job->Log.size(), 3);
        const QString line = job->Log[job->Log.size() - 3];
        EXPECT_TRUE(line.startsWith("Unable to resume download. StateFileError: " + file +
                                    ": the state file " + tooLarge))
            << qPrintable(line);
        return;
    }
    job.reset();
    s_server->clearLog();
    auto again = makeJob(url("/gen/2000000/video.flv"), 2);
    again->SetState(TJob::Idle);
    again->Start();
    EXPECT_EQ(again->Log.filter(file + " ignored: the segment file " + tooLarge).size(), 1)
        << qPrintable(again->Log.join('|'));
    ASSERT_TRUE(runToEnd(*again));
    EXPECT_EQ(again->State, TJob::Done);
    EXPECT_TRUE(readAll(folder + "video.flv.bkd") == generatedBytes(0, 2000000));
    EXPECT_TRUE(loggedRanges(*s_server, "/gen/2000000").contains("bytes=0-200000"));
}

INSTANTIATE_TEST_SUITE_P(Files, JobOversizedTaskFile,
                         ::testing::Values(OversizeCase{"StateFile", ".bkd.Status", true},
                                           OversizeCase{"SegmentFile", ".cfg", false}),
                         [](const ::testing::TestParamInfo<OversizeCase> &i) {
                             return std::string(i.param.name);
                         });

// The name of the segment file flips, as fast as the system allows, between the task's own file and a
// link to a file outside the folder. What the task reads is what it checked: never the link's target.
TEST_F(JobFiles, ALinkSwappedInAtTheSegmentFileIsNeverRead)
{
    QTemporaryDir outside;
    const QString victim = outside.filePath("victim.cfg");
    writeAll(victim, "[Job0]\nIndex=0\nRecSize=7\nBeginSize=0\nEndSize=777\n");
    const QString own = folder + "video.flv.cfg";
    writeAll(own, "[Job0]\nIndex=0\nRecSize=1\nBeginSize=0\nEndSize=1000\n");
    const QString other = folder + "swap";
    ASSERT_TRUE(QFile::link(victim, other));
    auto job = makeJob(url("/gen/1000/video.flv"), 2);
    job->FullPath = folder + "video.flv";

    const QByteArray a = QFile::encodeName(own), b = QFile::encodeName(other);
    // Some file systems (overlay folders of containers) cannot exchange names.
    if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) != 0)
        GTEST_SKIP() << "no RENAME_EXCHANGE here: " << std::strerror(errno);
    ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE); // back again

    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
        while (!stop && !failed) {
            if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0)
                ++swaps;
            else if (errno != EINTR)
                failed = true;
        }
    });
    while (swaps == 0 && !failed)
        std::this_thread::yield();
    // Many thousand flips while the task reads: a check by name followed by a reading by name is
    // caught in between about once in a hundred reads here.
    int ownRead = 0, victimRead = 0;
    for (int i = 0; i < 200000 && swaps < 20000; ++i) {
        job->Transfer->Segments.clear();
        job->Log.clear();
        job->LoadSegments();
        if (!job->Transfer->Segments.isEmpty())
            ++(job->Transfer->Segments[0].EndSize == 777 ? victimRead : ownRead);
    }
    stop = true;
    swapper.join();
    ASSERT_FALSE(failed);
    ASSERT_GT(swaps, 0);
    EXPECT_EQ(victimRead, 0);
    EXPECT_GT(ownRead, 0);
}

} // namespace
