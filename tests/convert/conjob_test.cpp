// The conversion job: states, row cells, end messages, pause, resume and removal.
#include "convertoptions.h"
#include "media.h"
#include "messagerecorder.h"
#include "tconjob.h"
#include "windowmessage.h"

#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <sys/resource.h>

namespace {

// Records what the job writes into its row, from whichever thread.
class RecordingRow : public TConRow
{
public:
    // One entry per call the job makes on the row, stored in call order. Cell uses column and
    // text, Image uses image, and Delete uses neither; the unused fields are filled with 0 or a
    // null string.
    struct Op
    {
        enum Kind { Cell, Image, Delete } kind;
        int column;
        QString text;
        int image;
    };

    // The record is appended under the lock, and the counter is bumped after the lock is released.
    // Tests poll cellWrites without locking to learn that a first report has landed, and compare
    // two readings to show that a paused task wrote nothing.
    void setCellText(int column, const QString &text) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_ops.push_back({Op::Cell, column, text, 0});
        }
        ++cellWrites;
    }
    // Image changes are recorded but not counted in cellWrites, so a pause or resume that only
    // swaps the state image leaves the write count unchanged.
    void setStateImage(int image) override
    {
        std::lock_guard lock(m_mutex);
        m_ops.push_back({Op::Image, 0, QString(), image});
    }
    // The flag is set after the entry is recorded, which lets tests on another thread read
    // deletion through the atomic without taking the lock.
    void deleteRow() override
    {
        std::lock_guard lock(m_mutex);
        m_ops.push_back({Op::Delete, 0, QString(), 0});
        deleted = true;
    }
    // Returns a copy made under the lock, so a caller can walk it while the worker thread keeps
    // appending.
    std::vector<Op> ops() const
    {
        std::lock_guard lock(m_mutex);
        return m_ops;
    }
    // The last text written to `column`, or a null string.
    QString cell(int column) const
    {
        std::lock_guard lock(m_mutex);
        // Searching from the newest entry makes the latest write win: writing "50%" and then "66%"
        // to ColProgress gives "66%". A column never written gives a null string, which the tests
        // read as "no speed shown yet".
        for (auto it = m_ops.rbegin(); it != m_ops.rend(); ++it)
            if (it->kind == Op::Cell && it->column == column)
                return it->text;
        return QString();
    }
    int lastImage() const
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_ops.rbegin(); it != m_ops.rend(); ++it)
            if (it->kind == Op::Image)
                return it->image;
        // -100 stands for "no image set" and is kept apart from the image numbers the tests
        // compare against (2, 4, 5 and 6).
        return -100;
    }

    // Counts only setCellText calls and is read without the lock from the test thread.
    std::atomic<int> cellWrites{0};
    std::atomic<bool> deleted{false};

private:
    // Mutable so that the const readers cell, lastImage and ops can lock it.
    mutable std::mutex m_mutex;
    std::vector<Op> m_ops;
};

using EndCatcher = MessageRecorder<WindowMessage::WM_CONVERTJOBEND>;

// Sums the user and system processor time of the whole process, all threads included, so a worker
// thread that spins during a pause shows up. For example, 1 s 200000 µs of user time plus 0 s
// 300000 µs of system time gives 1.5.
double processCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The values are passed as format indexes to ConvertItems::defaults, so AVI is 5 and MP3 is 9.
enum Format { VCD, SVCD, DVD, GP3, IPOD, AVI, PSP, WMV, MP2, MP3, WAV, WMA };

