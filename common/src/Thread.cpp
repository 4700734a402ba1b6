/*
 * Runs run() on a thread of its own: start launches body, which names the thread, calls run and
 * clears m_running when run returns or throws. stop sets m_canceled and wakes any sleep at once,
 * so sleep returns false and run can end; the destructor stops the thread and joins it when it is
 * joinable.
 */
#include "nrv/Thread.h"

#include <pthread.h>

#include "nrv/Logger.h"
#include "nrv/System.h"

namespace NRV {

Thread::Thread(const std::string& name, bool joinable) : m_name(name), m_joinable(joinable) {}

Thread::~Thread() {
    stop();
    if (m_thread.joinable()) m_thread.join();
}

bool Thread::start() {
    // A thread that is still running or not yet joined cannot start again; a detached one can,
    // once body has cleared m_running.
    if (m_running.load() || m_thread.joinable()) return false;
    m_canceled = false;
    m_running = true;
    try {
        m_thread = std::thread(&Thread::body, this);
    } catch (const std::exception& e) {
        m_running = false;
        NRV_LOG_ERROR("[THREAD] Cannot start thread [%s]: %s", m_name.c_str(), e.what());
        return false;
    }
    if (!m_joinable) m_thread.detach();
    return true;
}

void Thread::body() {
    ::pthread_setname_np(::pthread_self(), m_name.substr(0, 15).c_str());
    try {
        run();
    } catch (const std::exception& e) {
        NRV_LOG_ERROR("[THREAD] Thread [%s] ended by exception: %s", m_name.c_str(), e.what());
    }
    m_running = false;
}

void Thread::stop() {
    m_canceled = true;
    m_wakeUp.broadcast();
}

void Thread::wait() {
    if (m_thread.joinable()) m_thread.join();
}

bool Thread::sleep(uint32_t milliseconds) {
    if (isCanceled()) return false;
    const uint64_t until = System::monoTimeMicros() + uint64_t(milliseconds) * 1000;
    LockGuard guard(m_sleepLock);
    while (!isCanceled()) {
        const uint64_t now = System::monoTimeMicros();
        if (now >= until) return true;
        // Rounds up to whole milliseconds: 1500 µs left waits 2 ms rather than 1, so the loop
        // never spins on a zero wait.
        m_wakeUp.wait(static_cast<uint32_t>((until - now + 999) / 1000));
    }
    return false;
}

}  // namespace NRV
