#pragma once
// The packet-forwarder monitor's judgements, apart from its thread.
#include <cstdint>
#include <string>

// Two readings in a row of the upstream receive queue (bytes): a backlog
// when the earlier was above 160000 and the later is not smaller.
bool isUpstreamBacklog(uint64_t currentBytes, uint64_t previousBytes);

// What the time since the forwarder was last heard calls for: nothing, a
// line saying for how many whole minutes, or a restart of the forwarders.
struct ForwarderSilence {
    bool restart = false;
    std::string message;  // empty: nothing to log
};
ForwarderSilence judgeForwarderSilence(uint64_t elapsedMs);
