#pragma once
// The "up" event of an accepted uplink and its cloud report.
#include <rapidjson/document.h>

#include <string>

class Device;

namespace Lora {
class ReceivedFrame;
}

namespace UplinkEvent {

// The event payload: the frame's rxpk copy with the frame members (see
// ReceivedFrame::buildUplinkJson), then the device members, and the current
// time when the gateway gave none.
void build(const Device& device, Lora::ReceivedFrame& frame, rapidjson::Document& event);
std::string compactText(const rapidjson::Value& value);

// The cloud relay request that reports the uplink: the event read back with
// its report changes, under "m1/gateways/<gateway>/uplink_packets".
std::string cloudReport(const Device& device, const Lora::ReceivedFrame& frame, const std::string& eventText);

}  // namespace UplinkEvent
