#pragma once
// The network server's values that the application-layer tools read once
// (NetworkServerQuery::loadNetworkConfig) and then share.
#include <cstdint>

#include "LoraApp/Eui64.h"

namespace NRV {
namespace LoRa {

struct NetworkSettings {
    int32_t rx2Frequency = 0;
    int32_t rx2Datarate = 0;
    int32_t netId = 0;
    uint16_t deviceQueueSize = 0;
    uint16_t kelpPort = 0;
    bool kelpEnabled = false;
    // Largest application payload of one RX2 frame.
    uint32_t maxPayload = 0;
    // Air time of a largest RX2 frame, as the network server reports it.
    uint32_t duration = 3000;
    double dutyCycle = 1.0;
    // The board's own gateway (packet forwarder on 127.0.0.1).
    Eui64 gatewayEui;

    // The process-wide record. Written only by loadNetworkConfig, on the
    // main thread before the tools start their sessions.
    static NetworkSettings& instance();
};

}  // namespace LoRa
}  // namespace NRV
