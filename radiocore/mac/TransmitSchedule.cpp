/*
 * Keeps the process-wide list of booked transmit windows, sorted by start time and guarded by one
 * lock. add inserts a window at its sorted place and wakes a thread blocked in waitForDueWindow
 * when the new window starts before that thread's wake time. dueWindows and nextDeviceWindowStart
 * only look at windows that started less than LATE_LIMIT_MS ago. markConsumed clears a booking's
 * devAddr in place rather than erasing it. removeExpired trims expired windows from the front of
 * the list.
 */
#include "Lora/TransmitSchedule.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "Util/Clock.h"

namespace Lora {

namespace {

using Windows = std::vector<TransmitWindow>;

// The first window whose start is not earlier than `start`.
template <typename Iterator>
Iterator firstFrom(Iterator begin, Iterator end, uint64_t start) {
    // lower_bound needs m_windows sorted by start; every search in this file goes through here, so
    // any change to the list must keep that order.
    return std::lower_bound(begin, end, start,
                            [](const TransmitWindow& booked, uint64_t value) { return booked.start < value; });
}

}  // namespace

void TransmitSchedule::add(const TransmitWindow& window) {
    bool wake = false;
    {
        NRV::LockGuard guard(m_lock);
        // Inserting at the lower bound keeps the list sorted, and places a new window ahead of any
        // already booked at the same start.
        m_windows.insert(firstFrom(m_windows.begin(), m_windows.end(), window.start), window);
        // m_wakeAt is 0 while no thread waits, so wake stays false then; the notify happens after
        // the lock is released.
        wake = window.start < m_wakeAt;
    }
    if (wake) m_booked.notify_all();
}

std::vector<TransmitWindow> TransmitSchedule::dueWindows(uint64_t now) const {
    std::vector<TransmitWindow> due;
    NRV::LockGuard guard(m_lock);
    // Example: with a limit of 100 and now 1000, oldest is 901, so windows starting 901 through
    // 1000 are due; while now is below the limit, oldest is 0 so the subtraction cannot wrap.
    const uint64_t oldest = now >= LATE_LIMIT_MS ? now - LATE_LIMIT_MS + 1 : 0;
    for (auto booked = firstFrom(m_windows.begin(), m_windows.end(), oldest);
         booked != m_windows.end() && booked->start <= now; ++booked) {
        if (booked->isForDevice()) due.push_back(*booked);
    }
    return due;
}

bool TransmitSchedule::isBooked(const TransmitWindow& window) const {
    NRV::LockGuard guard(m_lock);
    for (auto booked = firstFrom(m_windows.begin(), m_windows.end(), window.start);
         booked != m_windows.end() && booked->start == window.start; ++booked) {
        if (booked->isSameBooking(window)) return true;
    }
    return false;
}

void TransmitSchedule::markConsumed(const TransmitWindow& window) {
    NRV::LockGuard guard(m_lock);
    for (auto booked = firstFrom(m_windows.begin(), m_windows.end(), window.start);
         booked != m_windows.end() && booked->start == window.start; ++booked) {
        if (booked->isSameBooking(window)) {
            // The booking stays in place, so the sorted order is kept and removeExpired drops it
            // later.
            booked->devAddr = 0;
            return;
        }
    }
}

// Takes no lock itself; its caller in this file, waitForDueWindow, already holds m_lock. It
// returns UINT64_MAX when no device window is pending, so the wait then runs to the deadline.
uint64_t TransmitSchedule::nextDeviceWindowStart(uint64_t now) const {
    const uint64_t oldest = now >= LATE_LIMIT_MS ? now - LATE_LIMIT_MS + 1 : 0;
    for (auto booked = firstFrom(m_windows.begin(), m_windows.end(), oldest); booked != m_windows.end(); ++booked) {
        if (booked->isForDevice()) return booked->start;
    }
    return UINT64_MAX;
}

void TransmitSchedule::waitForDueWindow(uint64_t deadline) {
    std::unique_lock<std::recursive_mutex> guard(m_lock.native());
    for (;;) {
        const uint64_t now = monotonicMs();
        const uint64_t wakeAt = std::min(deadline, nextDeviceWindowStart(now));
        // Each pass recomputes the wake time, so early wakeups and notifications for later windows
        // just lead to another wait.
        if (wakeAt <= now) break;
        // Publishes how far this thread sleeps, so add can tell whether a new window is earlier.
        m_wakeAt = wakeAt;
        m_booked.wait_for(guard, std::chrono::milliseconds(wakeAt - now));
    }
    // Reset to 0 so add stops notifying once nobody waits.
    m_wakeAt = 0;
}

void TransmitSchedule::removeExpired(uint64_t now) {
    NRV::LockGuard guard(m_lock);
    // Example: a window starting at 1000 and lasting 50 is kept while now is at most 1050 plus the
    // limit. Only the leading run of expired windows is erased, so a later window sitting behind a
    // kept one stays.
    auto firstKept = std::find_if(m_windows.begin(), m_windows.end(), [now](const TransmitWindow& booked) {
        return now <= booked.start + booked.duration + LATE_LIMIT_MS;
    });
    m_windows.erase(m_windows.begin(), firstKept);
}

void TransmitSchedule::withWindows(const std::function<void(std::vector<TransmitWindow>& windows)>& inspect) {
    NRV::LockGuard guard(m_lock);
    // The callback runs under the lock with write access, and must leave the list sorted by start.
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
    // A function-local static, built once on first call.
    static TransmitSchedule schedule;
    return schedule;
}

}  // namespace Lora
