#pragma once
// What a sent downlink leaves for its follow-up (its packet row, events and
// queue-row deletion), taken when its datagram left.
#include <json/json.h>

#include <cstdint>
#include <string>

#include "Lora/EUI.h"
#include "Lora/Frame.h"

class Device;

struct SentDownlink {
    Lora::Frame frame;
    Json::Value txpk;
    uint64_t gatewayEui = 0;
    bool joinAccept = false;
    int32_t inFlightId = 0;
    uint32_t downCounter = 0;
    std::string macCommandHex;  // the MAC commands sent
    std::string payloadText;    // Base64 of the plain payload
    Lora::EUI deviceEui;
    Lora::EUI appEui;
    // The queue entry the frame carried, left the queue: its row goes.
    int32_t sentQueueId = 0;
    // The device's queue is empty now ("cleared").
    bool cleared = false;
};

// The packet row, "packet_sent" (and "mac_sent"), the cloud report, the
// deletion of the queue entry's row and "cleared", in that order. Run under
// the device's transmit lock; the row takes the device's address and
// downlink counter as they are then.
void followUp(Device& device, const SentDownlink& sent);
