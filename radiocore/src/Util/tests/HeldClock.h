#pragma once
// Holds the network server's monotonic clock for the life of a test, so that
// what the code under test measures (ages, leases, windows) comes out the
// same on every host, however long it has been up. The clock moves only when
// the test advances it.
#include <cstdint>

#include "Util/Clock.h"

class HeldClock {
public:
    // One day: every age and lease the tests use fits below it.
    static constexpr uint64_t START_MS = 24ull * 60 * 60 * 1000;

    explicit HeldClock(uint64_t startMs = START_MS) : m_now(startMs) { setMonotonicMs(m_now); }
    ~HeldClock() { releaseMonotonicMs(); }
    HeldClock(const HeldClock&) = delete;
    HeldClock& operator=(const HeldClock&) = delete;

    uint64_t now() const { return m_now; }
    void advance(uint64_t milliseconds) {
        m_now += milliseconds;
        setMonotonicMs(m_now);
    }

private:
    uint64_t m_now;
};
