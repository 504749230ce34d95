/*
 * Runs conversion tasks on threads of their own, a set number at a time, and reports their
 * progress and ends to the owner's OnProgress and OnTerminate handlers. OpenInput adds a task as a
 * slot whose index is its number, ConfigureOutput gives an idle task its output, and RunTasks
 * starts configured tasks. Each worker runs its task, marks it ended and reports it, then starts
 * waiting tasks or reports the end of all with index -1. The state lives in a Core that each
 * thread also holds, so a thread still working when the converter goes keeps it alive.
 */
#include "tccavconverter.h"

#include "converttask.h"

#include <QLoggingCategory>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <mutex>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace {

Q_LOGGING_CATEGORY(lcFfmpeg, "vireo.ffmpeg", QtWarningMsg)

// The libraries' own messages go to the program's log (category "vireo.ffmpeg", shown with
// QT_LOGGING_RULES="vireo.ffmpeg.info=true"); the engine reports failures in its own words.
void ffmpegLog(void *avcl, int level, const char *fmt, va_list vl)
{
    // The level is the one LoadCodecLibraries sets, so quieter messages are dropped before any
    // formatting.
    if (level > av_log_get_level())
        return;
    // av_log_format_line2 keeps here whether the last line ended, which decides the context
    // prefix. It is per thread, so threads logging at once do not disturb each other.
    thread_local int printPrefix = 1;
    char line[1024];
    av_log_format_line2(avcl, level, fmt, vl, line, sizeof line, &printPrefix);
    const QByteArray text = QByteArray(line).trimmed();
    if (!text.isEmpty())
        qCInfo(lcFfmpeg, "%s", text.constData());
}

} // namespace

struct TCCAVConverter::Core : std::enable_shared_from_this<Core>
{
    // A slot only moves forward: Idle until started or aborted, Running while its worker runs,
    // Ended afterwards.
    enum class TaskState { Idle, Running, Ended };
    struct Slot
    {
        std::unique_ptr<ConvertTask> task;
        TaskState state = TaskState::Idle;
        std::thread thread;
        bool threadDone = false; // the thread has nothing left to do but return
    };

    void startMoreLocked();
    void worker(int index);
    void fireTerminate(int index, bool finished, bool exception, const QString &message);
    void taskEnded();

    std::mutex lock;                     // tasks, their states, the error text, the settings below
    std::condition_variable threadEnded; // a slot's or a short-lived thread's threadDone was set
    std::mutex eventLock;                // held while an event handler runs; guards `owner`
    TCCAVConverter *owner = nullptr;     // whose handlers to call; none once it is being released
    // A task's number is its index here. A dropped task leaves a null entry, so later numbers
    // never shift.
    std::vector<std::unique_ptr<Slot>> entries;
    std::vector<std::thread> shortLived;
    // Counts AbortTasks' reporting threads still at work; the destructor waits for it to reach 0.
    int shortLivedRunning = 0;
    QString error;
    int maxRunning = 1;
    std::atomic<int> progressInterval{500};
    // Keeps the end-of-all report (index -1) to one per batch; OpenInput clears it.
    bool allEndedReported = false;
    bool closing = false;
};

TCCAVConverter::TCCAVConverter() : m_core(std::make_shared<Core>())
{
    m_core->owner = this;
}

TCCAVConverter::~TCCAVConverter()
{
    const std::shared_ptr<Core> core = m_core;
    {
        // Taking eventLock waits for a running handler; after this, no handler of this object is
        // called.
        std::lock_guard events(core->eventLock);
        core->owner = nullptr;
    }
    std::unique_lock lock(core->lock);
    core->closing = true;
    // Running tasks are asked to stop. The wait lasts until every running slot's thread is done
    // and no short-lived thread runs, or until ReleaseWaitMs passes.
    for (auto &slot : core->entries)
        if (slot && slot->state == Core::TaskState::Running)
            slot->task->requestAbort();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ReleaseWaitMs);
    core->threadEnded.wait_until(lock, deadline, [&] {
        for (const auto &slot : core->entries)
            if (slot && slot->state == Core::TaskState::Running && !slot->threadDone)
                return false;
        return core->shortLivedRunning == 0;
    });
    // Joins run with the lock released, because a short-lived thread still at work after a
    // timed-out wait needs the lock for its last steps.
    std::vector<std::thread> toJoin;
    for (auto &slot : core->entries) {
        if (!slot || !slot->thread.joinable())
            continue;
        // A thread still at work keeps the core alive, and closes its task's files when it ends.
        if (slot->threadDone)
            toJoin.push_back(std::move(slot->thread));
        else
            slot->thread.detach();
    }
    for (auto &t : core->shortLived)
        toJoin.push_back(std::move(t));
    core->shortLived.clear();
    lock.unlock();
    for (auto &t : toJoin)
        t.join();
    lock.lock();
    // Closes files for every task except a running one whose thread is still at work; worker
    // closes that task's files itself.
    for (auto &slot : core->entries)
        if (slot && (slot->state != Core::TaskState::Running || slot->threadDone))
            slot->task->closeFiles();
}

