#pragma once
// Raising a shared traffic counter from several packet threads at once.
#include <cstdint>

// Adds 1 without a lock; the counters are plain fields read elsewhere.
inline void countUp(uint32_t& counter) { __atomic_add_fetch(&counter, 1, __ATOMIC_RELAXED); }
