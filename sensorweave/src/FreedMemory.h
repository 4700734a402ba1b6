#pragma once
// Returns the memory that handled messages leave free to the system. The
// allocator keeps freed pages for later use, so after one large message or
// a flood of small ones the service would otherwise stay at its peak size.
namespace FreedMemory {

// At the start, before any thread: one heap for all threads, which serves
// the large blocks of long messages too and keeps what they free in place
// for the next message, until the hand-back returns it. Left alone, the
// allocator gives a thread a heap of its own, where a hand-back cannot
// reach all that is free.
void setUp();

// The main loop, once per period: hands the free pages back once the heap
// holds a mebibyte more free memory than at its lowest since the last
// hand-back, whichever thread freed it and however late: a message's read
// buffer after its handler returned, the database client's after its next
// read, a published record once the broker took it. Also once the process
// holds a mebibyte more resident than right after the last hand-back while
// the heap holds that much free: memory taken and freed between two calls
// (small blocks filling the gaps handed back) leaves the free count as it
// was.
void handBackFreed();

}  // namespace FreedMemory
