#pragma once
// Raising the shared traffic counters (network statistics) from several
// packet threads at once without a lock.
#include <cstdint>

inline void addCount(uint32_t& counter, uint32_t amount = 1) {
    __atomic_add_fetch(&counter, amount, __ATOMIC_RELAXED);
}
