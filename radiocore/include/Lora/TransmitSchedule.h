#pragma once
// The transmit schedule: every downlink window booked on a gateway, in
// ascending start order. Receive-window choices, the join accept and the
// class B/C scheduler book windows; the time thread hands due windows to
// their devices; the gateways test new bookings against it.
//
// Lock order: a gateway's lock comes before the schedule's lock.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "nrv/Lock.h"

namespace Lora {

struct TransmitWindow {
    enum Kind : uint8_t { RX1 = 1, RX2 = 2, PING_SLOT = 3, CLASS_C = 4 };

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

    // Inserts before the first window whose start is not earlier.
    void add(const TransmitWindow& window);
    // A copy of the first active window that is due at `now` and less than
    // LATE_LIMIT_MS old; false when there is none.
    bool findDue(uint64_t now, TransmitWindow& window) const;
    // Marks the window (same device, gateway, start and kind) consumed.
    void markConsumed(const TransmitWindow& window);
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
    mutable NRV::Lock m_lock;
    std::vector<TransmitWindow> m_windows;
};

// The process's schedule.
TransmitSchedule& transmitSchedule();

}  // namespace Lora
