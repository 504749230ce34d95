#include "tccavconverter.h"

#include "converttask.h"

#include <QLoggingCategory>

#include <cstdarg>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/log.h>
}

namespace {

Q_LOGGING_CATEGORY(lcFfmpeg, "vireo.ffmpeg", QtWarningMsg)

// The libraries' own messages go to the program's log (category "vireo.ffmpeg", shown with
// QT_LOGGING_RULES="vireo.ffmpeg.info=true"); the engine reports failures in its own words.
void ffmpegLog(void *avcl, int level, const char *fmt, va_list vl)
{
    if (level > av_log_get_level())
        return;
    thread_local int printPrefix = 1;
    char line[1024];
    av_log_format_line2(avcl, level, fmt, vl, line, sizeof line, &printPrefix);
    const QByteArray text = QByteArray(line).trimmed();
    if (!text.isEmpty())
        qCInfo(lcFfmpeg, "%s", text.constData());
}

} // namespace

TCCAVConverter::TCCAVConverter() = default;

TCCAVConverter::~TCCAVConverter()
{
    {
        std::lock_guard events(m_eventLock);
        m_closing = true;
        OnProgress = nullptr;
        OnTerminate = nullptr;
    }
    {
        std::lock_guard lock(m_lock);
        for (auto &slot : m_slots)
            if (slot && slot->state == TaskState::Running)
                slot->task->requestAbort();
    }
    for (auto &slot : m_slots)
        if (slot && slot->thread.joinable())
            slot->thread.join();
    for (auto &t : m_shortLived)
        if (t.joinable())
            t.join();
    for (auto &slot : m_slots)
        if (slot)
            slot->task->closeFiles();
}

bool TCCAVConverter::LoadCodecLibraries(const QString &)
{
    static std::atomic<bool> loaded{false};
    if (loaded)
        return true;
    static const char *const filters[] = {"buffer", "abuffer", "buffersink", "abuffersink", "scale",
                                          "fps",    "setsar",  "aresample",  "aformat"};
    for (const char *name : filters) {
        if (!avfilter_get_by_name(name)) {
            std::lock_guard lock(m_lock);
            m_error = QStringLiteral("avfilter: the filter '%1' is missing").arg(QLatin1String(name));
            return false;
        }
    }
    if (!avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO) || !avcodec_find_encoder(AV_CODEC_ID_MP2)) {
        std::lock_guard lock(m_lock);
        m_error = QStringLiteral("avcodec: the MPEG encoders are missing");
        return false;
    }
    av_log_set_level(AV_LOG_WARNING);
    av_log_set_callback(&ffmpegLog);
    loaded = true;
    return true;
}

QString TCCAVConverter::ErrorText() const
{
    std::lock_guard lock(m_lock);
    return m_error;
}

int TCCAVConverter::OpenInput(const QString &path, const TInputOptions &options)
{
    auto task = std::make_unique<ConvertTask>();
    QString error;
    if (!task->openInput(path, options, error)) {
        std::lock_guard lock(m_lock);
        m_error = error;
        return -1;
    }
    std::lock_guard lock(m_lock);
    auto slot = std::make_unique<Slot>();
    slot->task = std::move(task);
    m_slots.push_back(std::move(slot));
    m_allEndedReported = false;
    return int(m_slots.size()) - 1;
}

bool TCCAVConverter::ConfigureOutput(int task, const QString &path, const TOutputOptions &options)
{
    ConvertTask *t = nullptr;
    {
        std::lock_guard lock(m_lock);
        if (task < 0 || task >= int(m_slots.size()) || !m_slots[task] ||
            m_slots[task]->state != TaskState::Idle) {
            m_error = QStringLiteral("Invalid task index %1").arg(task);
            return false;
        }
        t = m_slots[task]->task.get();
    }
    QString error;
    if (t->isConfigured())
        t->resetOutput();
    if (!t->configureOutput(path, options, error)) {
        t->resetOutput();
        std::lock_guard lock(m_lock);
        m_error = error;
        return false;
    }
    return true;
}

