// The files a task keeps beside its data (segment file, state file) and the pause that writes them:
// what they claim must be on the disk, and what stands at their names is read only when it is a
// regular file of a sane size, through the descriptor that was checked.

#include "downloadtestutil.h"
#include "inifile.h"
#include "jobfixture.h"
#include "taskfiles.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

class JobFiles : public JobFixture
{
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

    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
        const QByteArray a = QFile::encodeName(own), b = QFile::encodeName(other);
        while (!stop)
            if (::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE) == 0)
                ++swaps;
    });
    while (swaps == 0)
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
    ASSERT_GT(swaps, 0);
    EXPECT_EQ(victimRead, 0);
    EXPECT_GT(ownRead, 0);
}

} // namespace
