/*
 * Sleeps for fixed pauses, each divided by one divisor that the whole process shares;
 * setWaitDivisor never lets that divisor be 0.
 */
#include "Waits.h"

#include <cerrno>
#include <ctime>

namespace FpgaFlash {

namespace {
unsigned waitDivisor = 1;
}

void setWaitDivisor(unsigned divisor) { waitDivisor = divisor == 0 ? 1 : divisor; }

void waitMilliseconds(unsigned milliseconds) {
    // Works in microseconds so a divided wait keeps sub-millisecond length: 1500 ms with divisor
    // 1000 gives 1500 µs, so 0 s and 1,500,000 ns.
    const unsigned long microseconds = milliseconds * 1000UL / waitDivisor;
    struct timespec remaining;
    remaining.tv_sec = static_cast<time_t>(microseconds / 1000000UL);
    remaining.tv_nsec = static_cast<long>(microseconds % 1000000UL) * 1000L;
    // A signal interruption resumes the sleep with the time still left; any other error ends the
    // wait early.
    while (::nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

}  // namespace FpgaFlash
