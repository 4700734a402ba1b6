/*
 * Counts consecutive failed requests and derives the breaker state from that count and the reopen
 * time on every query, so no state value is stored. For example, with threshold 3, a first
 * back-off of 1000 and a limit of 3000: the third failure at t=10 with addend 200 sets the reopen
 * time to 1210 and the back-off to 2000.
 */
#include "CircuitBreaker.h"

// The reopen time starts at `nowMs`, which matters only once the threshold is reached.
CircuitBreaker::CircuitBreaker(int threshold, uint64_t firstBackoffMs, uint64_t backoffLimitMs, uint64_t nowMs)
    : m_threshold(threshold),
      m_firstBackoffMs(firstBackoffMs),
      m_backoffLimitMs(backoffLimitMs),
      m_backoffMs(firstBackoffMs),
      m_reopenAtMs(nowMs) {}

CircuitBreaker::State CircuitBreaker::state(uint64_t nowMs) const {
    if (m_failures < m_threshold) return State::CLOSED;
    // At exactly the reopen time the circuit is still OPEN; HALF_OPEN starts one millisecond
    // later.
    return nowMs <= m_reopenAtMs ? State::OPEN : State::HALF_OPEN;
}

uint64_t CircuitBreaker::openFor(uint64_t nowMs) const {
    // The subtraction is made only while OPEN, where `nowMs` is at most the reopen time, so it
    // never wraps.
    return state(nowMs) == State::OPEN ? m_reopenAtMs - nowMs : 0;
}

void CircuitBreaker::recordSuccess() {
    m_failures = 0;
    m_backoffMs = m_firstBackoffMs;
}

void CircuitBreaker::recordFailure(uint64_t nowMs, uint64_t randomAddendMs) {
    ++m_failures;
    if (m_failures < m_threshold) return;
    m_reopenAtMs = nowMs + m_backoffMs + randomAddendMs;
    // The limit is checked before doubling, so the back-off can pass it once. With a limit of 3000
    // it goes 1000, 2000, 4000 and then stays at 4000.
    if (m_backoffMs < m_backoffLimitMs) m_backoffMs *= 2;
}
