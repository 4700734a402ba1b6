#pragma once
// Clocks of the network server: the monotonic clock, sleeping and GPS time.
#include <cstdint>

// Milliseconds of the monotonic clock. Every lease, window and schedule time
// of the MAC layer is on this clock.
uint64_t monotonicMs();
// Holds the clock: from now on monotonicMs() returns `milliseconds`, and
// moves only when it is set again, until releaseMonotonicMs() hands it back
// to the system's monotonic clock. Tests hold it, so that ages and leases do
// not depend on how long the host has been up.
void setMonotonicMs(uint64_t milliseconds);
void releaseMonotonicMs();
// Sleeps that many milliseconds.
void sleepMs(uint64_t milliseconds);

// GPS minus UTC seconds; 18 until the start-up learns better.
int leapSeconds();
void setLeapSeconds(int count);

// The current GPS time less `delayMs`: whole seconds since the GPS epoch
// (leap seconds applied) and the fraction in units of 1/256 s (the
// milliseconds divided by 4).
void getGpsTime(uint32_t& seconds, uint8_t& fraction, uint32_t delayMs);
// The same from a given real-time clock reading (for callers that hold one).
void gpsTimeAt(int64_t unixSeconds, int64_t milliseconds, uint32_t& seconds, uint8_t& fraction,
               uint32_t delayMs);
