/*
 * Keeps a process-wide stop request in a lock-free atomic flag, and offers a sleep that notices a
 * request within one 100 ms step.
 */
#include "Process/StopFlag.h"

#include <algorithm>
#include <atomic>

#include "Util/Clock.h"

namespace {

// Lock-free, so the signal handler may set it.
std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag is set from a signal handler");

const uint64_t SLEEP_STEP_MS = 100;

}  // namespace

bool isProcessStopping() { return stopRequested.load(); }

void requestProcessStop() { stopRequested.store(true); }

bool sleepUnlessStopping(uint64_t milliseconds) {
    while (milliseconds > 0) {
        if (isProcessStopping()) return false;
        // Sleeps in steps of at most 100 ms, checking the flag before each: 250 ms is slept as
        // 100, 100 and 50.
        const uint64_t step = std::min(milliseconds, SLEEP_STEP_MS);
        sleepMs(step);
        milliseconds -= step;
    }
    // Also returns false when the stop arrived during the last step. A request of 0 ms only
    // reports the flag.
    return !isProcessStopping();
}

namespace StopFlagTesting {
// Lets tests reset the flag, which nothing else ever clears.
void clear() { stopRequested.store(false); }
}  // namespace StopFlagTesting