// Members are destroyed in reverse order of declaration. So job is destroyed before the row and
// end catcher it holds pointers to, and before the warning list its OnWarning lambda writes.
class ConJobTest : public ::testing::Test
{
protected:
    // Sets the job up as the add-file flow does: probe, settings, task, row.
    void prepare(const QString &source, int format, int norm = 0)
    {
        // Each test gets its own folder named after the test, so outputs of earlier tests cannot
        // be mistaken for this one's.
        const QString dir = TestMedia::freshFolder(
            QStringLiteral("job_") +
            QLatin1String(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        input = TestMedia::copyInto(source, dir);
        // The job posts its end message to end and carries 3 as its wParam, which the first test
        // checks.
        job = std::make_unique<TConJob>(&end, 3);
        // OnWarning can run on the worker thread while the test thread reads warnings, hence the
        // mutex around the list.
        job->OnWarning = [this](const QString &caption, const QString &text) {
            std::lock_guard lock(warningMutex);
            warnings.push_back(caption + QLatin1Char('|') + text);
        };
        TCCAVConverter &conv = job->Converter();
        // The probe is opened only to feed the media name and format to the option builders. It is
        // then closed before the converter opens the same file as a task.
        ASSERT_TRUE(conv.Probe().OpenMedia(input, QString()));
        ConvertChoices c = ConvertItems::defaults(format);
        // Overrides the default norm with the text and index at position norm of
        // ConvertItems::norms(); the long-running tests pass 1 together with DVD.
        c.norm = {ConvertItems::norms().value(norm), norm};
        BuildOutputOptions(c, conv.Probe().MediaName(), job->Output);
        BuildInputOptions(c, conv.Probe().MediaName(), conv.Probe().MediaFormat(), job->Input);
        conv.Probe().CloseMedia();
        // The converter is fresh, so its first task must get index 0; -1 would mean OpenInput
        // failed, and ErrorText says why.
        job->TaskIndex = conv.OpenInput(job->Input.SourcePath, job->Input);
        ASSERT_EQ(job->TaskIndex, 0) << conv.ErrorText().toStdString();
        // ConfigureOutput creates the output file at set-up, which the removal test relies on when
        // it checks that the file exists before any start.
        ASSERT_TRUE(conv.ConfigureOutput(job->TaskIndex, job->Output.TargetPath, job->Output))
            << conv.ErrorText().toStdString();
        // SetRow comes last, and right after it the row already shows the waiting image 5 that the
        // first test checks.
        job->SetRow(&row);
    }
    bool waitEnd(int timeoutMs = 120000)
    {
        // The default of 120 s leaves room for slow runs, while the removal tests pass 20 s
        // because a removed job must end quickly.
        return TestMedia::waitFor([&] { return end.count > 0; }, timeoutMs);
    }

    EndCatcher end;
    RecordingRow row;
    std::unique_ptr<TConJob> job;
    QString input;
    std::mutex warningMutex;
    QStringList warnings;
};

TEST_F(ConJobTest, FinishedJobShowsFullProgressAndReportsSuccess)
{
    prepare(TestMedia::clip(), AVI);
    EXPECT_EQ(job->State(), TConJobState::Waiting);
    // Image 5 is shown while waiting and 4 once done; the pause test adds 2 for paused and 6 for
    // converting again.
    EXPECT_EQ(row.lastImage(), 5);
    EXPECT_FALSE(job->Active());
    job->Start();
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ(end.count, 1);
    // wParam is the id given to the constructor, and lParam 0 marks success, while failure and
    // removal carry 1.
    EXPECT_EQ(end.wParam, 3);
    EXPECT_EQ(end.lParam, 0);
    EXPECT_EQ(job->State(), TConJobState::Done);
    EXPECT_FALSE(job->Active());
    EXPECT_EQ(row.cell(TConRow::ColProgress), QStringLiteral("100%"));
    EXPECT_EQ(row.lastImage(), 4);
    EXPECT_FALSE(row.deleted);
    // The size cell must match the finished file exactly, so the last report comes after the
    // output is complete.
    EXPECT_EQ(row.cell(TConRow::ColFileSize).toLongLong(), QFileInfo(job->Output.TargetPath).size());
    // The clip lasts two seconds, and the current-time cell shows whole seconds.
    EXPECT_EQ(row.cell(TConRow::ColCurrentTime), QStringLiteral("2"));
    // A speed, once shown, is a positive whole number (none is shown during the first second).
    const QString fps = row.cell(TConRow::ColFPS);
    EXPECT_TRUE(fps.isNull() || fps.toInt() > 0) << fps.toStdString();
    EXPECT_TRUE(warnings.isEmpty());
    // Starting, pausing or resuming an ended job changes nothing.
    job->Start();
    job->Pause();
    job->Resume();
    EXPECT_EQ(job->State(), TConJobState::Done);
    // Delivers any posted event first, so that a second end message caused by the calls above
    // would be counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(end.count, 1);
}

// Drives the progress callback by hand, with no media, to check how each argument becomes a cell.
// The arguments are the task index, frames, speed, reached time in ms, two floats, output size in
// bytes and total length in ms.
TEST_F(ConJobTest, ProgressCellsFollowTheEventArguments)
{
    job = std::make_unique<TConJob>(&end, 0);
    job->SetRow(&row);
    TProgressEvent &progress = job->Converter().OnProgress;
    // 45000 of 90000 ms gives 50% and 45 s; the speed argument is 0, so ColFPS stays null.
    progress(0, 10, 0, 45000, 0, 0, 12345, 90000);
    EXPECT_EQ(row.cell(TConRow::ColProgress), QStringLiteral("50%"));
    EXPECT_EQ(row.cell(TConRow::ColCurrentTime), QStringLiteral("45"));
    EXPECT_EQ(row.cell(TConRow::ColFileSize), QStringLiteral("12345"));
    EXPECT_TRUE(row.cell(TConRow::ColFPS).isNull()) << "no speed during the first second";
    // 59999 / 90000 is 66.7%, shown truncated as 66%, and 59999 ms is shown as 59 s; the speed 31
    // is now shown.
    progress(0, 50, 31, 59999, 0, 0, 20000, 90000);
    EXPECT_EQ(row.cell(TConRow::ColProgress), QStringLiteral("66%"));
    EXPECT_EQ(row.cell(TConRow::ColFPS), QStringLiteral("31"));
    EXPECT_EQ(row.cell(TConRow::ColCurrentTime), QStringLiteral("59"));
    // Progress here is 70000 / 90000, that is 77%, which the next two reports must leave
    // unchanged.
    progress(0, 60, 0, 70000, 0, 0, 30000, 90000);
    EXPECT_EQ(row.cell(TConRow::ColFPS), QStringLiteral("31")) << "a zero speed keeps the last one";
    // Audio only: -1 frames and speed; an unknown or zero length leaves "Progress" alone.
    progress(0, -1, -1, 80000, 0, 0, 40000, -1);
    // With a total of -1 and then 0, no share is computed, so 77% stays. The time still moves to
    // 81 s, and the -1 speed keeps 31.
    progress(0, -1, -1, 81000, 0, 0, 41000, 0);
    EXPECT_EQ(row.cell(TConRow::ColProgress), QStringLiteral("77%"));
    EXPECT_EQ(row.cell(TConRow::ColCurrentTime), QStringLiteral("81"));
    EXPECT_EQ(row.cell(TConRow::ColFPS), QStringLiteral("31"));
    // Padded audio runs past the input's length; the share stops at 100.
    progress(0, -1, -1, 2021, 0, 0, 50000, 2000);
    EXPECT_EQ(row.cell(TConRow::ColProgress), QStringLiteral("100%"));
}

// Calls the terminate callback by hand: first a task's failure with its message, then the index -1
// call that ends the whole run.
TEST_F(ConJobTest, FailureDeletesTheRowAndWarns)
{
    job = std::make_unique<TConJob>(&end, 5);
    job->SetRow(&row);
    std::vector<QString> shown;
    job->OnWarning = [&](const QString &caption, const QString &text) {
        shown.push_back(caption + "|" + text);
    };
    // Index 0, not finished and raised as an exception, with the text that becomes the warning.
    job->Converter().OnTerminate(0, false, true, QStringLiteral("Audio encoding failed"));
    // Index -1 closes the run, and the end message is due only after it.
    job->Converter().OnTerminate(-1, true, false, QString());
    EXPECT_TRUE(row.deleted);
    EXPECT_EQ(job->State(), TConJobState::Ended);
    ASSERT_EQ(shown.size(), 1u);
    // The test's own lambda joins the caption "Error" and the task's message with "|".
    EXPECT_EQ(shown[0], QStringLiteral("Error|Audio encoding failed"));
    // The end message is awaited rather than checked at once, because it arrives as an event and
    // not inside the callback.
    ASSERT_TRUE(TestMedia::waitFor([&] { return end.count > 0; }, 5000));
    EXPECT_EQ(end.wParam, 5);
    // lParam 1 marks a failed end, against 0 for success.
    EXPECT_EQ(end.lParam, 1);
    EXPECT_EQ(end.count, 1);
}

// Receives, in order, the end message and the marker events a front end posts from OnWarning.
class ArrivalOrder : public QObject
{
public:
    // A custom type well above QEvent::User, distinct from the end message's type, so the two can
    // be told apart in arrivals.
    static constexpr int WarningMarker = QEvent::User + 500;
    std::vector<int> arrivals; // event types in arrival order

protected:
    // Every custom event posted to this object lands here, the job's end message included, in the
    // order the event loop delivers them.
    void customEvent(QEvent *event) override { arrivals.push_back(int(event->type())); }
};

TEST_F(ConJobTest, TaskFailingWhileRunningWarnsBeforeItsEnd)
{
    // A device that refuses every byte written makes the run itself fail.
    const QString device = QStringLiteral("/dev/full");
    if (!QFileInfo::exists(device))
        GTEST_SKIP() << "no /dev/full";
    ArrivalOrder order;
    // Takes order as the end receiver, so the end message and the warning markers share one queue.
    job = std::make_unique<TConJob>(&order, 4);
    // A window forwards the warning to its own thread as a posted event, as it does row changes.
    job->OnWarning = [&](const QString &caption, const QString &text) {
        {
            std::lock_guard lock(warningMutex);
            warnings.push_back(caption + QLatin1Char('|') + text);
        }
        // Posted from the thread that raises the warning. If the job posted its end before
        // warning, the end type would come first in arrivals.
        QCoreApplication::postEvent(&order, new QEvent(QEvent::Type(ArrivalOrder::WarningMarker)));
    };
    TCCAVConverter &conv = job->Converter();
    // Default input options and no probe; only the output's path and container are set below.
    job->TaskIndex = conv.OpenInput(TestMedia::clip(), TInputOptions());
    ASSERT_EQ(job->TaskIndex, 0) << conv.ErrorText().toStdString();
    job->Output.TargetPath = device;
    job->Output.ContainerName = QStringLiteral("avi");
    ASSERT_TRUE(conv.ConfigureOutput(0, device, job->Output)) << conv.ErrorText().toStdString();
    job->SetRow(&row);
    job->Start();
    // Waits for both the marker and the end message to arrive.
    ASSERT_TRUE(TestMedia::waitFor([&] { return order.arrivals.size() >= 2; }, 120000));
    EXPECT_EQ(order.arrivals,
              (std::vector<int>{ArrivalOrder::WarningMarker, int(WindowMessage::WM_CONVERTJOBEND)}));
    EXPECT_TRUE(row.deleted);
    EXPECT_EQ(job->State(), TConJobState::Ended);
    std::lock_guard lock(warningMutex);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith(QLatin1String("Error|"))) << warnings[0].toStdString();
    EXPECT_TRUE(warnings[0].contains(QLatin1String("No space left on device"))) << warnings[0].toStdString();
    // mid(6) drops the six characters "Error|", leaving the text the job keeps.
    EXPECT_EQ(job->FailureText(), warnings[0].mid(6)) << "the text stays with the job after its end";
    EXPECT_TRUE(QFileInfo::exists(device)) << "only regular files are ever deleted";
}

// A job that never got a task through OpenInput stays Waiting whatever it is told.
TEST_F(ConJobTest, StartWithoutTaskDoesNothing)
{
    job = std::make_unique<TConJob>(&end, 0);
    job->Start();
    EXPECT_EQ(job->State(), TConJobState::Waiting);
    job->Resume();
    EXPECT_EQ(job->State(), TConJobState::Waiting);
}

// Runs the converter directly, once with video (AVI) and once with audio only (MP3). It checks
// what each progress argument means against a real run.
TEST_F(ConJobTest, EngineReportsProgressWithItsMeaning)
{
    struct Report
    {
        int frames, fps;
        int64_t current, size, total;
        double sinceRun; // seconds from RunTasks to the report
    };
    for (int format : {AVI, MP3}) {
        SCOPED_TRACE(format);
        const QString dir = TestMedia::freshFolder(QStringLiteral("engine_progress"));
        const QString in = TestMedia::copyInto(TestMedia::clip(), dir);
        TCCAVConverter conv;
        conv.SetProgressInterval(10);
        // A requested interval of 10 ms reads back as 100, so reports come no more often than
        // every 100 ms.
        EXPECT_EQ(conv.ProgressInterval(), 100);
        std::mutex m;
        std::chrono::steady_clock::time_point runAt;
        std::vector<Report> reports;
        std::vector<int> ends;
        std::atomic<int> allEnded{0};
        conv.OnProgress = [&](int, int frames, int fps, int64_t current, float, float, int64_t size,
                              int64_t total) {
            std::lock_guard lock(m);
            // The time since runAt is read under the same mutex that guards the write to runAt
            // before RunTasks.
            const double since =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - runAt).count();
            reports.push_back({frames, fps, current, size, total, since});
        };
        conv.OnTerminate = [&](int index, bool finished, bool exception, const QString &message) {
            // A negative index marks the call that ends the whole run; per-task calls carry the
            // task's index.
            if (index < 0) {
                ++allEnded;
                return;
            }
            EXPECT_TRUE(finished);
            EXPECT_FALSE(exception);
            EXPECT_TRUE(message.isEmpty());
            std::lock_guard lock(m);
            ends.push_back(index);
        };
        TInputOptions inOpts;
        TOutputOptions outOpts;
        ConvertChoices c = ConvertItems::defaults(format);
        BuildInputOptions(c, in, QString(), inOpts);
        BuildOutputOptions(c, in, outOpts);
        ASSERT_EQ(conv.OpenInput(in, inOpts), 0);
        ASSERT_TRUE(conv.ConfigureOutput(0, outOpts.TargetPath, outOpts));
        {
            std::lock_guard lock(m);
            // Set under the lock before RunTasks, because the first report may come from the
            // worker at once.
            runAt = std::chrono::steady_clock::now();
        }
        conv.RunTasks(1);
        ASSERT_TRUE(TestMedia::waitFor([&] { return allEnded.load() > 0; }));
        std::lock_guard lock(m);
        EXPECT_EQ(ends, std::vector<int>{0});
        EXPECT_EQ(allEnded.load(), 1);
        ASSERT_FALSE(reports.empty());
        const Report &first = reports.front();
        const Report &last = reports.back();
        if (format == MP3) {
            // Audio-only runs report -1 for both frames and speed.
            EXPECT_EQ(first.frames, -1);
            EXPECT_EQ(first.fps, -1);
        } else {
            EXPECT_GE(first.frames, 1) << "no report before the first video frame";
            for (const Report &r : reports) {
                // Reports from the first second of the run must carry a speed of 0.
                if (r.sinceRun < 1.0) {
                    EXPECT_EQ(r.fps, 0) << "no speed during the first second";
                }
            }
            // The clip is 2 s at 25 frames per second, so all 50 frames are counted by the last
            // report.
            EXPECT_EQ(last.frames, 50);
        }
        // total is the input length in ms, about 2000 for the 2 s clip.
        EXPECT_NEAR(double(last.total), 2000.0, 60.0);
        EXPECT_GE(last.current, 1900);
        EXPECT_LE(last.current, 2150);
        // The last report comes after the file is complete, so its size equals the file on disk.
        EXPECT_EQ(last.size, QFileInfo(outOpts.TargetPath).size());
        // Reached time is in ms, so 10 means 0.01 s.
        for (const Report &r : reports)
            EXPECT_GE(r.current, 10) << "the reached time is at least 0.01 s";
    }
}

