#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

// A hand-off between one producing and one consuming thread that holds at most `capacity` items.
// The producer blocks while the queue is full, the consumer while it is empty. The two threads take
// turns in batches rather than at every item: a held-back producer is woken once the consumer has
// emptied the queue down to half, and a consumer that emptied the queue is woken once half of it
// has filled again (or the producer has finished). cancel() (an abort or a failure elsewhere) wakes
// both sides for good. Items are movable owners (unique_ptr), so whatever is left when the queue
// goes is freed.
template <typename T> class BoundedQueue
{
public:
    explicit BoundedQueue(size_t capacity) : m_capacity(capacity < 2 ? 2 : capacity), m_batch(m_capacity / 2)
    {}
    BoundedQueue(const BoundedQueue &) = delete;
    BoundedQueue &operator=(const BoundedQueue &) = delete;

    // Waits for room and appends `item`; false (the item freed) once the queue is cancelled.
    bool push(T item)
    {
        std::unique_lock lock(m_mutex);
        m_notFull.wait(lock, [this] { return m_items.size() < m_capacity || m_cancelled; });
        if (m_cancelled)
            return false;
        m_items.push_back(std::move(item));
        // A waiting consumer emptied the queue and waits for a batch.
        if (m_items.size() == m_batch)
            m_notEmpty.notify_one();
        return true;
    }

    // Waits for the next item; nothing once the producer has finished and the queue is empty, or
    // once the queue is cancelled. `finished` tells the two apart.
    std::optional<T> pop(bool *finished = nullptr)
    {
        std::unique_lock lock(m_mutex);
        if (m_items.empty())
            m_notEmpty.wait(lock, [this] { return m_items.size() >= m_batch || m_finished || m_cancelled; });
        if (finished)
            *finished = !m_cancelled && m_items.empty();
        if (m_cancelled || m_items.empty())
            return std::nullopt;
        T item = std::move(m_items.front());
        m_items.pop_front();
        if (m_items.size() == m_capacity / 2)
            m_notFull.notify_one();
        return item;
    }

    // The producer has appended its last item.
    void finish()
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        m_notEmpty.notify_all();
    }

    // Ends the hand-off: push and pop return at once from now on; held items are freed.
    void cancel()
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        m_items.clear();
        m_notFull.notify_all();
        m_notEmpty.notify_all();
    }

private:
    const size_t m_capacity;
    const size_t m_batch; // items a consumer that emptied the queue waits for
    std::mutex m_mutex;
    std::condition_variable m_notFull;
    std::condition_variable m_notEmpty;
    std::deque<T> m_items;
    bool m_finished = false;
    bool m_cancelled = false;
};
