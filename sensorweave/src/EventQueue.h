#pragma once
// The downlink event queue: other programs push JSON entries onto the list
// "lora-downlink-queue"; the service's event-queue thread pops them from the
// tail (oldest first) over a connection of its own.
#include <atomic>
#include <string>

#include "plantlink/Database.h"

class EventQueueHandler;

class EventQueue : public NRV::SCADA::Database {
public:
    static const char* const QUEUE_KEY;  // "lora-downlink-queue"
    typedef void (*EntryCallback)(const std::string& entry, EventQueueHandler* handler);

    static EventQueue& instance();

    // Pops entries and hands each to `callback` until requestStop(); sees
    // the request within about a second. Returns 0.
    int run(EntryCallback callback, EventQueueHandler* handler);
    // Any thread.
    void requestStop();
    // Lets run() go again after a stop (a handler started anew).
    void clearStop();

private:
    EventQueue();
    // Waits after a failed pop so that a server that is away costs no CPU;
    // cut short by a stop request.
    void pauseAfterFailure();

    std::atomic<bool> m_stop;
};
