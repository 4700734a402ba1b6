#pragma once
// The txpk object of a PULL_RESP: how a gateway transmits one downlink
// frame, built from what the gateway heard of the device's last uplink.
#include <json/json.h>

#include <cstddef>
#include <cstdint>

class BestGatewayChannel;
class Device;

// The frame about to go out.
struct TxpkFrame {
    const uint8_t* bytes = nullptr;
    std::size_t length = 0;
    bool joinAccept = false;
    // Gateway time (tmst µs, or tmms with `gpsTime`) the frame was scheduled
    // for; 0 when it was not.
    uint64_t scheduledTime = 0;
    bool gpsTime = false;
};

// Adds "txpk" to `output` for sending the frame through `gatewayEui` in
// receive window `window` (1 RX1, 2 RX2, 3 ping slot, 4 class C). Adds
// nothing, with a warning, when the EUI is 0 or all ones or the device's
// table does not hold the gateway; false then.
bool formTxpkJson(const BestGatewayChannel& gateways, Device& device, uint64_t gatewayEui, const TxpkFrame& frame,
                  Json::Value& output, int8_t window);
