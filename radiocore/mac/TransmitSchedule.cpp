#include "Lora/TransmitSchedule.h"

#include <algorithm>

namespace Lora {

void TransmitSchedule::add(const TransmitWindow& window) {
    NRV::LockGuard guard(m_lock);
    auto position = std::find_if(m_windows.begin(), m_windows.end(),
                                 [&window](const TransmitWindow& booked) { return booked.start >= window.start; });
    m_windows.insert(position, window);
}

bool TransmitSchedule::findDue(uint64_t now, TransmitWindow& window) const {
    NRV::LockGuard guard(m_lock);
    for (const TransmitWindow& booked : m_windows) {
        if (booked.start > now) break;
        if (booked.isActive() && now - booked.start < LATE_LIMIT_MS) {
            window = booked;
            return true;
        }
    }
    return false;
}

void TransmitSchedule::markConsumed(const TransmitWindow& window) {
    NRV::LockGuard guard(m_lock);
    for (TransmitWindow& booked : m_windows) {
        if (booked.devAddr == window.devAddr && booked.gatewayEui == window.gatewayEui &&
            booked.start == window.start && booked.kind == window.kind) {
            booked.devAddr = 0;
            return;
        }
    }
}

void TransmitSchedule::removeExpired(uint64_t now) {
    NRV::LockGuard guard(m_lock);
    auto firstKept = std::find_if(m_windows.begin(), m_windows.end(), [now](const TransmitWindow& booked) {
        return now <= booked.start + booked.duration + LATE_LIMIT_MS;
    });
    m_windows.erase(m_windows.begin(), firstKept);
}

void TransmitSchedule::withWindows(const std::function<void(std::vector<TransmitWindow>& windows)>& inspect) {
    NRV::LockGuard guard(m_lock);
    inspect(m_windows);
}

std::vector<TransmitWindow> TransmitSchedule::snapshot() const {
    NRV::LockGuard guard(m_lock);
    return m_windows;
}

std::size_t TransmitSchedule::size() const {
    NRV::LockGuard guard(m_lock);
    return m_windows.size();
}

void TransmitSchedule::clear() {
    NRV::LockGuard guard(m_lock);
    m_windows.clear();
}

TransmitSchedule& transmitSchedule() {
    static TransmitSchedule schedule;
    return schedule;
}

}  // namespace Lora
