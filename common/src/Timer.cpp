/*
 * Measures monotonic time since construction or the last start. A duration of zero means no
 * deadline, so isExpired stays false and remainingMillis gives 0.
 */
#include "nrv/Timer.h"

#include "nrv/System.h"

namespace NRV {

Timer::Timer() : m_startMicros(System::monoTimeMicros()), m_durationMillis(0) {}

void Timer::start(uint64_t milliseconds) {
    m_startMicros = System::monoTimeMicros();
    m_durationMillis = milliseconds;
}

uint64_t Timer::elapsedMicros() const { return System::monoTimeMicros() - m_startMicros; }

uint64_t Timer::elapsedMillis() const { return elapsedMicros() / 1000; }

// Elapsed time truncates to whole milliseconds, so 1999 µs counts as 1 ms.
bool Timer::isExpired() const { return m_durationMillis != 0 && elapsedMillis() >= m_durationMillis; }

uint64_t Timer::remainingMillis() const {
    if (m_durationMillis == 0) return 0;
    const uint64_t elapsed = elapsedMillis();
    return elapsed >= m_durationMillis ? 0 : m_durationMillis - elapsed;
}

}  // namespace NRV
