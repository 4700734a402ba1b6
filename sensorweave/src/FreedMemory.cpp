#include "FreedMemory.h"

#include <malloc.h>

#include <atomic>

namespace {

// The MQTT client library frees a message's buffers only after the handler
// returns, which may be just after the next hand-back: one more period's
// hand-back catches them.
const int PERIODS_AFTER_A_MESSAGE = 2;

// The allocator's own starting value; setting it keeps it from growing.
const int OWN_PAGES_FROM_BYTES = 128 * 1024;

std::atomic<int> g_periodsLeft(0);

}  // namespace

namespace FreedMemory {

void setUp() { mallopt(M_MMAP_THRESHOLD, OWN_PAGES_FROM_BYTES); }

void note() { g_periodsLeft.store(PERIODS_AFTER_A_MESSAGE); }

void handBackWhenNoted() {
    if (g_periodsLeft.load() <= 0) return;
    g_periodsLeft.fetch_sub(1);
    malloc_trim(0);
}

}  // namespace FreedMemory
