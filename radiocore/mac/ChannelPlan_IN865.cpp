/*
 * IN865 list-based channel plan. The constructor sets power, datarate, beacon and payload limits
 * and builds the channel list from three defaults. A configured centre between 866 and 867 MHz
 * adds a fourth fixed channel and four more around the centre. DR6 is never used: SNR-based
 * choices and RX1 datarates that land on DR6 become DR5. The FSK channel is added from maxDatarate
 * 6 upward, and frequencies are never realigned.
 */
#include <algorithm>

#include "Lora/RegionalChannelPlans.h"

namespace Lora {
namespace {

const uint8_t MAX_PAYLOAD[16] = {64, 64, 64, 128, 255, 255, 255, 255};

// 100 Hz units.
const std::vector<uint32_t> DEFAULT_CHANNELS = {8650625, 8654025, 8659850};
// Added only together with the centre channels.
constexpr uint32_t FOURTH_CHANNEL = 8652325;
constexpr uint32_t FSK_BASE = 865200000;  // Hz
// Gap between the four channels placed around the configured centre.
constexpr uint32_t CHANNEL_SPACING = 200000;  // Hz

// Offsets 6 and 7 raise the RX1 datarate above the uplink's.
constexpr int RAISING_OFFSET_6 = 6;
constexpr int RAISING_OFFSET_7 = 7;
// DR6 is not a downlink datarate of the region.
constexpr uint8_t UNUSED_DATARATE = 6;
constexpr uint8_t REPLACEMENT_DATARATE = 5;

}  // namespace

ChannelPlan_IN865::ChannelPlan_IN865(const ChannelPlanSettings& planSettings)
    : ListChannelPlan(planSettings, {865000000, 867000000}) {
    deviceMinTxPower = 2;
    deviceMaxTxPower = 30;
    minDownlinkDatarate = 0;
    maxDownlinkDatarate = 7;
    maxRx1DatarateOffset = 7;
    channelMask = 7;
    beaconDatarate = 4;
    beaconFrequency = 866550000;
    beaconFrequencyCount = 1;
    beaconPayloadLength = 19;
    defaultChannelCount = 3;
    cfListChannelCount = 5;
    maxPayloadTable = MAX_PAYLOAD;
    buildChannelList();
}

int8_t ChannelPlan_IN865::getLowerTxPower(int8_t power) const {
    return static_cast<int8_t>(std::max<int>(deviceMinTxPower, power - 2));
}

uint8_t ChannelPlan_IN865::getDatarateForSnr(int32_t snr) const {
    const uint8_t datarate = ChannelPlan::getDatarateForSnr(snr);
    // A DR6 suggested by the base SNR mapping is turned into DR5.
    return datarate == UNUSED_DATARATE ? REPLACEMENT_DATARATE : datarate;
}

int8_t ChannelPlan_IN865::getMaxTxPower(uint32_t) const { return limitToConfiguredPower(30); }

uint8_t ChannelPlan_IN865::getTxPowerIndex(int8_t power) const {
    if (power > 30) return 0;
    // Two dB per index with no cap: 30 gives 0, 20 gives 5, 2 gives 14.
    return static_cast<uint8_t>((30 - power) / 2);
}

uint8_t ChannelPlan_IN865::getDutyCycleBand(uint32_t) const { return 0; }

DatarateSpec ChannelPlan_IN865::getDatarateParameters(uint8_t datarate) const {
    if (datarate <= 5) return {125, 12u - datarate};
    if (datarate == 7) return {0, FSK_SPREADING_FACTOR};
    // DR6 and anything above DR7 fall back to SF12 at 125 kHz.
    return {125, 12};
}

uint8_t ChannelPlan_IN865::getDatarate(uint32_t bandwidth, uint32_t spreadingFactor, bool) const {
    if (spreadingFactor == FSK_SPREADING_FACTOR) return 7;
    if (bandwidth == 125 && spreadingFactor <= 12) return static_cast<uint8_t>(12 - spreadingFactor);
    return 0;
}

RxWindowParameters ChannelPlan_IN865::getRxWindowParameters(PlanDevice* device, bool forJoin,
                                                             uint32_t uplinkFrequency, uint8_t uplinkDatarate,
                                                             int8_t window) const {
    // RX2 and other windows use DR2 at 866.55 MHz.
    if (window != WINDOW_RX1) return listOtherWindow(device, forJoin, window, 2, 866550000);
    if (forJoin) return listRx1Window(device, uplinkFrequency, uplinkDatarate, uplinkDatarate);

    const int offset = rx1DatarateOffset(device);
    uint8_t datarate = 0;
    if (offset == RAISING_OFFSET_6 || offset == RAISING_OFFSET_7) {
        const int raised = uplinkDatarate + offset - 5;
        // For example, uplink DR4 with offset 7 gives 4+7-5 = 6, which the line below turns into
        // DR5.
        datarate = static_cast<uint8_t>(std::min<int>(std::max<int>(raised, minDownlinkDatarate), maxDownlinkDatarate));
    } else {
        datarate = offsetDatarate(uplinkDatarate, offset, minDownlinkDatarate);
    }
    if (datarate == UNUSED_DATARATE) datarate = REPLACEMENT_DATARATE;
    return listRx1Window(device, uplinkFrequency, uplinkDatarate, datarate);
}

uint8_t ChannelPlan_IN865::getDefaultRx2Datarate() const { return 2; }

void ChannelPlan_IN865::buildChannelList() {
    std::vector<uint32_t> frequencies = DEFAULT_CHANNELS;
    const uint32_t centre = settings.frequencyIN;
    // Bounds are inclusive. Centre 866.5 MHz adds channels at 866.3, 866.5, 866.7 and 866.9 MHz,
    // stored as 8663000 to 8669000.
    if (centre >= 866000000 && centre <= 867000000) {
        frequencies.push_back(FOURTH_CHANNEL);
        for (int i = -1; i <= 2; ++i) frequencies.push_back(shiftHz(centre, int64_t(i) * CHANNEL_SPACING) / 100);
    }
    setLoraChannels(frequencies);
    // The threshold is DR5 rather than DR6, so maxDatarate 6 already adds the FSK channel.
    if (settings.maxDatarate > 5) appendChannel(shiftHz(FSK_BASE, settings.frequencyOffsetDR7) / 100, DR_RANGE_FSK);
}

uint32_t ChannelPlan_IN865::alignFrequency(uint32_t frequency) const { return frequency; }

}  // namespace Lora
