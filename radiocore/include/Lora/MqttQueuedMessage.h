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
    // Built once when the event is queued: the MQTT thread publishes it and
    // sends it with the local copy as it is.
    std::string topic;
};

// "lora/" + prefix + "/" + event, or "lora/" + event without a prefix. The
// prefix is an EUI text, several joined by "/", or empty.
std::string mqttEventTopic(const std::string& prefix, const std::string& event);
