#pragma once
// Events and texts the downlink side publishes about queued downlinks.
#include <json/json.h>

#include <string>

#include "Lora/EUI.h"
#include "Lora/Frame.h"

namespace DownlinkEvents {

// A value of the server's own making (frequencies in MHz among them) as the
// downlink events carry it.
std::string text(const Json::Value& value);

// An application's request echoed back to it: its numbers as the JSON
// library writes them, so that each reads back as the value it sent.
std::string requestText(const Json::Value& request);

// A queued downlink in the members of a downlink request: "deveui", "id",
// "port", "data" (Base64), "data_size", "ack", "ack_retries", "rx_wnd".
Json::Value entryJson(const Lora::FrameApplicationData& entry, const Lora::EUI& deviceEui);

// A queued downlink leaves the queue unsent: its downlink_queue row is
// deleted and the application is told with "down_dropped".
void discard(const Lora::FrameApplicationData& entry, const Lora::EUI& deviceEui);

// "cleared": the device's queue is empty.
void publishCleared(const Lora::EUI& deviceEui);

}  // namespace DownlinkEvents
