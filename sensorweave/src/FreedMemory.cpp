#include "FreedMemory.h"

#include <malloc.h>

#include <atomic>

namespace {

// The MQTT client library frees a message's buffers only after the handler
// returns, which may be just after the next hand-back: one more period's
// hand-back catches them.
const int PERIODS_AFTER_A_MESSAGE = 2;

std::atomic<int> g_periodsLeft(0);

}  // namespace

namespace FreedMemory {

void note() { g_periodsLeft.store(PERIODS_AFTER_A_MESSAGE); }

void handBackWhenNoted() {
    if (g_periodsLeft.load() <= 0) return;
    g_periodsLeft.fetch_sub(1);
    malloc_trim(0);
}

}  // namespace FreedMemory