// The path is not used. The call succeeds only when the MPEG-2 video and MP2 encoders exist. A
// failure leaves `loaded` false, so the next call checks again.
bool TCCAVConverter::LoadCodecLibraries(const QString &)
{
    static std::atomic<bool> loaded{false};
    if (loaded)
        return true;
    // The filter library is loaded (and checked) when the first video stream is set up: a conversion
    // to an audio format does without it (filterlibrary.h).
    if (!avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO) || !avcodec_find_encoder(AV_CODEC_ID_MP2)) {
        std::lock_guard lock(m_core->lock);
        m_core->error = QStringLiteral("avcodec: the MPEG encoders are missing");
        return false;
    }
    av_log_set_level(AV_LOG_WARNING);
    av_log_set_callback(&ffmpegLog);
    loaded = true;
    return true;
}

QString TCCAVConverter::ErrorText() const
{
    std::lock_guard lock(m_core->lock);
    return m_core->error;
}

int TCCAVConverter::ProgressInterval() const
{
    return m_core->progressInterval;
}

void TCCAVConverter::SetProgressInterval(int ms)
{
    // Values below 100 ms are raised to 100: 40 becomes 100, and 250 stays 250.
    m_core->progressInterval = ms < 100 ? 100 : ms;
}

int TCCAVConverter::OpenInput(const QString &path, const TInputOptions &options)
{
    auto task = std::make_unique<ConvertTask>();
    // The file the probe has open is taken over rather than opened and analysed a second time.
    std::shared_ptr<AVFormatContext> opened;
    // The file is taken over only when the probe has this same path and format open and the
    // options allow it. The probe hands its file to one task only; a second task gets null.
    if (m_probe.IsOpen() && m_probe.MediaName() == path && m_probe.MediaFormat() == options.SourceFormat &&
        ConvertTask::canTakeOverProbe(options))
        opened = m_probe.TakeOpenedFile();
    QString error;
    if (!task->openInput(path, options, error, std::move(opened))) {
        std::lock_guard lock(m_core->lock);
        m_core->error = error;
        return -1;
    }
    std::lock_guard lock(m_core->lock);
    auto slot = std::make_unique<Core::Slot>();
    slot->task = std::move(task);
    m_core->entries.push_back(std::move(slot));
    m_core->allEndedReported = false;
    return int(m_core->entries.size()) - 1;
}

bool TCCAVConverter::ConfigureOutput(int task, const QString &path, const TOutputOptions &options)
{
    ConvertTask *t = nullptr;
    {
        std::lock_guard lock(m_core->lock);
        // Only an idle task can be configured. An unknown, dropped, running or ended index fails
        // with ErrorText set.
        if (task < 0 || task >= int(m_core->entries.size()) || !m_core->entries[task] ||
            m_core->entries[task]->state != Core::TaskState::Idle) {
            m_core->error = QStringLiteral("Invalid task index %1").arg(task);
            return false;
        }
        t = m_core->entries[task]->task.get();
    }
    QString error;
    // A reconfiguration starts from a reset output. A failed one is reset too, so startMoreLocked
    // finds the task unconfigured and skips it.
    if (t->isConfigured())
        t->resetOutput();
    if (!t->configureOutput(path, options, error)) {
        t->resetOutput();
        std::lock_guard lock(m_core->lock);
        m_core->error = error;
        return false;
    }
    return true;
}

void TCCAVConverter::DropTask(int task)
{
    std::unique_ptr<Core::Slot> dropped;
    {
        std::lock_guard lock(m_core->lock);
        if (task < 0 || task >= int(m_core->entries.size()) || !m_core->entries[task] ||
            m_core->entries[task]->state != Core::TaskState::Idle)
            return;
        dropped = std::move(m_core->entries[task]);
    }
    dropped->task->closeFiles();
}

int TCCAVConverter::TaskTotal() const
{
    std::lock_guard lock(m_core->lock);
    int n = 0;
    for (const auto &slot : m_core->entries)
        n += slot ? 1 : 0;
    return n;
}

void TCCAVConverter::RunTasks(int count)
{
    std::lock_guard lock(m_core->lock);
    // A count below 1 is taken as 1. Further tasks start as running ones end (taskEnded).
    m_core->maxRunning = count < 1 ? 1 : count;
    m_core->startMoreLocked();
}

