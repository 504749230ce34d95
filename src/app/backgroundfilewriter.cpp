/*
 * A worker thread, started by the first write(), takes the newest pending content under m_mutex,
 * saves it with the lock released so write() can queue newer content meanwhile, then records the
 * result and wakes flush() once nothing is pending or busy.
 */
#include "backgroundfilewriter.h"

BackgroundFileWriter::BackgroundFileWriter(QString path, SaveFunction save, QObject *parent)
    : QObject(parent), m_path(std::move(path)), m_save(std::move(save))
{}

BackgroundFileWriter::~BackgroundFileWriter()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock so the worker cannot test its wait predicate and then miss this
        // wakeup.
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void BackgroundFileWriter::write(const QByteArray &content)
{
    {
        std::lock_guard lock(m_mutex);
        m_pending = content;
    }
    if (!m_thread.joinable())
        m_thread = std::thread(&BackgroundFileWriter::run, this);
    m_wake.notify_one();
}

bool BackgroundFileWriter::flush(QString *error)
{
    std::unique_lock lock(m_mutex);
    // m_busy covers the gap after run() has taken m_pending but before the result is recorded;
    // without it flush() could return the previous save's result.
    m_idle.wait(lock, [this] { return !m_pending && !m_busy; });
    if (error)
        *error = m_lastError;
    return m_lastOk;
}

void BackgroundFileWriter::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Whatever is queued is stored before the writer stops.
        m_wake.wait(lock, [this] { return m_pending || m_stop; });
        if (!m_pending)
            return;
        const QByteArray content = std::move(*m_pending);
        m_pending.reset();
        m_busy = true;
        lock.unlock();
        QString error;
        const bool ok = m_save(m_path, content, &error);
        lock.lock();
        m_busy = false;
        m_lastOk = ok;
        m_lastError = error;
        // Emitted from this thread: the owner's connections receive it queued, in order.
        emit finished(ok, error);
        if (!m_pending)
            m_idle.notify_all();
    }
}
