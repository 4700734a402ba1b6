#include "FreedMemory.h"

#include <malloc.h>

#include <algorithm>
#include <cstddef>

namespace {

// Free memory the heap may gather before it is handed back: a long message
// frees megabytes at once, a run of short ones as much over time.
const std::size_t HAND_BACK_FROM_BYTES = 1024 * 1024;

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

// The heap's least free memory since the last hand-back; main loop only.
std::size_t g_lowestFree = 0;

std::size_t heapFreeBytes() { return mallinfo2().fordblks; }

}  // namespace

namespace FreedMemory {

void setUp() {
    mallopt(M_ARENA_MAX, ONE_HEAP);
    mallopt(M_MMAP_THRESHOLD, HEAP_BLOCKS_UP_TO_BYTES);
    mallopt(M_TRIM_THRESHOLD, NO_TRIM_ON_FREE_BELOW_BYTES);
}

void handBackFreed() {
    const std::size_t free = heapFreeBytes();
    if (free < g_lowestFree + HAND_BACK_FROM_BYTES) {
        g_lowestFree = std::min(g_lowestFree, free);
        return;
    }
    malloc_trim(0);
    // Pages handed back stay counted free: they are the new low.
    g_lowestFree = heapFreeBytes();
}

}  // namespace FreedMemory
