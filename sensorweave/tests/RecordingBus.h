#pragma once
// A bus that keeps what is pushed to it, for tests of producers.
#include <mutex>
#include <utility>
#include <vector>

#include "IBus.h"

class RecordingBus : public IBus {
public:
    void push(BusMessage message) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_messages.push_back(std::move(message));
    }
    void addConsumer(int32_t, IBusConsumer*) override {}

    std::vector<BusMessage> messages() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_messages;
    }
    size_t size() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_messages.size();
    }

private:
    std::mutex m_lock;
    std::vector<BusMessage> m_messages;
};
