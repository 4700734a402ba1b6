#pragma once
// The transmit schedule: every downlink window booked on a gateway, in
// ascending start order. Receive-window choices, the join accept and the
// class B/C scheduler book windows; the time thread waits for the next one
// and hands every due window to its device; the gateways test new bookings
// against it.
//
// Lock order: a gateway's lock comes before the schedule's lock.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "nrv/Lock.h"

namespace Lora {

struct TransmitWindow {
    enum Kind : uint8_t { RX1 = 1, RX2 = 2, PING_SLOT = 3, CLASS_C = 4 };
    // The device address of a beacon reservation: no device has it. It only
    // blocks air time and is never handed over.
    static constexpr uint32_t BEACON_RESERVATION = 0xFFFFFFFFu;

    uint32_t devAddr = 0;     // 0: consumed or cancelled
    uint64_t gatewayEui = 0;  // the gateway that transmits
    uint64_t start = 0;       // monotonic ms: when the window is handed over
    uint64_t tmst = 0;        // gateway time of the transmission, µs; 0 unknown
    uint8_t kind = 0;
    uint32_t duration = 0;    // ms on air; 0 once cancelled
    // A new window may displace a booked one only with a lower value.
    uint8_t priority = 0;
    // `tmst` is GPS time (tmms): compared by clock time only.
    uint8_t gpsTime = 0;

    bool isActive() const { return devAddr != 0; }
    // Booked for a device, not yet handed over or cancelled.
    bool isForDevice() const { return isActive() && devAddr != BEACON_RESERVATION; }
    // The same booking: device, gateway, start and kind.
    bool isSameBooking(const TransmitWindow& other) const {
        return devAddr == other.devAddr && gatewayEui == other.gatewayEui && start == other.start &&
               kind == other.kind;
    }
    void cancel() {
        devAddr = 0;
        duration = 0;
    }
};

class TransmitSchedule {
public:
    // A window older than this is no longer handed over, and is removed
    // once this long past its end.
    static constexpr uint64_t LATE_LIMIT_MS = 1000;

    TransmitSchedule() = default;
    TransmitSchedule(const TransmitSchedule&) = delete;
    TransmitSchedule& operator=(const TransmitSchedule&) = delete;

    // Inserts before the first window whose start is not earlier, and wakes
    // a waiter that would otherwise sleep past the new window's start.
    void add(const TransmitWindow& window);
    // Copies of every device window due at `now` and less than LATE_LIMIT_MS
    // old, in schedule order (beacon reservations are passed over).
    std::vector<TransmitWindow> dueWindows(uint64_t now) const;
    // Whether the booking is still in the schedule, not handed over or
    // cancelled by a booking of higher priority.
    bool isBooked(const TransmitWindow& window) const;
    // Marks the booking (same device, gateway, start and kind) consumed.
    void markConsumed(const TransmitWindow& window);
    // Waits until the monotonic time `deadline` or until a device window is
    // due, whichever comes first; returns at once when one is due already.
    void waitForDueWindow(uint64_t deadline);
    // Drops windows from the front while `now` is later than their
    // start + duration + LATE_LIMIT_MS.
    void removeExpired(uint64_t now);
    // Runs `inspect` on the windows, in order, under the schedule's lock;
    // it may cancel windows but not add or remove any.
    void withWindows(const std::function<void(std::vector<TransmitWindow>& windows)>& inspect);
    // A copy of every window, in order.
    std::vector<TransmitWindow> snapshot() const;
    std::size_t size() const;
    void clear();

private:
    // The start of the first device window that is not yet too late at
    // `now`; UINT64_MAX without one. Under the lock.
    uint64_t nextDeviceWindowStart(uint64_t now) const;

    mutable NRV::Lock m_lock;
    std::vector<TransmitWindow> m_windows;
    std::condition_variable_any m_booked;
    // When the waiter means to wake up; 0 while nobody waits.
    uint64_t m_wakeAt = 0;
};

// The process's schedule.
TransmitSchedule& transmitSchedule();

}  // namespace Lora
