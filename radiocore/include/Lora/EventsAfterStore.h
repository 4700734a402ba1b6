#pragma once
// Holds the events that the calling thread queues while it lives. When it
// ends they go to the send queue, in their order, once every database write
// queued before that moment is committed: the events of an uplink never
// reach the broker before its frame counter is stored, so an uplink played
// again after a crash is refused as a replay.
#include "Lora/EventQueue.h"

namespace Lora {

class EventsAfterStore {
public:
    EventsAfterStore() = default;
    ~EventsAfterStore();
    EventsAfterStore(const EventsAfterStore&) = delete;
    EventsAfterStore& operator=(const EventsAfterStore&) = delete;

private:
    EventHold m_hold;
};

}  // namespace Lora
