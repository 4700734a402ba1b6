#pragma once
// One unit of work on the service's in-process bus.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <rapidjson/document.h>

enum BusMessageType : int32_t {
    UplinkReceived = 0,       // uplink event as received; to the decoder
    UplinkDecoded = 1,        // event plus "uplinkDecoded"; stored, then published
    EventQueueNotice = 2,     // no producer
    DownlinkSendRequest = 3,  // {"deveui","port","data"}; queued at the network server
    DownlinkClearRequest = 4, // device queue to clear; no document
    DownlinkSendStatus = 5,   // {..., "scheduleDownlinkStatus"}; stored
    DownlinkClearStatus = 6,  // {..., "scheduleDownlinkStatus"}; stored
};

// Source family of a message; LoRaWAN is the only one.
const int32_t BUS_SUBSYSTEM_LORAWAN = 0;

// A message travels by moving: it is parsed or built once, and the bus and
// the consumers that pass its document on take it over rather than copy it.
// Its document lives in a pool of its own, sized after the document rather
// than in the pool's 64 KB default chunks, so that a burst of queued
// messages costs about what their documents hold.
struct BusMessage {
    BusMessage();
    BusMessage(int32_t type, int32_t subSystem, std::string id);
    // A deep copy, in a pool of its own, for a producer that keeps its message.
    BusMessage(const BusMessage& other);
    BusMessage& operator=(const BusMessage& other);
    // Leaves `other` with a null document and no pool: nothing more may be
    // added to it.
    BusMessage(BusMessage&& other) noexcept = default;
    BusMessage& operator=(BusMessage&& other) noexcept;

    // The memory the message's document holds (its pool); 0 once moved from.
    std::size_t heldBytes() const;

    int32_t type = UplinkReceived;
    int32_t subSystem = BUS_SUBSYSTEM_LORAWAN;
    std::string id;

private:
    // Declared before the document: built first, destroyed last.
    std::unique_ptr<rapidjson::MemoryPoolAllocator<>> m_pool;

public:
    rapidjson::Document document;
};