void TCCAVConverter::Core::startMoreLocked()
{
    if (closing)
        return;
    // Starts configured idle tasks in index order until maxRunning are running. With a maximum of
    // 2, one task running and three waiting, only the first waiting task starts.
    int running = 0;
    for (const auto &slot : entries)
        running += slot && slot->state == TaskState::Running ? 1 : 0;
    for (int i = 0; i < int(entries.size()) && running < maxRunning; ++i) {
        Slot *slot = entries[i].get();
        if (!slot || slot->state != TaskState::Idle || !slot->task->isConfigured())
            continue;
        slot->state = TaskState::Running;
        slot->thread = std::thread([core = shared_from_this(), i] { core->worker(i); });
        ++running;
    }
}

void TCCAVConverter::Core::worker(int index)
{
    ConvertTask *task = nullptr;
    {
        std::lock_guard guard(lock);
        // The pointer stays valid once the lock is released: DropTask takes only idle slots, and
        // this slot is running.
        task = entries[index]->task.get();
    }
    QString message;
    const auto progress = [this, index](int frames, int fps, int64_t currentMs, float quality, float bitRate,
                                        int64_t size, int64_t totalMs) {
        // Handlers run under eventLock and only while the owner exists, so the destructor cannot
        // return during one.
        std::lock_guard events(eventLock);
        if (owner && owner->OnProgress)
            owner->OnProgress(index, frames, fps, currentMs, quality, bitRate, size, totalMs);
    };
    const ConvertTask::Result result = task->run(message, progress, progressInterval);
    task->closeFiles();
    {
        std::lock_guard guard(lock);
        entries[index]->state = TaskState::Ended;
    }
    const bool failed = result == ConvertTask::Result::Failed;
    // Finished reports finished; Failed reports an exception with the message; any other result
    // reports neither.
    fireTerminate(index, result == ConvertTask::Result::Finished, failed, failed ? message : QString());
    taskEnded();
    std::lock_guard guard(lock);
    // This flag is set last, so the destructor also waits for the reports above, not only for the
    // run.
    entries[index]->threadDone = true;
    threadEnded.notify_all();
}

void TCCAVConverter::Core::fireTerminate(int index, bool finished, bool exception, const QString &message)
{
    std::lock_guard events(eventLock);
    if (owner && owner->OnTerminate)
        owner->OnTerminate(index, finished, exception, message);
}

// Reports the end of all tasks once, when every remaining slot has ended; otherwise it starts
// waiting tasks. With tasks 0 and 1 and a maximum of 1, the end of 0 starts 1, and the end of 1
// gives OnTerminate(-1, true, false).
void TCCAVConverter::Core::taskEnded()
{
    bool allEnded = true;
    {
        std::lock_guard guard(lock);
        for (const auto &slot : entries)
            allEnded = allEnded && (!slot || slot->state == TaskState::Ended);
        if (allEnded && !allEndedReported)
            allEndedReported = true;
        else
            allEnded = false;
        if (!allEnded)
            startMoreLocked();
    }
    if (allEnded)
        fireTerminate(-1, true, false, QString());
}

void TCCAVConverter::PauseTasks()
{
    std::lock_guard lock(m_core->lock);
    for (auto &slot : m_core->entries)
        if (slot && slot->state == Core::TaskState::Running)
            slot->task->setPaused(true);
}

void TCCAVConverter::ResumeTasks()
{
    std::lock_guard lock(m_core->lock);
    for (auto &slot : m_core->entries)
        if (slot && slot->state == Core::TaskState::Running)
            slot->task->setPaused(false);
}

void TCCAVConverter::AbortTasks()
{
    std::lock_guard lock(m_core->lock);
    for (int i = 0; i < int(m_core->entries.size()); ++i) {
        Core::Slot *slot = m_core->entries[i].get();
        if (!slot)
            continue;
        // Running tasks end through their worker, which reports them; ended tasks are left alone.
        if (slot->state == Core::TaskState::Running) {
            slot->task->requestAbort();
        } else if (slot->state == Core::TaskState::Idle) {
            // Never started: it ends at once, reported from a short-lived thread like a worker would.
            slot->state = Core::TaskState::Ended;
            ++m_core->shortLivedRunning;
            // The report is made off this thread because `lock` is held here, and taskEnded takes
            // it again.
            m_core->shortLived.emplace_back([core = m_core, i] {
                core->fireTerminate(i, false, false, QString());
                core->taskEnded();
                std::lock_guard guard(core->lock);
                --core->shortLivedRunning;
                core->threadEnded.notify_all();
            });
        }
    }
}
