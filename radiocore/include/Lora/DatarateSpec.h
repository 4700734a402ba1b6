#pragma once
// A LoRa or FSK modulation as {bandwidth, spreading factor}.
#include <cstdint>

namespace Lora {

constexpr uint32_t FSK_SPREADING_FACTOR = 13;

struct DatarateSpec {
    uint32_t bandwidth = 0;        // kHz; 0 for FSK
    uint32_t spreadingFactor = 0;  // 7..12; FSK_SPREADING_FACTOR for FSK

    // The current channel plan's datarate index for this modulation (0 when
    // no plan is set). `uplink` tells the 64-channel plans that 500 kHz SF8
    // is their uplink datarate rather than a downlink one.
    uint8_t toDatarate(bool uplink) const;

    bool operator==(const DatarateSpec& other) const {
        return bandwidth == other.bandwidth && spreadingFactor == other.spreadingFactor;
    }
};

}  // namespace Lora
