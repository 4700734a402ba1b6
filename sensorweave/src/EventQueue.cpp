/*
 * Pops downlink entries in a loop on the calling thread and hands each to a callback, until the
 * atomic stop flag is set.
 */
#include "EventQueue.h"

#include <chrono>
#include <thread>

namespace {

const uint32_t POP_TIMEOUT_SECONDS = 1;
const int FAILURE_PAUSE_STEPS = 10;
const auto FAILURE_PAUSE_STEP = std::chrono::milliseconds(100);

}  // namespace

const char* const EventQueue::QUEUE_KEY = "lora-downlink-queue";

EventQueue::EventQueue() : m_stop(false) {}

EventQueue& EventQueue::instance() {
    static EventQueue queue;
    return queue;
}

void EventQueue::requestStop() { m_stop.store(true); }

void EventQueue::clearStop() { m_stop.store(false); }

int EventQueue::run(EntryCallback callback, EventQueueHandler* handler) {
    while (!m_stop.load()) {
        std::string entry;
        // The 1 s timeout bounds how long a stop request waits; a timeout just loops again.
        const int result = brpop(QUEUE_KEY, POP_TIMEOUT_SECONDS, &entry);
        if (result == DB_OK) {
            callback(entry, handler);
        } else if (result != DB_TIMEOUT) {
            pauseAfterFailure();
        }
    }
    return 0;
}

void EventQueue::pauseAfterFailure() {
    // At most 10 steps of 100 ms, so a failing server is retried about once a second and a stop is
    // seen within 100 ms.
    for (int step = 0; step < FAILURE_PAUSE_STEPS && !m_stop.load(); ++step) std::this_thread::sleep_for(FAILURE_PAUSE_STEP);
}
