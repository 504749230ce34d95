/*
 * Runs posted callables one at a time on the shared flush pool. post() appends under the queue's
 * mutex and starts a pool job only when none is draining. drain() pops and runs tasks until the
 * queue is empty, then clears `running` and wakes waiters. idle() and wait() read that same flag.
 */
#include "serialwork.h"

#include "partialfile.h"

#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

struct SerialWork::Queue
{
    mutable std::mutex mutex;
    mutable std::condition_variable idle;
    std::deque<std::function<void()>> tasks;
    bool running = false;
};

SerialWork::SerialWork() : m_queue(std::make_shared<Queue>()) {}

SerialWork::~SerialWork() = default;

void SerialWork::post(std::function<void()> task)
{
    {
        const std::lock_guard<std::mutex> lock(m_queue->mutex);
        m_queue->tasks.push_back(std::move(task));
        if (m_queue->running)
            return; // the running drain takes it
        // Set before the pool job starts, so a post() made before drain() begins only queues its
        // task and never starts a second drain.
        m_queue->running = true;
    }
    PartialFile::syncPool().start([queue = m_queue] { drain(queue); });
}

void SerialWork::drain(const std::shared_ptr<Queue> &queue)
{
    for (;;) {
        std::function<void()> task;
        {
            const std::lock_guard<std::mutex> lock(queue->mutex);
            if (queue->tasks.empty()) {
                // Cleared under the lock that post() checks, so a task pushed after the last pop
                // either finds `running` true here or starts a new drain: none is stranded.
                queue->running = false;
                queue->idle.notify_all();
                return;
            }
            task = std::move(queue->tasks.front());
            queue->tasks.pop_front();
        }
        // Run outside the lock, so a task may post() to the same queue without deadlock, and its
        // new task runs in this same loop.
        task();
    }
}

bool SerialWork::idle() const
{
    const std::lock_guard<std::mutex> lock(m_queue->mutex);
    return !m_queue->running;
}

bool SerialWork::wait(QDeadlineTimer deadline) const
{
    std::unique_lock<std::mutex> lock(m_queue->mutex);
    const auto done = [this] { return !m_queue->running; };
    if (deadline.isForever()) {
        m_queue->idle.wait(lock, done);
        return true;
    }
    // A deadline already past gives zero milliseconds, so the predicate is checked once and the
    // call returns at once.
    return m_queue->idle.wait_for(lock, std::chrono::milliseconds(qMax<qint64>(0, deadline.remainingTime())),
                                  done);
}
