#pragma once
// The process stop flag: false at start, set by SIGINT and SIGTERM, by the
// console's quit command and by the threads that give up; never cleared while
// the process runs. Every thread loop polls it at least every 100 ms or so
// and ends, or stops taking work, once it is set.
#include <cstdint>

bool isProcessStopping();
// Safe to call from a signal handler.
void requestProcessStop();

// Sleeps up to `milliseconds` in steps of at most 100 ms; false as soon as the
// stop flag is seen, true when the whole time has passed.
bool sleepUnlessStopping(uint64_t milliseconds);

namespace StopFlagTesting {
// Tests run several stop cycles in one process; nothing else may clear it.
void clear();
}  // namespace StopFlagTesting
