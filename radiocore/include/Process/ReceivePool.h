#pragma once
// The packet workers of the upstream port: the receive loop copies each
// datagram into a bounded queue and returns to the socket at once; a fixed
// set of long-lived worker threads takes the datagrams in arrival order and
// parses them. A datagram that finds the queue full is dropped, counted and
// reported in the log at most once a minute.
//
// At the stop the receive loop closes the queue: the workers parse what is
// left in it, then end, so that every datagram taken in has been handled
// before the events it queued are published.
#include <netinet/in.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Process/ThreadTable.h"
#include "Util/HandOffQueue.h"
#include "Util/ThrottledReport.h"

constexpr std::size_t MAX_DATAGRAM_SIZE = 16384;
// Workers of the usual boards, and of the boards with two concentrators.
constexpr std::size_t STANDARD_POOL_SIZE = 5;
constexpr std::size_t LARGE_POOL_SIZE = 20;
// Datagrams waiting for a worker at most: with a few uplinks each, about a
// second of traffic at full rate. The socket's own buffer is before it.
constexpr std::size_t RECEIVE_QUEUE_CAPACITY = 2048;

struct ReceivedDatagram {
    // The datagram followed by a zero byte.
    std::vector<uint8_t> data;
    sockaddr_in source{};
    // When it came off the socket (monotonic ms): its frames' reception
    // time, however long it then waits for a worker.
    uint64_t receivedAtMs = 0;

    std::size_t length() const { return data.empty() ? 0 : data.size() - 1; }
};

class ReceivePool {
public:
    using Handler = std::function<void(const ReceivedDatagram&)>;

    ReceivePool() = default;
    ReceivePool(const ReceivePool&) = delete;
    ReceivePool& operator=(const ReceivePool&) = delete;

    // Sets the number of workers and the queue's capacity; the queue starts
    // empty and open.
    void allocate(std::size_t workers, std::size_t capacity = RECEIVE_QUEUE_CAPACITY);
    // Starts the workers, each handing every datagram it takes to `handle`
    // (which must not throw). Returns how many started; a worker that could
    // not be started is logged.
    std::size_t start(Handler handle);
    // Queues a copy of the datagram. False when it is longer than
    // MAX_DATAGRAM_SIZE, or when the queue is full or closed (the datagram is
    // dropped then; a full queue is counted and reported).
    bool handOver(const uint8_t* datagram, std::size_t length, const sockaddr_in& source);
    // Takes no more datagrams: the workers handle those queued, then end.
    void close();
    // Waits until every started worker has ended; false when some still run
    // after `timeoutMs`.
    bool waitForWorkers(uint64_t timeoutMs);
    // Frees the queue; only once the workers have ended.
    void release();

    std::size_t workerCount() const { return m_workerCount; }
    std::size_t queued() const;
    // Datagrams dropped on a full queue since allocate.
    uint64_t dropped() const;

private:
    static void* runWorker(void* pool);
    void work();
    void workerEnded();

    std::size_t m_workerCount = 0;
    std::unique_ptr<HandOffQueue<ReceivedDatagram>> m_queue;
    std::vector<ThreadDescriptor> m_descriptors;
    Handler m_handle;

    mutable std::mutex m_stateMutex;
    std::condition_variable m_workersChanged;
    std::size_t m_running = 0;
    ThrottledReport m_drops{60000};  // guarded by m_stateMutex
};

ReceivePool& receivePool();