TEST_F(ConJobTest, PauseStopsTheWorkerAndResumeFinishesTheSameFile)
{
    // The long clip converted to DVD with norm 1 gives a run long enough to pause midway.
    prepare(TestMedia::longClip(), DVD, 1);
    job->Start();
    ASSERT_TRUE(TestMedia::waitFor([&] { return row.cellWrites.load() > 0; }));
    job->Pause();
    EXPECT_EQ(job->State(), TConJobState::Paused);
    // A paused job still counts as active; in these tests only Waiting and the ended states read
    // false.
    EXPECT_TRUE(job->Active());
    EXPECT_EQ(row.lastImage(), 2);
    QThread::msleep(300); // let a report that was under way land
    // The counters are read after the settling sleep, so only writes during the next 400 ms count
    // against the pause.
    const int writes = row.cellWrites.load();
    const qint64 size = QFileInfo(job->Output.TargetPath).size();
    const double cpuBefore = processCpuSeconds();
    QThread::msleep(400);
    const double cpuUsed = processCpuSeconds() - cpuBefore;
    EXPECT_EQ(row.cellWrites.load(), writes) << "a paused task reports nothing";
    EXPECT_EQ(QFileInfo(job->Output.TargetPath).size(), size) << "a paused task writes nothing";
    // A worker that polled instead of blocking would burn most of the 400 ms.
    EXPECT_LT(cpuUsed, 0.1) << "a paused task uses no processor time";
    EXPECT_EQ(end.count, 0);
    job->Start(); // changes nothing on a paused job
    EXPECT_EQ(job->State(), TConJobState::Paused);

    job->Resume();
    // Resume returns the job to Converting, not to Waiting.
    EXPECT_EQ(job->State(), TConJobState::Converting);
    EXPECT_EQ(row.lastImage(), 6);
    ASSERT_TRUE(waitEnd());
    EXPECT_EQ(end.lParam, 0);
    const QJsonObject format =
        TestMedia::probe(job->Output.TargetPath).value(QStringLiteral("format")).toObject();
    // The output lasts the long clip's 20 s, within 0.2 s, so the resumed task went on in the same
    // file rather than leaving a shortened one.
    EXPECT_NEAR(format.value(QStringLiteral("duration")).toString().toDouble(), 20.0, 0.2);
}

