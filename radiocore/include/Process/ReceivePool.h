#pragma once
// The receive slots of the upstream port: each received datagram is copied
// into a free slot and parsed by a packet thread of its own, which frees the
// slot when it is done. The slot lock guards every free flag; a slot whose
// flag is clear belongs to its packet thread alone.
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Process/ThreadTable.h"
#include "nrv/Lock.h"

constexpr std::size_t MAX_DATAGRAM_SIZE = 16384;
// Slots of the usual boards, and of the boards with two concentrators.
constexpr std::size_t STANDARD_POOL_SIZE = 5;
constexpr std::size_t LARGE_POOL_SIZE = 20;

struct ReceiveSlot {
    int32_t index = 0;
    // The datagram followed by a zero byte.
    uint8_t data[MAX_DATAGRAM_SIZE + 1] = {};
    sockaddr_in source{};
    // Bytes in data with the zero byte (datagram length + 1); 0 after a
    // clean parse.
    uint16_t length = 0;
    uint8_t free = 1;
};

class ReceivePool {
public:
    // Allocates `count` slots and their packet-thread descriptors.
    void allocate(std::size_t count);
    // Marks every slot free and points each descriptor at PacketThread.
    void prepare();
    void release();

    std::size_t size() const { return m_slots.size(); }
    ReceiveSlot& slot(std::size_t index) { return m_slots[index]; }
    ThreadDescriptor& descriptor(std::size_t index) { return m_descriptors[index]; }
    NRV::Lock& lock() { return m_lock; }

    // Puts the datagram into the first free slot from the search cursor on
    // and starts its packet thread. Waits while every slot is busy (1 ms per
    // full round); false when the stop flag ends the wait or the thread
    // cannot be created (the slot is free again then).
    bool handOver(const uint8_t* datagram, std::size_t length, const sockaddr_in& source);

private:
    NRV::Lock m_lock;
    std::vector<ReceiveSlot> m_slots;
    std::vector<ThreadDescriptor> m_descriptors;
    // The search starts at the slot after the one the last datagram went to.
    std::size_t m_cursor = 0;
};

ReceivePool& receivePool();
