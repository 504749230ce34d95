#pragma once

#include "conrow.h"
#include "convertoptions.h"
#include "tccavconverter.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

enum class TConJobState : uint8_t { Waiting, Converting, Paused, Done, Ended };

// One conversion: owns a converter holding the job's one task, drives it, writes its progress into
// the job's row and reports its end to `MainWindow` by posting WM_CONVERTJOBEND (wParam Slot,
// lParam 0 for a finished, not removed job, else 1).
//
// Threads: Start/Pause/Resume/Remove and the destructor run on the owner's thread; the progress and
// end handlers run on the converter's threads and write the row from there (see TConRow). The owner
// releases the job only after the end message has arrived, or at program end.
//
// What a front end receives at the end of a task, in this order, all from the thread that ended it:
//   1. the row's last changes: "100%" and the done picture, or deleteRow (TConRow);
//   2. when the task failed, OnWarning with the caption "Error" and the engine's text;
//   3. WM_CONVERTJOBEND, posted to MainWindow.
// A front end that forwards 1 and 2 to MainWindow's thread by queued invocation (or posted events)
// therefore handles them before the end message. The failure text also stays readable through
// FailureText() from any thread once the end message has arrived.
class TConJob
{
public:
    // Creates the converter; the job is Waiting, inactive and without a row.
    TConJob(QObject *mainWindow, int slot);
    // Releases the converter: a task still running is aborted and waited for at most about a
    // second (see ~TCCAVConverter); a partial output stays. At program end, abort every job first
    // (Converter().AbortTasks()) and release them afterwards, so that their waits overlap.
    ~TConJob();
    TConJob(const TConJob &) = delete;
    TConJob &operator=(const TConJob &) = delete;

    bool Active() const;
    TConJobState State() const;
    bool RemovedByUser() const;
    // The engine's text of a task that failed; empty for any other end and before the end.
    QString FailureText() const;
    int Slot() const { return m_slot; }
    QObject *MainWindow() const { return m_mainWindow; }
    TCCAVConverter &Converter() { return *m_converter; }

    // The row to write; not owned; must outlive the job or its deleteRow call. Sets its picture.
    void SetRow(TConRow *row);
    TConRow *Row() const;

    void SetState(TConJobState state);
    void Start();
    void Pause();
    void Resume();
    void Remove();

    // Called once, on the ending thread, with the warning box's caption and text when the task
    // failed, before the end message is posted (see the order above); the front end shows it on its
    // own thread without holding up the job. Assign before Start.
    std::function<void(const QString &caption, const QString &text)> OnWarning;

    // The state picture of a state; -1 for none.
    static int StateImage(TConJobState state);

    int TaskIndex = -1;
    TInputOptions Input;
    TOutputOptions Output;

private:
    void HandleProgress(int AIndex, int AFrameNumber, int AFPS, int64_t ACurrentDuration, float AQuality,
                        float ABitRate, int64_t ACurrentSize, int64_t ATotalOutputDuration);
    void HandleTerminate(int AIndex, bool AFinished, bool AException, const QString &AMessage);
    void ReportEnd();

    // Helpers called with m_lock held.
    void setStateLocked(TConJobState state);
    void writeProgressLocked(int fps, int64_t currentMs, int64_t size, int64_t totalMs);
    void endLocked(bool finished, const QString &failure);

    mutable std::mutex m_lock; // state, flags, the failure text and the row
    bool m_active = false;
    QObject *m_mainWindow;
    int m_slot;
    TConRow *m_row = nullptr;
    TConJobState m_state = TConJobState::Waiting;
    bool m_removedByUser = false;
    QString m_failureText;
    std::unique_ptr<TCCAVConverter> m_converter;
};

// Every conversion job of a run, indexed by slot (the job's identity in WM_CONVERTJOBEND). Slots are
// never reused during a run: a released job leaves an empty slot.
using TConvertJobs = std::vector<std::unique_ptr<TConJob>>;