// Waits until the job's task is inside the second half of TestMedia::gapVideo(), where one input
// frame becomes thousands of output frames.
bool waitInsideGap(const RecordingRow &row)
{
    // The cell holds whole seconds, so 5 means that at least 5 s of output has been reached.
    return TestMedia::waitFor([&] { return row.cell(TConRow::ColCurrentTime).toInt() >= 5; });
}

// Removal of a job in each state: the row goes at once, the end carries 1, the output is deleted.
struct RemovalCase
{
    const char *name;
    // A function that yields the input file to copy; prepare calls it once per case.
    QString (*source)();
    // Whether the job is started before removal; in the listed cases, pause is set only for a
    // started job.
    bool start;
    bool pause;
    bool insideGap; // removed while the frame-rate filter fills the gap of TestMedia::gapVideo()
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const RemovalCase &c, std::ostream *os)
{
    *os << c.name;
}

class RemovalTest : public ConJobTest, public ::testing::WithParamInterface<RemovalCase>
{
};

TEST_P(RemovalTest, EndsTheJobAtOnceAndDeletesTheOutput)
{
    const RemovalCase &c = GetParam();
    prepare(c.source(), DVD, 1);
    const QString output = job->Output.TargetPath;
    // Set-up created the output, so even a removal while Waiting must delete an existing file.
    ASSERT_TRUE(QFileInfo::exists(output));
    if (c.start) {
        job->Start();
        // Waits for a first report, so the task is really running before the next step.
        ASSERT_TRUE(TestMedia::waitFor([&] { return row.cellWrites.load() > 0; }));
    }
    if (c.insideGap) {
        ASSERT_TRUE(waitInsideGap(row));
    }
    if (c.pause) {
        job->Pause();
        // Gives the pause a moment to take hold before the removal.
        QThread::msleep(50);
    }
    const auto removedAt = std::chrono::steady_clock::now();
    job->Remove();
    ASSERT_TRUE(waitEnd(20000));
    const auto took = std::chrono::steady_clock::now() - removedAt;
    // Removal must end within 1 s in every state, including while a gap is being filled.
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_EQ(end.lParam, 1);
    EXPECT_EQ(end.count, 1);
    EXPECT_TRUE(row.deleted);
    EXPECT_EQ(job->State(), TConJobState::Ended);
    EXPECT_FALSE(job->Active());
    // Besides lParam 1, which a failure also carries, the job keeps the fact that the user removed
    // it.
    EXPECT_TRUE(job->RemovedByUser());
    // The absence of the output is checked only after the job is destroyed.
    job.reset();
    EXPECT_FALSE(QFileInfo::exists(output));
    EXPECT_TRUE(warnings.isEmpty());
}