void TCCAVConverter::DropTask(int task)
{
    std::unique_ptr<Slot> dropped;
    {
        std::lock_guard lock(m_lock);
        if (task < 0 || task >= int(m_slots.size()) || !m_slots[task] ||
            m_slots[task]->state != TaskState::Idle)
            return;
        dropped = std::move(m_slots[task]);
    }
    dropped->task->closeFiles();
}

int TCCAVConverter::TaskTotal() const
{
    std::lock_guard lock(m_lock);
    int n = 0;
    for (const auto &slot : m_slots)
        n += slot ? 1 : 0;
    return n;
}

void TCCAVConverter::RunTasks(int count)
{
    std::lock_guard lock(m_lock);
    m_maxRunning = count < 1 ? 1 : count;
    startMoreLocked();
}

void TCCAVConverter::startMoreLocked()
{
    if (m_closing)
        return;
    int running = 0;
    for (const auto &slot : m_slots)
        running += slot && slot->state == TaskState::Running ? 1 : 0;
    for (int i = 0; i < int(m_slots.size()) && running < m_maxRunning; ++i) {
        Slot *slot = m_slots[i].get();
        if (!slot || slot->state != TaskState::Idle || !slot->task->isConfigured())
            continue;
        slot->state = TaskState::Running;
        if (slot->thread.joinable())
            slot->thread.join();
        slot->thread = std::thread(&TCCAVConverter::worker, this, i);
        ++running;
    }
}

void TCCAVConverter::worker(int index)
{
    ConvertTask *task = nullptr;
    {
        std::lock_guard lock(m_lock);
        task = m_slots[index]->task.get();
    }
    QString error;
    const auto progress = [this, index](int frames, int fps, int64_t currentMs, float quality, float bitRate,
                                        int64_t size, int64_t totalMs) {
        std::lock_guard events(m_eventLock);
        if (OnProgress)
            OnProgress(index, frames, fps, currentMs, quality, bitRate, size, totalMs);
    };
    const ConvertTask::Result result = task->run(error, progress, m_progressInterval);
    task->closeFiles();
    {
        std::lock_guard lock(m_lock);
        m_slots[index]->state = TaskState::Ended;
    }
    fireTerminate(index, result == ConvertTask::Result::Finished, result == ConvertTask::Result::Failed,
                  result == ConvertTask::Result::Failed ? error : QString());
    taskEnded();
}

void TCCAVConverter::fireTerminate(int index, bool finished, bool exception, const QString &message)
{
    std::lock_guard events(m_eventLock);
    if (OnTerminate)
        OnTerminate(index, finished, exception, message);
}

void TCCAVConverter::taskEnded()
{
    bool allEnded = true;
    {
        std::lock_guard lock(m_lock);
        for (const auto &slot : m_slots)
            allEnded = allEnded && (!slot || slot->state == TaskState::Ended);
        if (allEnded && !m_allEndedReported)
            m_allEndedReported = true;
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
    std::lock_guard lock(m_lock);
    for (auto &slot : m_slots)
        if (slot && slot->state == TaskState::Running)
            slot->task->setPaused(true);
}

void TCCAVConverter::ResumeTasks()
{
    std::lock_guard lock(m_lock);
    for (auto &slot : m_slots)
        if (slot && slot->state == TaskState::Running)
            slot->task->setPaused(false);
}

void TCCAVConverter::AbortTasks()
{
    std::lock_guard lock(m_lock);
    for (int i = 0; i < int(m_slots.size()); ++i) {
        Slot *slot = m_slots[i].get();
        if (!slot)
            continue;
        if (slot->state == TaskState::Running) {
            slot->task->requestAbort();
        } else if (slot->state == TaskState::Idle) {
            // Never started: it ends at once, reported from a short-lived thread like a worker would.
            slot->state = TaskState::Ended;
            m_shortLived.emplace_back([this, i] {
                fireTerminate(i, false, false, QString());
                taskEnded();
            });
        }
    }
}
