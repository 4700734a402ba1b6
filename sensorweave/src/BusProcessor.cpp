#include "BusProcessor.h"

void BusProcessor::push(const BusMessage& message) {
    // The copy is made outside the lock; only the append is locked.
    BusMessage copy(message);
    std::lock_guard<std::mutex> guard(m_lock);
    m_queue.push_back(std::move(copy));
}

void BusProcessor::addConsumer(int32_t type, IBusConsumer* consumer) {
    m_routes.emplace_back(type, consumer);
}

std::size_t BusProcessor::process(const std::function<bool()>& stopRequested) {
    std::deque<BusMessage> pending;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        pending.swap(m_queue);
    }
    while (!pending.empty()) {
        if (stopRequested && stopRequested())
            return pending.size();
        const BusMessage& message = pending.front();
        for (const auto& route : m_routes) {
            if (route.first == message.type)
                route.second->consume(message);
        }
        pending.pop_front();
    }
    return 0;
}

std::size_t BusProcessor::clear() {
    std::deque<BusMessage> pending;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        pending.swap(m_queue);
    }
    return pending.size();
}
