#pragma once
// Re-entrant lock and condition of the base library.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace NRV {

class Condition;

// A re-entrant lock: the holder may take it again and must release it as many
// times as it took it.
class Lock {
public:
    Lock() = default;
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }
    bool tryLock() { return m_mutex.try_lock(); }

    // A condition tied to this lock; the caller owns it.
    Condition* createCondition();

    std::recursive_mutex& native() { return m_mutex; }

private:
    std::recursive_mutex m_mutex;
};

// Waits on a condition of a Lock. The waiter must hold the lock exactly once.
class Condition {
public:
    explicit Condition(Lock& lock) : m_lock(lock) {}
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    // Waits until signalled or until the time is up; true when signalled.
    // Spurious wake-ups are absorbed; a signal sent while nobody waits is kept
    // for the next waiter.
    bool wait(uint32_t milliseconds);
    void signal();
    void broadcast();

private:
    Lock& m_lock;
    std::condition_variable_any m_condition;
    uint64_t m_pending = 0;
};

// Holds a Lock for one scope.
class LockGuard {
public:
    explicit LockGuard(Lock& lock) : m_lock(lock) { m_lock.lock(); }
    ~LockGuard() { m_lock.unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    Lock& m_lock;
};

}  // namespace NRV
