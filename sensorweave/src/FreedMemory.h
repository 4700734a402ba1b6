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

// Any thread: a message was handled or refused, and its memory is freed
// now or right after the handler returns.
void note();

// The main loop, once per period: hands the free pages back when a message
// was noted in the last two periods.
void handBackWhenNoted();

}  // namespace FreedMemory
