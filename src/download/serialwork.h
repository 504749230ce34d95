#pragma once

#include <QDeadlineTimer>

#include <functional>
#include <memory>

// One owner's file work (flushes of its partial file, writes and removals of its small files) run on
// the shared flush pool (PartialFile::syncPool()) one task after another, in the order they were
// posted, so that a later write never lands before an earlier one. No pool thread waits for another:
// the tasks of one owner run back to back on one pool thread while there are any.
//
// post() and wait() are called from the owner's thread. The queue outlives the owner while tasks
// remain; a task must not touch the owner unless the owner waits for it (wait()) before it goes.
class SerialWork
{
public:
    SerialWork();
    ~SerialWork();
    SerialWork(const SerialWork &) = delete;
    SerialWork &operator=(const SerialWork &) = delete;

    void post(std::function<void()> task);
    // Whether no task is queued or running.
    bool idle() const;
    // Waits until every task posted so far has run; false when `deadline` came first.
    bool wait(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever)) const;

private:
    struct Queue;
    static void drain(const std::shared_ptr<Queue> &queue);
    std::shared_ptr<Queue> m_queue;
};
