#pragma once
// Turns entries of the downlink event queue into bus messages: a downlink
// request {"id", "payload": "HEX:PORT"} becomes a send request (type 3) with
// the payload in Base64, {"id", "payload": ":"} a clear request (type 4).
// Entries are checked here; a bad one is logged whole and dropped.
#include <string>
#include <thread>

#include "IBus.h"

class EventQueueHandler : public IBusConsumer {
public:
    explicit EventQueueHandler(IBus* bus);
    // Stops the thread if it still runs.
    ~EventQueueHandler() override;
    EventQueueHandler(const EventQueueHandler&) = delete;
    EventQueueHandler& operator=(const EventQueueHandler&) = delete;

    // Nothing arrives for it on the bus.
    void consume(BusMessage& message) override;

    // Starts the thread that pops the queue; false when it cannot be made.
    bool start();
    // Sets the stop flag and waits for the thread (at most the pop time-out
    // and the entry in hand).
    void stop();

    IBus* bus() const { return m_bus; }

private:
    IBus* m_bus;
    std::thread m_thread;
};

// Checks one entry and pushes the bus message it asks for.
void handleEntry(const std::string& entry, EventQueueHandler* handler);
// Hex digits (either case, an even number) to standard padded Base64; false
// when the text is not such hex. The empty text gives true and "".
bool hexToBase64(const std::string& hex, std::string& base64);
