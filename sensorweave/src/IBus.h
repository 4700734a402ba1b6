#pragma once
// The bus as producers and consumers see it.
#include <cstdint>

#include "BusMessage.h"

class IBusConsumer {
public:
    // Runs on the main thread inside a bus pass. The message is the bus's,
    // lent to each consumer of its type in turn and destroyed after the
    // last: a consumer that passes its document on moves it rather than
    // copy it, and is then the last consumer of that type.
    virtual void consume(BusMessage& message) = 0;
    virtual ~IBusConsumer() = default;
};

class IBus {
public:
    // Queues the message: handed over with std::move, or else a copy, and
    // the caller may change its own at once. Safe from any thread.
    virtual void push(BusMessage message) = 0;
    // Adds `consumer` (not owned) for `type`; delivery follows the order of
    // registration. Only before the bus is first processed.
    virtual void addConsumer(int32_t type, IBusConsumer* consumer) = 0;
    virtual ~IBus() = default;
};
