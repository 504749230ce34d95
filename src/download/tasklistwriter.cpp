/*
 * Writes task list contents on one detached worker thread per writer, sharing a mutex-guarded
 * State with it. write() replaces `pending` and wakes the worker. The worker moves the content
 * out, sets `writing`, writes with the lock released, then counts the write, reports and signals
 * `idle`. waitForIdle() waits on `idle`. The destructor waits, then sets `stop`, and the worker
 * returns once nothing is pending.
 */
#include "tasklistwriter.h"

#include "tasklistfile.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

struct TaskListWriter::State
{
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    // One slot only: contents A, B and C handed over during one running write leave just C to be
    // written next.
    std::optional<QByteArray> pending;
    bool writing = false;
    bool stop = false;
    quint64 done = 0;
    ResultHandler onResult;
};

TaskListWriter::TaskListWriter(const QString &path, ResultHandler onResult)
    : m_path(path), m_state(std::make_shared<State>())
{
    m_state->onResult = std::move(onResult);
    // The thread shares the state, so a thread left behind at destruction never touches freed memory.
    std::thread([state = m_state, path] { run(state, path); }).detach();
}

TaskListWriter::~TaskListWriter()
{
    waitForIdle(2000);
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->stop = true;
    // Cleared under the lock, so the worker, which reports only while holding it, never calls the
    // handler after this.
    m_state->onResult = nullptr;
    m_state->wake.notify_all();
}

void TaskListWriter::write(const QByteArray &content)
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->pending = content;
    m_state->wake.notify_all();
}

bool TaskListWriter::waitForIdle(int ms)
{
    std::unique_lock<std::mutex> lock(m_state->mutex);
    return m_state->idle.wait_for(lock, std::chrono::milliseconds(ms),
                                  [this] { return !m_state->pending && !m_state->writing; });
}

quint64 TaskListWriter::writesDone() const
{
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->done;
}

void TaskListWriter::run(const std::shared_ptr<State> &s, const QString &path)
{
    std::unique_lock<std::mutex> lock(s->mutex);
    for (;;) {
        s->wake.wait(lock, [&] { return s->stop || s->pending.has_value(); });
        if (!s->pending)
            return; // stopped with nothing left to write
        const QByteArray content = std::move(*s->pending);
        s->pending.reset();
        s->writing = true;
        // The disk write runs unlocked, so write() and writesDone() do not wait for the disk
        // meanwhile.
        lock.unlock();
        QString error;
        const bool ok = TaskListFile::writeAtomically(path, content, &error);
        lock.lock();
        s->writing = false;
        ++s->done;
        // Called with the mutex held, so the handler must not call back into this writer.
        if (s->onResult)
            s->onResult(ok, error);
        s->idle.notify_all();
    }
}
