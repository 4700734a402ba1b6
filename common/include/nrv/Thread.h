#pragma once
// Named worker thread of the base library. A subclass supplies run(); the
// body polls isCanceled() and returns when it says so.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "nrv/Lock.h"

namespace NRV {

class Thread {
public:
    // `joinable` false starts the thread detached (wait() then returns at once).
    Thread(const std::string& name, bool joinable);
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the body; false when it is already running or cannot be created.
    bool start();
    // Asks the body to finish (isCanceled becomes true) and wakes sleep().
    void stop();
    // Waits for the body to finish.
    void wait();
    // Sleeps up to the given time; returns early (false) when stopped.
    bool sleep(uint32_t milliseconds);
    bool isCanceled() const { return m_canceled.load(); }
    bool isRunning() const { return m_running.load(); }
    const std::string& getName() const { return m_name; }

protected:
    virtual void run() = 0;

private:
    void body();

    std::string m_name;
    bool m_joinable;
    std::thread m_thread;
    std::atomic<bool> m_canceled{false};
    std::atomic<bool> m_running{false};
    Lock m_sleepLock;
    Condition m_wakeUp{m_sleepLock};
};

}  // namespace NRV
