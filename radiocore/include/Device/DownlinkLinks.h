#pragma once
// What the downlink side of the MAC layer reaches outside itself: the
// datagram that carries a txpk to its gateway, the redundancy role, and the
// cloud-service client that takes the relay's replies. Start-up fills this
// once, before any worker thread runs.
#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <string>

class Device;
struct MacLinks;
namespace Lora {
class FrameApplicationData;
}

struct DownlinkLinks {
    // Sends the txpk text as a PULL_RESP to the gateway's pull address;
    // false when the datagram did not leave. Without it nothing is sent.
    std::function<bool(const sockaddr_in& to, uint64_t gatewayEui, const std::string& txpk)> sendPullResponse;
    // This server handles the gateway traffic (a secondary sends nothing).
    // Without it the server counts as active.
    std::function<bool()> isActivePrimary;
    // The class B/C scheduler: books a window for the queued downlink and
    // stamps it with its times; false when none was booked. Without it class
    // B and C downlinks wait for class A windows.
    std::function<bool(Device&, Lora::FrameApplicationData& frame)> scheduleClassBcDownlink;
    // A cloud relay reply received on "lora/kelp".
    std::function<void(const std::string& topic, const std::string& payload)> handleKelpMessage;
};

DownlinkLinks& downlinkLinks();

// Puts the device transmit controller's operations into the MAC links of
// the uplink and join paths: the per-uplink update, the MAC commands of an
// uplink, restored and join-accept downlinks, gateway candidates.
void connectDownlinkSide(MacLinks& links);
