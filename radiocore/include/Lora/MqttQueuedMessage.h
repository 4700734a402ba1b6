#pragma once
// One network-server event waiting in the MQTT send queue.
#include <cstdint>
#include <string>

#include "nrv/AutoPtr.h"

struct MqttQueuedMessage {
    // A private copy of the payload followed by one 0 byte, so a text payload
    // can be handed on as a C string; length + 1 bytes.
    NRV::AutoPtr<uint8_t> payload;
    // Payload bytes, without the added 0.
    int32_t length = 0;
    // An EUI text, several joined by "/", or empty.
    std::string prefix;
    std::string event;

    // "lora/" + prefix + "/" + event, or "lora/" + event without a prefix.
    std::string topic() const;
};
