#pragma once
// The first steps of the way out, before anything is saved. The receive loop
// has returned by then; the packet threads still in flight finish their
// datagrams and every worker sees the stop flag and ends. Only once nothing
// can queue an event any more is the event queue published, and the broker's
// acknowledgements waited for: an uplink whose counter was saved has its
// events out before the final backup, which would make its resend a replay.
#include <cstddef>
#include <cstdint>

struct StopOutcome {
    // False when some thread still ran after the wait: what it uses must
    // stay in place.
    bool threadsEnded = false;
    // Events neither published nor acknowledged in time.
    std::size_t eventsLeft = 0;
};

StopOutcome endThreadsThenPublishEvents(uint64_t threadWaitMs, uint64_t publishWaitMs);
