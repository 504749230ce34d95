/*
 * Drives one conversion: a converter holding a single task, whose progress is written into the
 * job's row and whose end becomes a row change, an optional warning and a posted end message. One
 * mutex guards state, flags, row and failure text; every public call and both handlers take it,
 * and the *Locked helpers expect it held. Start, Pause, Resume and Remove act only from matching
 * states and forward to the converter. The handlers run on the converter's threads.
 */
#include "tconjob.h"

#include "windowmessage.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

TConJob::TConJob(QObject *mainWindow, int slot)
    : m_mainWindow(mainWindow), m_slot(slot), m_converter(std::make_unique<TCCAVConverter>())
{
    m_converter->OnProgress = [this](int index, int frames, int fps, int64_t current, float quality,
                                     float bitRate, int64_t size, int64_t total) {
        HandleProgress(index, frames, fps, current, quality, bitRate, size, total);
    };
    m_converter->OnTerminate = [this](int index, bool finished, bool exception, const QString &message) {
        HandleTerminate(index, finished, exception, message);
    };
}

TConJob::~TConJob()
{
    {
        // The lock is dropped before the converter goes: its destructor waits for a running
        // handler, and that handler takes this lock.
        std::lock_guard lock(m_lock);
        m_active = false;
    }
    m_converter.reset();
}

// Ended has no picture: -1, and every caller skips setStateImage for Ended.
int TConJob::StateImage(TConJobState state)
{
    switch (state) {
    case TConJobState::Waiting:
        return 5;
    case TConJobState::Converting:
        return 6;
    case TConJobState::Paused:
        return 2;
    case TConJobState::Done:
        return 4;
    case TConJobState::Ended:
        break;
    }
    return -1;
}

bool TConJob::Active() const
{
    std::lock_guard lock(m_lock);
    return m_active;
}

TConJobState TConJob::State() const
{
    std::lock_guard lock(m_lock);
    return m_state;
}

bool TConJob::RemovedByUser() const
{
    std::lock_guard lock(m_lock);
    return m_removedByUser;
}

QString TConJob::FailureText() const
{
    std::lock_guard lock(m_lock);
    return m_failureText;
}

void TConJob::SetRow(TConRow *row)
{
    std::lock_guard lock(m_lock);
    m_row = row;
    if (m_row && m_state != TConJobState::Ended)
        m_row->setStateImage(StateImage(m_state));
}

TConRow *TConJob::Row() const
{
    std::lock_guard lock(m_lock);
    return m_row;
}

void TConJob::setStateLocked(TConJobState state)
{
    m_state = state;
    if (m_row && state != TConJobState::Ended)
        m_row->setStateImage(StateImage(state));
    // Only Converting and Paused count as active; Waiting, Done and Ended do not.
    m_active = state == TConJobState::Converting || state == TConJobState::Paused;
}

void TConJob::SetState(TConJobState state)
{
    std::lock_guard lock(m_lock);
    setStateLocked(state);
}

void TConJob::Start()
{
    std::lock_guard lock(m_lock);
    // Only a waiting job starts; a converting, paused or ended one is left as it is.
    if (m_state != TConJobState::Waiting || m_converter->TaskTotal() == 0)
        return;
    // Marked first, so that a task ending at once is not marked Converting after its end.
    setStateLocked(TConJobState::Converting);
    m_converter->RunTasks(1);
}

void TConJob::Pause()
{
    std::lock_guard lock(m_lock);
    if (m_state != TConJobState::Converting || m_converter->TaskTotal() == 0)
        return;
    setStateLocked(TConJobState::Paused);
    m_converter->PauseTasks();
}

void TConJob::Resume()
{
    std::lock_guard lock(m_lock);
    if (m_state != TConJobState::Paused)
        return;
    setStateLocked(TConJobState::Converting);
    m_converter->ResumeTasks();
}

void TConJob::Remove()
{
    std::lock_guard lock(m_lock);
    m_removedByUser = true;
    // The end arrives later through HandleTerminate, which deletes the output because
    // m_removedByUser is set. With no task nothing is aborted.
    if (m_converter->TaskTotal() > 0)
        m_converter->AbortTasks();
}

void TConJob::writeProgressLocked(int fps, int64_t currentMs, int64_t size, int64_t totalMs)
{
    // An unknown length (-1) would give a negative share; the cell then stays empty. An output
    // whose last audio frame is padded runs a little past the input: the share stops at 100.
    if (totalMs > 0)
        m_row->setCellText(TConRow::ColProgress,
                           QString::number(std::min<int64_t>(currentMs * 100 / totalMs, 100)) +
                               QLatin1Char('%'));
    // fps is 0 in the first second and -1 without video; the cell then keeps its last value.
    if (fps > 0)
        m_row->setCellText(TConRow::ColFPS, QString::number(fps));
    // Whole seconds: 45999 ms shows 45.
    m_row->setCellText(TConRow::ColCurrentTime, QString::number(currentMs / 1000));
    m_row->setCellText(TConRow::ColFileSize, QString::number(size));
}

void TConJob::HandleProgress(int, int, int AFPS, int64_t ACurrentDuration, float, float, int64_t ACurrentSize,
                             int64_t ATotalOutputDuration)
{
    std::lock_guard lock(m_lock);
    // After a failed or aborted end the row is gone (m_row null) and the state is Ended, so late
    // progress is dropped.
    if (m_row && m_state != TConJobState::Ended)
        writeProgressLocked(AFPS, ACurrentDuration, ACurrentSize, ATotalOutputDuration);
}

void TConJob::endLocked(bool finished, const QString &failure)
{
    if (finished) {
        if (m_row)
            m_row->setCellText(TConRow::ColProgress, QStringLiteral("100%"));
        setStateLocked(TConJobState::Done);
    } else {
        // Not finished: failed or aborted. The row is deleted and forgotten, so later progress and
        // SetRow's picture skip it.
        if (m_row) {
            m_row->deleteRow();
            m_row = nullptr;
        }
        if (m_removedByUser && QFileInfo(Output.TargetPath).isFile())
            QFile::remove(Output.TargetPath);
        // Set directly rather than through setStateLocked, which would only skip the picture for
        // Ended anyway.
        m_state = TConJobState::Ended;
        m_active = false;
    }
    // Empty unless the task raised an exception, as HandleTerminate passes.
    m_failureText = failure;
}

void TConJob::HandleTerminate(int AIndex, bool AFinished, bool AException, const QString &AMessage)
{
    // -1 is the converter's all-ended call; with one task per job its end was already handled.
    if (AIndex < 0)
        return;
    {
        std::lock_guard lock(m_lock);
        endLocked(AFinished, AException ? AMessage : QString());
    }
    // The warning goes out before the end message, without the lock: its handler may ask the job.
    if (AException && OnWarning)
        OnWarning(QStringLiteral("Error"), AMessage);
    ReportEnd();
}

void TConJob::ReportEnd()
{
    std::lock_guard lock(m_lock);
    m_active = false;
    // Example: a task that ran to its end but was removed by the user posts lParam 1.
    const bool success = m_state == TConJobState::Done && !m_removedByUser;
    if (m_mainWindow)
        postWindowMessage(m_mainWindow, WindowMessage::WM_CONVERTJOBEND, m_slot, success ? 0 : 1);
}