// Each case's name becomes the test's suffix through the last lambda.
INSTANTIATE_TEST_SUITE_P(
    States, RemovalTest,
    ::testing::Values(RemovalCase{"Waiting", &TestMedia::longClip, false, false, false},
                      RemovalCase{"Running", &TestMedia::longClip, true, false, false},
                      RemovalCase{"Paused", &TestMedia::longClip, true, true, false},
                      RemovalCase{"VideoOnlyFillingAGap", &TestMedia::gapVideo, true, false, true},
                      RemovalCase{"VideoOnlyPausedInAGap", &TestMedia::gapVideo, true, true, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ConJobTest, PausedVideoOnlyTaskFillingAGapRestsAndReports)
{
    prepare(TestMedia::gapVideo(), DVD, 1);
    job->Start();
    ASSERT_TRUE(waitInsideGap(row)) << "progress is reported while the gap is filled";
    job->Pause();
    QThread::msleep(300); // let a report that was under way land
    const int writes = row.cellWrites.load();
    const qint64 size = QFileInfo(job->Output.TargetPath).size();
    const double cpuBefore = processCpuSeconds();
    QThread::msleep(400);
    // Allows at most 0.1 s of processor time over a 400 ms wait.
    EXPECT_LT(processCpuSeconds() - cpuBefore, 0.1) << "a paused task uses no processor time";
    EXPECT_EQ(row.cellWrites.load(), writes) << "a paused task reports nothing";
    EXPECT_EQ(QFileInfo(job->Output.TargetPath).size(), size) << "a paused task writes nothing";
    job->Resume();
    // Read right after Resume; the wait passes only once a later second is reported.
    const int seconds = row.cell(TConRow::ColCurrentTime).toInt();
    EXPECT_TRUE(TestMedia::waitFor([&] { return row.cell(TConRow::ColCurrentTime).toInt() > seconds; }))
        << "a resumed task goes on";
    // Removing the job ends the rest of the long gap run instead of waiting for it.
    job->Remove();
    EXPECT_TRUE(waitEnd(20000));
}

struct ReleaseCase
{
    const char *name;
    QString (*source)();
    // Whether the release waits until the task is inside the gap.
    bool insideGap;
};

void PrintTo(const ReleaseCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReleaseTest : public ConJobTest, public ::testing::WithParamInterface<ReleaseCase>
{
};

// Program end: the job is released without the user's removal; the release is bounded and the
// partial output stays.
TEST_P(ReleaseTest, ReleasingARunningJobIsQuickAndKeepsItsPartialOutput)
{
    const ReleaseCase &c = GetParam();
    prepare(c.source(), DVD, 1);
    const QString output = job->Output.TargetPath;
    job->Start();
    ASSERT_TRUE(TestMedia::waitFor([&] { return row.cellWrites.load() > 0; }));
    if (c.insideGap) {
        ASSERT_TRUE(waitInsideGap(row));
    }
    const auto releasedAt = std::chrono::steady_clock::now();
    // Destroying the running job is the release, and it must return within
    // TCCAVConverter::ReleaseWaitMs.
    job.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - releasedAt,
              std::chrono::milliseconds(TCCAVConverter::ReleaseWaitMs));
    EXPECT_TRUE(QFileInfo::exists(output));
    // The partial output is kept with what was written so far, unlike after removal, which deletes
    // it.
    EXPECT_GT(QFileInfo(output).size(), 0);
    EXPECT_EQ(end.count, 0) << "a released job reports nothing";
}

INSTANTIATE_TEST_SUITE_P(Inputs, ReleaseTest,
                         ::testing::Values(ReleaseCase{"AudioAndVideo", &TestMedia::longClip, false},
                                           ReleaseCase{"VideoOnlyFillingAGap", &TestMedia::gapVideo, true}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(ConJobTest, ReleasingANeverStartedJobDeletesItsEmptyOutput)
{
    prepare(TestMedia::clip(), AVI);
    const QString output = job->Output.TargetPath;
    EXPECT_TRUE(QFileInfo::exists(output));
    // Set-up creates the output empty.
    EXPECT_EQ(QFileInfo(output).size(), 0);
    job.reset();
    // A job that never started leaves no empty file behind when released, unlike a running one,
    // whose partial output stays.
    EXPECT_FALSE(QFileInfo::exists(output));
}

} // namespace
