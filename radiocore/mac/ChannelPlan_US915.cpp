/*
 * Sets the US915 limits and payload table for the sub-band plan, and converts datarates to and
 * from bandwidth and spreading factor, with uplinks and downlinks mapped differently at 500 kHz.
 */
#include "Lora/SubBandChannelPlans.h"

namespace Lora {
namespace {

const uint8_t MAX_PAYLOAD[16] = {24, 66, 138, 255, 255, 0, 0, 0, 66, 142, 255, 255, 255, 255, 0, 0};
constexpr uint8_t UPLINK_500_DATARATE = 4;

}  // namespace

ChannelPlan_US915::ChannelPlan_US915(const ChannelPlanSettings& planSettings)
    : SubBandChannelPlan(planSettings, Region{902300000, 903000000, 36, 0, 10}) {
    deviceMinTxPower = 10;
    deviceMaxTxPower = 30;
    minDatarate = 0;
    maxDatarate = 4;
    maxRx1DatarateOffset = 3;
    snrOffset = 150;
    snrStep = 30;
    beaconPayloadLength = 23;
    maxPayloadTable = MAX_PAYLOAD;
}

DatarateSpec ChannelPlan_US915::getDatarateParameters(uint8_t datarate) const {
    // Results are {bandwidth, spreading factor}. DR0 to DR3 are 125 with factor 10 minus the
    // datarate, so DR2 gives {125, 8}. DR4 gives {500, 8}. DR8 to DR13 give {500, 20 minus the
    // datarate}, so DR10 gives {500, 10}.
    if (datarate <= 3) return {125, 10u - datarate};
    if (datarate == 4) return {500, 8};
    if (datarate >= 8 && datarate <= 13) return {500, 20u - datarate};
    return {500, 10};
}

uint8_t ChannelPlan_US915::getDatarate(uint32_t bandwidth, uint32_t spreadingFactor, bool uplink) const {
    if (bandwidth == 500) {
        // Factor 8 at 500 is DR4 for an uplink but DR12 for a downlink. At 125, factor 7 gives
        // DR3. A factor above the range, or any other bandwidth, gives 0.
        if (spreadingFactor == 8 && uplink) return UPLINK_500_DATARATE;
        return spreadingFactor <= 20 ? static_cast<uint8_t>(20 - spreadingFactor) : 0;
    }
    if (bandwidth == 125) return spreadingFactor <= 10 ? static_cast<uint8_t>(10 - spreadingFactor) : 0;
    return 0;
}

}  // namespace Lora
