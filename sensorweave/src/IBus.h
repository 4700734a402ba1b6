#pragma once
// The bus as producers and consumers see it.
#include <cstdint>

#include "BusMessage.h"

class IBusConsumer {
public:
    // Runs on the main thread inside a bus pass.
    virtual void consume(const BusMessage& message) = 0;
    virtual ~IBusConsumer() = default;
};

class IBus {
public:
    // Queues a copy; the caller may destroy or change its message at once.
    // Safe from any thread.
    virtual void push(const BusMessage& message) = 0;
    // Adds `consumer` (not owned) for `type`; delivery follows the order of
    // registration. Only before the bus is first processed.
    virtual void addConsumer(int32_t type, IBusConsumer* consumer) = 0;
    virtual ~IBus() = default;
};
