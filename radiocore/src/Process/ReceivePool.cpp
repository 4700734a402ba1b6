/*
 * Hands received datagrams from the receiving thread to a pool of detached worker threads through
 * a bounded hand-off queue. allocate sizes the queue and the worker descriptors, start launches
 * one worker per descriptor with the handler, and handOver copies each datagram into the queue,
 * counting drops when it is full. Each worker takes datagrams until take returns false, then
 * lowers the running count under m_stateMutex and signals m_workersChanged, which waitForWorkers
 * waits on. release drops the queue that running workers read from, so it belongs after
 * waitForWorkers has returned true.
 */
#include "Process/ReceivePool.h"

#include <chrono>
#include <exception>

#include "Util/Clock.h"
#include "nrv/Logger.h"

// Replaces any earlier queue and descriptors. The drop report is reset under m_stateMutex, the
// same lock that handOver and dropped use to read it.
void ReceivePool::allocate(std::size_t workers, std::size_t capacity) {
    m_workerCount = workers;
    m_queue.reset(new HandOffQueue<ReceivedDatagram>(capacity));
    m_descriptors.assign(workers, ThreadDescriptor());
    std::lock_guard<std::mutex> guard(m_stateMutex);
    m_drops = ThrottledReport(60000);
}

std::size_t ReceivePool::start(Handler handle) {
    // Before allocate there is no queue, so no worker starts and 0 is returned.
    if (!m_queue) return 0;
    m_handle = std::move(handle);
    std::size_t started = 0;
    for (ThreadDescriptor& descriptor : m_descriptors) {
        descriptor.stackSize = PACKET_THREAD_STACK_SIZE;
        descriptor.entry = runWorker;
        {
            std::lock_guard<std::mutex> guard(m_stateMutex);
            // The count is raised before the thread exists, so waitForWorkers cannot see zero
            // while a worker is still starting. A failed start lowers it again through
            // workerEnded.
            ++m_running;
        }
        // The pool itself is the thread argument, which runWorker casts back.
        const int result = startDetachedThreadWithArgument(descriptor, this);
        if (result == 0) {
            ++started;
            continue;
        }
        workerEnded();
        NRV_LOG_ERROR("Unable to create packet thread (%d)", result);
    }
    // This may be fewer than the descriptors: with 4 descriptors and one failed start, it is 3.
    return started;
}

bool ReceivePool::handOver(const uint8_t* datagram, std::size_t length, const sockaddr_in& source) {
    // Calls before allocate and oversized datagrams are refused without counting as a drop.
    if (!m_queue || length > MAX_DATAGRAM_SIZE) return false;
    ReceivedDatagram received;
    // The copy ends with a zero byte past the payload, so data.size() is length + 1, for example
    // 12 for an 11-byte datagram.
    received.data.reserve(length + 1);
    received.data.assign(datagram, datagram + length);
    received.data.push_back(0);
    received.source = source;
    received.receivedAtMs = monotonicMs();
    const HandOff result = m_queue->put(received);
    // Any outcome other than FULL ends here, returning true only for TAKEN and leaving the drop
    // count untouched.
    if (result != HandOff::FULL) return result == HandOff::TAKEN;

    uint64_t since = 0;
    uint64_t inAll = 0;
    {
        std::lock_guard<std::mutex> guard(m_stateMutex);
        // The drop is registered under the lock; the warning is written outside it and only when
        // count reports unreported drops.
        since = m_drops.count(monotonicMs());
        inAll = m_drops.total();
    }
    if (since > 0)
        NRV_LOG_WARNING("Receive queue full (%zu datagrams): %llu upstream datagrams dropped since the last report,"
                        " %llu in all",
                        m_queue->capacity(), static_cast<unsigned long long>(since),
                        static_cast<unsigned long long>(inAll));
    return false;
}

void ReceivePool::close() {
    // The queue object stays in place because workers may still be inside take; release is what
    // frees it.
    if (m_queue) m_queue->close();
}

bool ReceivePool::waitForWorkers(uint64_t timeoutMs) {
    std::unique_lock<std::mutex> guard(m_stateMutex);
    // Returns true once every started worker has ended, or false if timeoutMs passes first. The
    // predicate guards against spurious wake-ups.
    return m_workersChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return m_running == 0; });
}

void ReceivePool::release() {
    m_queue.reset();
    m_descriptors.clear();
    m_descriptors.shrink_to_fit();
    m_handle = nullptr;
    m_workerCount = 0;
}

// Returns 0 before allocate or after release.
std::size_t ReceivePool::queued() const { return m_queue ? m_queue->size() : 0; }

uint64_t ReceivePool::dropped() const {
    std::lock_guard<std::mutex> guard(m_stateMutex);
    return m_drops.total();
}

// Thread entry with the table's void* signature; pool is the ReceivePool that start passed in.
void* ReceivePool::runWorker(void* pool) {
    static_cast<ReceivePool*>(pool)->work();
    return nullptr;
}

void ReceivePool::work() {
    ReceivedDatagram datagram;
    // One datagram object is reused for every take.
    while (m_queue->take(datagram)) {
        try {
            m_handle(datagram);
        } catch (const std::exception& error) {
            // A worker outlives whatever one datagram did to it.
            NRV_LOG_ERROR("Packet thread: datagram dropped: %s", error.what());
        } catch (...) {
            NRV_LOG_ERROR("Catch-all packet thread exception");
        }
    }
    // Reached only after take returns false, and counts this worker out.
    workerEnded();
}

void ReceivePool::workerEnded() {
    std::lock_guard<std::mutex> guard(m_stateMutex);
    --m_running;
    m_workersChanged.notify_all();
}

// A process-wide pool built on first call; C++11 makes the initialisation of a function-local
// static thread-safe.
ReceivePool& receivePool() {
    static ReceivePool pool;
    return pool;
}
