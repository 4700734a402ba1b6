#include "Process/ReceivePool.h"

#include <cstring>

#include "Process/StopFlag.h"
#include "Process/WorkerThreads.h"
#include "Util/Clock.h"
#include "nrv/Logger.h"

namespace {

// A packet thread takes a few milliseconds; a longer wait would hold up the
// datagrams queued behind this one.
const uint64_t BUSY_WAIT_MS = 1;

}  // namespace

void ReceivePool::allocate(std::size_t count) {
    NRV::LockGuard guard(m_lock);
    m_slots.assign(count, ReceiveSlot());
    m_descriptors.assign(count, ThreadDescriptor());
    m_cursor = 0;
}

void ReceivePool::prepare() {
    NRV::LockGuard guard(m_lock);
    for (std::size_t index = 0; index < m_slots.size(); ++index) {
        m_slots[index].index = static_cast<int32_t>(index);
        m_slots[index].free = 1;
        m_descriptors[index].stackSize = PACKET_THREAD_STACK_SIZE;
        m_descriptors[index].entry = PacketThread;
    }
}

void ReceivePool::release() {
    NRV::LockGuard guard(m_lock);
    m_slots.clear();
    m_slots.shrink_to_fit();
    m_descriptors.clear();
}

bool ReceivePool::handOver(const uint8_t* datagram, std::size_t length, const sockaddr_in& source) {
    if (m_slots.empty() || length > MAX_DATAGRAM_SIZE) return false;
    for (;;) {
        m_lock.lock();
        for (std::size_t tried = 0; tried < m_slots.size(); ++tried) {
            const std::size_t index = (m_cursor + tried) % m_slots.size();
            ReceiveSlot& slot = m_slots[index];
            if (slot.free != 1) continue;
            std::memcpy(slot.data, datagram, length);
            slot.data[length] = 0;
            slot.source = source;
            slot.length = static_cast<uint16_t>(length + 1);
            slot.free = 0;
            // The slot just taken stays busy for a while: the next search
            // starts past it.
            m_cursor = (index + 1) % m_slots.size();
            const int result = startDetachedThreadWithArgument(m_descriptors[index], &slot);
            if (result != 0) slot.free = 1;
            m_lock.unlock();
            if (result != 0) NRV_LOG_ERROR("Unable to create packet thread (%d), datagram dropped", result);
            return result == 0;
        }
        m_lock.unlock();
        if (isProcessStopping()) return false;
        sleepMs(BUSY_WAIT_MS);
    }
}

ReceivePool& receivePool() {
    static ReceivePool pool;
    return pool;
}
