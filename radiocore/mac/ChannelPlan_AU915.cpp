/*
 * AU915 sub-band channel plan. The constructor passes its Region and then sets power, datarate,
 * SNR, beacon and payload limits. The datarate maps treat 500 kHz specially: DR6 is the uplink at
 * SF8, and DR8 to DR13 are downlinks at SF12 down to SF7.
 */
#include "Lora/SubBandChannelPlans.h"

#include <limits>

namespace Lora {
namespace {

// DR7, DR14 and DR15 have zero payload, so they carry nothing.
const uint8_t MAX_PAYLOAD[16] = {64, 64, 64, 128, 255, 255, 255, 0, 66, 142, 255, 255, 255, 255, 0, 0};
constexpr uint8_t UPLINK_500_DATARATE = 6;

}  // namespace

ChannelPlan_AU915::ChannelPlan_AU915(const ChannelPlanSettings& planSettings)
    : SubBandChannelPlan(planSettings,
                         Region{915200000, 915900000, 30, std::numeric_limits<int8_t>::min(), 8}) {
    deviceMinTxPower = 2;
    deviceMaxTxPower = 30;
    minDatarate = 0;
    maxDatarate = 6;
    maxRx1DatarateOffset = 5;
    snrOffset = 200;
    snrStep = 30;
    beaconPayloadLength = 19;
    maxPayloadTable = MAX_PAYLOAD;
}

DatarateSpec ChannelPlan_AU915::getDatarateParameters(uint8_t datarate) const {
    if (datarate <= 5) return {125, 12u - datarate};
    if (datarate == 6) return {500, 8};
    // DR8 gives SF12 and DR13 gives SF7. DR7 and anything above 13 fall through to SF12 at 500
    // kHz.
    if (datarate >= 8 && datarate <= 13) return {500, 20u - datarate};
    return {500, 12};
}

uint8_t ChannelPlan_AU915::getDatarate(uint32_t bandwidth, uint32_t spreadingFactor, bool uplink) const {
    if (bandwidth == 500) {
        // SF8 at 500 kHz is DR6 on an uplink but DR12 on a downlink.
        if (spreadingFactor == 8 && uplink) return UPLINK_500_DATARATE;
        return spreadingFactor <= 20 ? static_cast<uint8_t>(20 - spreadingFactor) : 0;
    }
    if (bandwidth == 125) return spreadingFactor <= 12 ? static_cast<uint8_t>(12 - spreadingFactor) : 0;
    return 0;
}

}  // namespace Lora
