#pragma once
// A bus that keeps what is pushed onto it, for the producers' tests.
#include <mutex>
#include <vector>

#include "IBus.h"

class RecordingBus : public IBus {
public:
    void push(const BusMessage& message) override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_messages.push_back(message);
    }
    void addConsumer(int32_t, IBusConsumer*) override {}

    std::vector<BusMessage> messages() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_messages;
    }

private:
    std::mutex m_lock;
    std::vector<BusMessage> m_messages;
};
