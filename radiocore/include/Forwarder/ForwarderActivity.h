#pragma once
// What the packet-forwarder layer records for the rest of the process.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "nrv/Lock.h"

// Monotonic time (ms) at which a packet forwarder was last heard from; the
// packet-forwarder monitor restarts the forwarder when this grows old.
inline std::atomic<uint64_t> packetForwarderLastSeen{0};

// The latest rxpk objects as compact JSON texts, newest last, for the
// console. The time thread trims it.
class RecentRxpkList {
public:
    void append(const std::string& rxpk);
    // Drops the oldest texts until at most `count` are left.
    void trimToNewest(std::size_t count);
    std::vector<std::string> snapshot() const;
    // Empties the list and returns what it held, oldest first.
    std::vector<std::string> takeAll();

private:
    mutable NRV::Lock m_lock;
    std::deque<std::string> m_texts;
};

RecentRxpkList& recentRxpkList();
