#include "FreedMemory.h"

#include <malloc.h>

#include <atomic>

namespace {

// The MQTT client library frees a message's buffers only after the handler
// returns, which may be just after the next hand-back: one more period's
// hand-back catches them.
const int PERIODS_AFTER_A_MESSAGE = 2;

// Blocks up to the largest the allocator lets its heap serve come from the
// heap: a long message's blocks (its read buffer, the parser's stack, its
// document, the published text) are several megabytes each, and as pages
// of their own every one of them was faulted in afresh, page by page, for
// each message.
const int HEAP_BLOCKS_UP_TO_BYTES = 32 * 1024 * 1024;
// Freeing never shrinks the heap by itself, so that the next message finds
// its pages in place; the hand-back returns them.
const int NO_TRIM_ON_FREE_BELOW_BYTES = 1024 * 1024 * 1024;
// One heap for every thread: the hand-back reaches all of a heap's free
// pages only in the first heap, and the network thread's parse would
// otherwise have a heap of its own.
const int ONE_HEAP = 1;

std::atomic<int> g_periodsLeft(0);

}  // namespace

namespace FreedMemory {

void setUp() {
    mallopt(M_ARENA_MAX, ONE_HEAP);
    mallopt(M_MMAP_THRESHOLD, HEAP_BLOCKS_UP_TO_BYTES);
    mallopt(M_TRIM_THRESHOLD, NO_TRIM_ON_FREE_BELOW_BYTES);
}

void note() { g_periodsLeft.store(PERIODS_AFTER_A_MESSAGE); }

void handBackWhenNoted() {
    if (g_periodsLeft.load() <= 0) return;
    g_periodsLeft.fetch_sub(1);
    malloc_trim(0);
}

}  // namespace FreedMemory
