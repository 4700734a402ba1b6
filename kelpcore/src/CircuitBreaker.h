#pragma once
// The relay's circuit breaker, on the monotonic millisecond clock.
//
// closed:    fewer failed requests in a row than the threshold; every
//            request is handled.
// open:      the threshold is reached and the reopen time has not passed;
//            nothing is received until it has.
// half-open: the threshold is reached and the reopen time has passed; the
//            next request is a trial.
//
// A failure that reaches the threshold (or a failed trial) sets the reopen
// time to now + the back-off + a random addend, and doubles the back-off
// while it is below its limit. A success closes the circuit and puts the
// back-off back to its first value.
#include <cstdint>

class CircuitBreaker {
public:
    enum class State { CLOSED, OPEN, HALF_OPEN };

    CircuitBreaker(int threshold, uint64_t firstBackoffMs, uint64_t backoffLimitMs, uint64_t nowMs);

    State state(uint64_t nowMs) const;
    // How long the circuit stays open from `nowMs`; 0 unless it is open.
    // An open circuit at its reopen time still waits 0 ms.
    uint64_t openFor(uint64_t nowMs) const;

    void recordSuccess();
    // `randomAddendMs` (0 to 999) spreads the reopen times of many gateways.
    void recordFailure(uint64_t nowMs, uint64_t randomAddendMs);

    int failures() const { return m_failures; }
    uint64_t backoffMs() const { return m_backoffMs; }
    uint64_t reopenAtMs() const { return m_reopenAtMs; }

private:
    int m_threshold;
    uint64_t m_firstBackoffMs;
    uint64_t m_backoffLimitMs;
    int m_failures = 0;
    uint64_t m_backoffMs;
    uint64_t m_reopenAtMs;
};
