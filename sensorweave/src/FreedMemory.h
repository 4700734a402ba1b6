#pragma once
// Returns the memory that handled messages leave free to the system. The
// allocator keeps freed pages for later use, so after one large message or
// a flood of small ones the service would otherwise stay at its peak size.
namespace FreedMemory {

// At the start, before any thread: every large block (a long message, the
// buffers it was read into) gets pages of its own, which go back to the
// system as soon as it is freed. Left alone, the allocator raises that size
// to the largest block freed so far, and the next long message stays in its
// heaps, where a hand-back cannot always reach it.
void setUp();

// Any thread: a message was handled or refused, and its memory is freed
// now or right after the handler returns.
void note();

// The main loop, once per period: hands the free pages back when a message
// was noted in the last two periods.
void handBackWhenNoted();

}  // namespace FreedMemory
