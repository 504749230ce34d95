#pragma once

#include "convertoptions.h"
#include "tavprobe.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class ConvertTask;

// Progress of a running task, raised on its worker thread under the converter's event lock.
// AIndex: task index; AFrameNumber: video frames encoded (-1 without video output); AFPS: frames
// per second since the start, paused time left out (0 during the first second, -1 without video);
// ACurrentDuration: output time reached in ms; AQuality, ABitRate (kbit/s): informative;
// ACurrentSize: bytes written so far; ATotalOutputDuration: the input's duration in ms, -1 unknown.
using TProgressEvent =
    std::function<void(int AIndex, int AFrameNumber, int AFPS, int64_t ACurrentDuration, float AQuality,
                       float ABitRate, int64_t ACurrentSize, int64_t ATotalOutputDuration)>;
// End of a task (once per task), then once more with AIndex -1 when every task has ended. Raised on
// the thread that ended the task, under the converter's event lock. AFinished: ran to the end of
// its input; AException: failed, AMessage says why.
using TTerminateEvent =
    std::function<void(int AIndex, bool AFinished, bool AException, const QString &AMessage)>;

// The conversion engine: holds conversion tasks and runs each on a worker thread of its own (which
// hands a task's video to a second thread, so that audio and video work overlap). Set-up calls
// (OpenInput, ConfigureOutput, DropTask) belong to the owner's thread; the control calls (RunTasks,
// PauseTasks, ResumeTasks, AbortTasks) may come from any thread, event handlers included. The
// converter must not be destroyed from inside its own event handler. Assign OnProgress/OnTerminate
// before RunTasks.
class TCCAVConverter
{
public:
    TCCAVConverter();
    // Aborts running tasks, wakes paused ones and waits for their threads; no event fires after the
    // destructor has begun. Then closes every task's files and deletes outputs that are still empty.
    ~TCCAVConverter();
    TCCAVConverter(const TCCAVConverter &) = delete;
    TCCAVConverter &operator=(const TCCAVConverter &) = delete;

    // Whether the FFmpeg libraries (linked into the program; `folder` is not used) offer everything
    // the engine needs. On failure ErrorText names what is missing.
    bool LoadCodecLibraries(const QString &folder = QString());
    QString ErrorText() const;
    TAVProbe &Probe() { return m_probe; }

    // A new task on `path` with `options` applied; its index, or -1 with ErrorText.
    int OpenInput(const QString &path, const TInputOptions &options);
    // Sets up the output of `task` and creates the file at `path`; false with ErrorText.
    bool ConfigureOutput(int task, const QString &path, const TOutputOptions &options);
    // Discards a task that has not run (closing its files; an empty output is deleted).
    void DropTask(int task);
    int TaskTotal() const;

    void RunTasks(int count);
    void PauseTasks();
    void ResumeTasks();
    void AbortTasks();

    int ProgressInterval() const { return m_progressInterval; }
    void SetProgressInterval(int ms) { m_progressInterval = ms < 100 ? 100 : ms; }

    TProgressEvent OnProgress;
    TTerminateEvent OnTerminate;

private:
    enum class TaskState { Idle, Running, Ended };
    struct Slot
    {
        std::unique_ptr<ConvertTask> task;
        TaskState state = TaskState::Idle;
        std::thread thread;
    };

    void startMoreLocked();
    void worker(int index);
    void fireTerminate(int index, bool finished, bool exception, const QString &message);
    void taskEnded();

    TAVProbe m_probe;
    mutable std::mutex m_lock;        // tasks, their states, the error text
    std::recursive_mutex m_eventLock; // held while an event handler runs
    std::vector<std::unique_ptr<Slot>> m_slots;
    std::vector<std::thread> m_shortLived;
    QString m_error;
    int m_maxRunning = 1;
    int m_progressInterval = 500;
    bool m_allEndedReported = false;
    bool m_closing = false;
};
