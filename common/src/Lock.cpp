/*
 * Counts signals for a Lock: signal and broadcast each add one pending count under the lock, and
 * wait consumes one or returns false once its milliseconds pass with none.
 */
#include "nrv/Lock.h"

#include <chrono>

namespace NRV {

// The caller owns and must delete the returned Condition.
Condition* Lock::createCondition() { return new Condition(*this); }

bool Condition::wait(uint32_t milliseconds) {
    // The caller holds m_lock once; condition_variable_any releases it while waiting.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (m_pending == 0) {
        if (m_condition.wait_until(m_lock.native(), deadline) == std::cv_status::timeout) {
            if (m_pending == 0) return false;
            break;
        }
    }
    --m_pending;
    return true;
}

void Condition::signal() {
    m_lock.lock();
    ++m_pending;
    m_lock.unlock();
    m_condition.notify_one();
}

void Condition::broadcast() {
    m_lock.lock();
    ++m_pending;
    m_lock.unlock();
    m_condition.notify_all();
}

}  // namespace NRV
