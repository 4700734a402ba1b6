#pragma once
// The bus: a locked first-in-first-out queue, drained by the main thread.
#include <cstdint>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "IBus.h"

class BusProcessor : public IBus {
public:
    // What the queue may hold of work from outside (uplinks from the
    // broker, downlink requests from the database): beyond it such a
    // message is dropped, so that a sender faster than the decoders cannot
    // grow the service without bound. What consumers push (records and
    // statuses of work already taken) is always queued.
    static constexpr std::size_t MAX_QUEUED_INTAKE_BYTES = 32 * 1024 * 1024;

    void push(BusMessage message) override;
    void addConsumer(int32_t type, IBusConsumer* consumer) override;

    // Delivers every message queued before the call to every consumer of
    // its type; what consumers push meanwhile waits for the next call.
    // Once `stopRequested` holds, the pass ends after the message in hand
    // and the messages it has not reached are dropped: a stop waits for
    // one message's work, not for a whole backlog of slow ones. Returns the
    // number dropped.
    std::size_t process(const std::function<bool()>& stopRequested = std::function<bool()>());
    // Drops what is queued; the number dropped.
    std::size_t clear();

private:
    std::mutex m_lock;
    std::vector<std::pair<int32_t, IBusConsumer*>> m_routes;
    // Takes the queue under the lock and starts its count afresh.
    std::deque<BusMessage> takeQueue();

    std::deque<BusMessage> m_queue;
    std::size_t m_queuedIntakeBytes = 0;
    std::size_t m_droppedIntake = 0;  // since the queue was last taken
};
