#pragma once
// A stopwatch on the monotonic clock, with an optional expiry.
#include <cstdint>

namespace NRV {

class Timer {
public:
    Timer();
    // Starts (or restarts) measuring; the expiry is `milliseconds` from now
    // (0 means it never expires).
    void start(uint64_t milliseconds = 0);
    uint64_t elapsedMillis() const;
    uint64_t elapsedMicros() const;
    bool isExpired() const;
    // Milliseconds left before the expiry (0 when expired or none set).
    uint64_t remainingMillis() const;

private:
    uint64_t m_startMicros;
    uint64_t m_durationMillis;
};

}  // namespace NRV
