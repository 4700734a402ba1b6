#include "FreedMemory.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>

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

// The heap's least free memory since the last hand-back, and the
// process's resident size right after it; main loop only.
std::size_t g_lowestFree = 0;
std::size_t g_residentAfterHandBack = 0;

std::size_t heapFreeBytes() { return mallinfo2().fordblks; }

std::size_t residentBytes() {
    unsigned long size = 0;
    unsigned long resident = 0;
    FILE* statm = std::fopen("/proc/self/statm", "re");
    if (statm == nullptr)
        return 0;
    const int read = std::fscanf(statm, "%lu %lu", &size, &resident);
    std::fclose(statm);
    return read == 2 ? resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace

namespace FreedMemory {

void setUp() {
    mallopt(M_ARENA_MAX, ONE_HEAP);
    mallopt(M_MMAP_THRESHOLD, HEAP_BLOCKS_UP_TO_BYTES);
    mallopt(M_TRIM_THRESHOLD, NO_TRIM_ON_FREE_BELOW_BYTES);
}

void handBackFreed() {
    const std::size_t free = heapFreeBytes();
    // Memory taken and freed between two calls (a message read on the
    // network thread and dropped at once) leaves the free count as it was,
    // but its pages resident again.
    const bool freedSinceSeen = free >= g_lowestFree + HAND_BACK_FROM_BYTES;
    const bool residentAgain =
        free >= HAND_BACK_FROM_BYTES && residentBytes() >= g_residentAfterHandBack + HAND_BACK_FROM_BYTES;
    if (!freedSinceSeen && !residentAgain) {
        g_lowestFree = std::min(g_lowestFree, free);
        return;
    }
    const std::size_t topBefore = mallinfo2().keepcost;
    malloc_trim(0);
    // Pages handed back stay counted free: they are the new low, less the
    // heap's top that went back to the system. Not the count after the
    // trim: what the network thread freed meanwhile (a record the broker
    // acknowledged) is counted there but may still be resident, and must
    // show as freed at the next call.
    const std::size_t topAfter = mallinfo2().keepcost;
    const std::size_t topReturned = topBefore > topAfter ? topBefore - topAfter : 0;
    g_lowestFree = free > topReturned ? free - topReturned : 0;
    g_residentAfterHandBack = residentBytes();
}

}  // namespace FreedMemory
