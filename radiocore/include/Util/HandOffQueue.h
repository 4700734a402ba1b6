#pragma once
// A first-in first-out hand-off from producers to long-lived consumer
// threads. A producer never waits: an item that finds the queue full (or
// closed) is refused and stays with the producer. Consumers wait for work.
// Closing the queue lets the consumers take what is left, then tells each
// of them to end.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

enum class HandOff { TAKEN, FULL, CLOSED };

template <typename Item>
class HandOffQueue {
public:
    explicit HandOffQueue(std::size_t capacity) : m_capacity(capacity) {}
    HandOffQueue(const HandOffQueue&) = delete;
    HandOffQueue& operator=(const HandOffQueue&) = delete;

    // Appends the item (TAKEN). A full or closed queue refuses it, and
    // leaves `item` untouched.
    HandOff put(Item& item) {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            if (m_closed) return HandOff::CLOSED;
            if (m_items.size() >= m_capacity) return HandOff::FULL;
            m_items.push_back(std::move(item));
        }
        m_available.notify_one();
        return HandOff::TAKEN;
    }

    // Moves the front item into `item`, waiting while the queue is empty and
    // open; false once it is closed and empty.
    bool take(Item& item) {
        std::unique_lock<std::mutex> guard(m_mutex);
        m_available.wait(guard, [this] { return m_closed || !m_items.empty(); });
        if (m_items.empty()) return false;
        item = std::move(m_items.front());
        m_items.pop_front();
        return true;
    }

    // No item is taken in from now on; waiting consumers wake up.
    void close() {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_closed = true;
        }
        m_available.notify_all();
    }

    // Takes items in again (a queue is reused after its consumers ended).
    void reopen() {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_closed = false;
    }

    std::size_t size() const {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_items.size();
    }

    std::size_t capacity() const { return m_capacity; }

private:
    const std::size_t m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable m_available;
    std::deque<Item> m_items;
    bool m_closed = false;
};
