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
class TConJob
{
public:
    // Creates the converter; the job is Waiting, inactive and without a row.
    TConJob(QObject *mainWindow, int slot);
    // Releases the converter, which aborts a task still running and waits for it.
    ~TConJob();
    TConJob(const TConJob &) = delete;
    TConJob &operator=(const TConJob &) = delete;

    bool Active() const;
    TConJobState State() const;
    bool RemovedByUser() const;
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
    // failed; the front end shows it on its own thread without holding up the job.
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
    void setStateLocked(TConJobState state);

    mutable std::recursive_mutex m_lock; // state, flags and the row
    bool m_active = false;
    QObject *m_mainWindow;
    int m_slot;
    TConRow *m_row = nullptr;
    TConJobState m_state = TConJobState::Waiting;
    bool m_removedByUser = false;
    std::unique_ptr<TCCAVConverter> m_converter;
};

// Every conversion job of a run, indexed by slot (the job's identity in WM_CONVERTJOBEND). Slots are
// never reused during a run: a released job leaves an empty slot.
using TConvertJobs = std::vector<std::unique_ptr<TConJob>>;
