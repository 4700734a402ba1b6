/*
 * Holds the bus queue that other threads fill and the main thread empties. push appends under
 * m_lock and holds back outside work past a byte limit. process takes the whole queue in one swap,
 * then delivers each message to every consumer registered for its type, in registration order. The
 * byte and drop counts are reset only when the queue is taken.
 */
#include "BusProcessor.h"

#include "nrv/Logger.h"

namespace {

bool isIntake(int32_t type) {
    return type == UplinkReceived || type == DownlinkSendRequest || type == DownlinkClearRequest;
}

}  // namespace

void BusProcessor::push(BusMessage message) {
    const std::size_t bytes = message.heldBytes();
    std::lock_guard<std::mutex> guard(m_lock);
    if (isIntake(message.type)) {
        // Example: with 31 MiB already waiting, a 2 MiB uplink would pass the 32 MiB limit and is
        // dropped, while a status message of any size is still queued.
        if (m_queuedIntakeBytes + bytes > MAX_QUEUED_INTAKE_BYTES) {
            // One line for a run of drops: a flood must not flood the log too.
            if (m_droppedIntake++ == 0)
                NRV_LOG_ERROR("[BUS] Queue full (%zu bytes waiting): uplinks and downlink requests are dropped "
                              "until it is taken",
                              m_queuedIntakeBytes);
            return;
        }
        m_queuedIntakeBytes += bytes;
    }
    m_queue.push_back(std::move(message));
}

std::deque<BusMessage> BusProcessor::takeQueue() {
    std::deque<BusMessage> taken;
    std::size_t dropped = 0;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Swapping leaves m_queue empty, so whatever is pushed during delivery starts a fresh
        // queue for the next pass.
        taken.swap(m_queue);
        m_queuedIntakeBytes = 0;
        std::swap(dropped, m_droppedIntake);
    }
    if (dropped > 0)
        NRV_LOG_ERROR("[BUS] %zu uplinks and downlink requests dropped while the queue was full", dropped);
    return taken;
}

void BusProcessor::addConsumer(int32_t type, IBusConsumer* consumer) {
    m_routes.emplace_back(type, consumer);
}

std::size_t BusProcessor::process(const std::function<bool()>& stopRequested) {
    std::deque<BusMessage> pending = takeQueue();
    while (!pending.empty()) {
        // Checked before each message: with five taken and a stop after two are delivered, the
        // three left, including the front one, are returned as dropped.
        if (stopRequested && stopRequested())
            return pending.size();
        BusMessage& message = pending.front();
        for (const auto& route : m_routes) {
            if (route.first == message.type)
                route.second->consume(message);
        }
        pending.pop_front();
    }
    return 0;
}

std::size_t BusProcessor::clear() {
    return takeQueue().size();
}
