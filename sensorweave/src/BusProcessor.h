#pragma once
// The bus: a locked first-in-first-out queue, drained by the main thread.
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>
#include <vector>

#include "IBus.h"

class BusProcessor : public IBus {
public:
    void push(const BusMessage& message) override;
    void addConsumer(int32_t type, IBusConsumer* consumer) override;

    // Delivers every message queued before the call to every consumer of
    // its type; what consumers push meanwhile waits for the next call.
    void process();

private:
    std::mutex m_lock;
    std::vector<std::pair<int32_t, IBusConsumer*>> m_routes;
    std::deque<BusMessage> m_queue;
};
