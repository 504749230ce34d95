#pragma once

#include "convertoptions.h"
#include "tavprobe.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class ConvertTask;

// Progress of a running task, raised on one of the task's threads (its worker, or the thread the
// worker hands its video to) under the converter's event lock, never by two at once.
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
    // No event fires once the destructor has begun (it waits for a handler that is running). Aborts
    // running tasks, wakes paused ones and waits for their threads at most ReleaseWaitMs; a thread
    // that has not ended by then is left to end on its own and closes its files itself. Then
    // closes the files of every other task and deletes outputs that are still empty.
    ~TCCAVConverter();
    TCCAVConverter(const TCCAVConverter &) = delete;
    TCCAVConverter &operator=(const TCCAVConverter &) = delete;

    // How long the destructor waits for running tasks: 10 x 100 ms.
    static constexpr int ReleaseWaitMs = 1000;

    // Whether the FFmpeg libraries (linked into the program; `folder` is not used) offer everything
    // the engine needs. On failure ErrorText names what is missing. The filter library is loaded
    // later, when a video stream is first set up (ConfigureOutput fails with its text if it cannot).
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

    int ProgressInterval() const;
    void SetProgressInterval(int ms);

    TProgressEvent OnProgress;
    TTerminateEvent OnTerminate;

private:
    // The tasks and their threads, shared with those threads, which may outlive the converter.
    struct Core;

    TAVProbe m_probe;
    std::shared_ptr<Core> m_core;
};
