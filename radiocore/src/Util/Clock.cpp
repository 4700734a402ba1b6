/*
 * Time helpers: a monotonic millisecond clock that tests can hold at a fixed value, a sleep that
 * survives signals, a leap-second count guarded by a mutex, and conversion of wall-clock time into
 * GPS seconds with a fraction in 4 ms steps.
 */
#include "Util/Clock.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <limits>
#include <mutex>

#include "nrv/System.h"

namespace {

// 1980-01-06T00:00:00Z, the GPS epoch, in Unix seconds.
constexpr int64_t GPS_EPOCH_UNIX_SECONDS = 315964800;

std::mutex& leapSecondLock() {
    static std::mutex lock;
    return lock;
}
int leapSecondCount = 18;

// The held time of the clock; this value means "not held".
constexpr uint64_t NOT_HELD = std::numeric_limits<uint64_t>::max();
std::atomic<uint64_t> heldMs{NOT_HELD};

}  // namespace

uint64_t monotonicMs() {
    const uint64_t held = heldMs.load(std::memory_order_relaxed);
    return held != NOT_HELD ? held : NRV::System::monoTimeMicros() / 1000;
}

// Holding the maximum itself would read as released, so that value is held one below.
void setMonotonicMs(uint64_t milliseconds) { heldMs.store(milliseconds == NOT_HELD ? NOT_HELD - 1 : milliseconds); }

void releaseMonotonicMs() { heldMs.store(NOT_HELD); }

void sleepMs(uint64_t milliseconds) {
    timespec remaining{};
    remaining.tv_sec = static_cast<time_t>(milliseconds / 1000);
    remaining.tv_nsec = static_cast<long>((milliseconds % 1000) * 1000000);
    // nanosleep writes the unslept time back into remaining, so after a signal the wait resumes
    // with what is left instead of starting over.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

int leapSeconds() {
    std::lock_guard<std::mutex> guard(leapSecondLock());
    return leapSecondCount;
}

void setLeapSeconds(int count) {
    std::lock_guard<std::mutex> guard(leapSecondLock());
    leapSecondCount = count;
}

void gpsTimeAt(int64_t unixSeconds, int64_t milliseconds, uint32_t& seconds, uint8_t& fraction, uint32_t delayMs) {
    int64_t gpsSeconds = unixSeconds - GPS_EPOCH_UNIX_SECONDS + leapSeconds();
    // Division truncates toward zero, so a negative remainder borrows from the seconds: 100 ms
    // with a 250 ms delay gives -150, then 850 and one second less, and a fraction of 850/4 = 212.
    int64_t millis = milliseconds - static_cast<int64_t>(delayMs);
    int64_t carry = millis / 1000;
    millis %= 1000;
    if (millis < 0) {
        millis += 1000;
        carry -= 1;
    }
    seconds = static_cast<uint32_t>(gpsSeconds + carry);
    fraction = static_cast<uint8_t>(millis / 4);
}

void getGpsTime(uint32_t& seconds, uint8_t& fraction, uint32_t delayMs) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    gpsTimeAt(now.tv_sec, now.tv_nsec / 1000000, seconds, fraction, delayMs);
}
