/*
 * RU864 list-based channel plan. The constructor sets power, datarate, beacon and payload limits
 * and builds the channel list from two defaults plus up to two configured centres. The DR6 and FSK
 * channels reuse the two default frequencies. Frequencies from 864 to 865 MHz are in duty-cycle
 * band 0 and all others are in band 1. alignFrequency snaps values just above each default channel
 * onto it.
 */
#include <algorithm>

#include "Lora/RegionalChannelPlans.h"

namespace Lora {
namespace {

const uint8_t MAX_PAYLOAD[16] = {64, 64, 64, 128, 255, 255, 255, 255};
const std::vector<uint32_t> DEFAULT_CHANNELS = {8689000, 8691000};  // 100 Hz units
// DR6 and FSK add entries on the existing default frequencies rather than new ones.
constexpr uint32_t DR6_CHANNEL = 8689000;
constexpr uint32_t FSK_CHANNEL = 8691000;

bool within(uint32_t value, uint32_t low, uint32_t high) { return value >= low && value <= high; }

}  // namespace

ChannelPlan_RU864::ChannelPlan_RU864(const ChannelPlanSettings& planSettings)
    : ListChannelPlan(planSettings, {864000000, 870000000}) {
    deviceMinTxPower = 2;
    // 16 is both the device maximum and the ceiling in getMaxTxPower.
    deviceMaxTxPower = 16;
    minDownlinkDatarate = 0;
    maxDownlinkDatarate = 7;
    maxRx1DatarateOffset = 5;
    channelMask = 3;
    beaconDatarate = 3;
    beaconFrequency = 869100000;
    beaconFrequencyCount = 1;
    beaconPayloadLength = 17;
    defaultChannelCount = 2;
    cfListChannelCount = 5;
    maxPayloadTable = MAX_PAYLOAD;
    buildChannelList();
}

int8_t ChannelPlan_RU864::getLowerTxPower(int8_t power) const {
    return static_cast<int8_t>(std::max<int>(deviceMinTxPower, power - 2));
}

int8_t ChannelPlan_RU864::getMaxTxPower(uint32_t) const { return limitToConfiguredPower(16); }

uint8_t ChannelPlan_RU864::getTxPowerIndex(int8_t power) const {
    if (power > deviceMaxTxPower) return 0;
    const int distance = deviceMaxTxPower - power;
    // Two dB per index, capped at 7. Power 10 gives 3, and power 2 gives distance 14 > 13, so 7.
    return static_cast<uint8_t>(distance > 13 ? 7 : distance / 2);
}

uint8_t ChannelPlan_RU864::getDutyCycleBand(uint32_t frequency) const {
    // Bounds are inclusive, so exactly 864 and 865 MHz are in band 0.
    return (frequency < 864000000 || frequency > 865000000) ? 1 : 0;
}

DatarateSpec ChannelPlan_RU864::getDatarateParameters(uint8_t datarate) const {
    if (datarate <= 5) return {125, 12u - datarate};
    if (datarate == 6) return {250, 7};
    if (datarate == 7) return {0, FSK_SPREADING_FACTOR};
    return {125, 12};
}

uint8_t ChannelPlan_RU864::getDatarate(uint32_t bandwidth, uint32_t spreadingFactor, bool) const {
    if (spreadingFactor == 7 && bandwidth == 250) return 6;
    if (spreadingFactor == FSK_SPREADING_FACTOR) return 7;
    if (bandwidth == 125 && spreadingFactor <= 12) return static_cast<uint8_t>(12 - spreadingFactor);
    return 0;
}

RxWindowParameters ChannelPlan_RU864::getRxWindowParameters(PlanDevice* device, bool forJoin,
                                                             uint32_t uplinkFrequency, uint8_t uplinkDatarate,
                                                             int8_t window) const {
    if (window == WINDOW_RX1) {
        const uint8_t datarate =
            forJoin ? uplinkDatarate : offsetDatarate(uplinkDatarate, rx1DatarateOffset(device), minDownlinkDatarate);
        return listRx1Window(device, uplinkFrequency, uplinkDatarate, datarate);
    }
    return listOtherWindow(device, forJoin, window, 0, 869100000);
}

uint8_t ChannelPlan_RU864::getDefaultRx2Datarate() const { return 0; }

void ChannelPlan_RU864::buildChannelList() {
    uint32_t centreA = settings.frequencyRU;
    uint32_t centreB = settings.frequencyRU2;
    uint32_t perCentreA = 5;
    uint32_t perCentreB = 5;
    if (settings.hardware.cardIsLora21) {
        perCentreA = 8;
        // On Lora21 cards, a second centre at exactly 864.5 MHz gets 5 channels instead of 8.
        perCentreB = centreB == 864500000 ? 5 : 8;
        if (!within(centreA, 868100000, 868900000)) centreA = 0;
        if (!within(centreB, 864500000, 868900000)) centreB = 0;
    } else {
        if (!within(centreA, 864500000, 869500000)) centreA = 0;
        // A second centre is used only when there is a second concentrator.
        if (!settings.hardware.secondConcentrator || !within(centreB, 864500000, 869500000)) centreB = 0;
    }
    // Limits are 8 for the first centre and 14 for the second.
    setLoraChannels(buildChannelFrequencies(DEFAULT_CHANNELS, centreA, centreB, perCentreA, 8, perCentreB, 14));
    if (settings.maxDatarate > 5) appendChannel(DR6_CHANNEL, DR_RANGE_LORA_250);
    if (settings.maxDatarate > 6) appendChannel(FSK_CHANNEL, DR_RANGE_FSK);
}

// Returns the stored pingSlotFrequency as is, with no region-specific calculation.
uint32_t ChannelPlan_RU864::getPingSlotFrequency() const { return pingSlotFrequency; }

uint32_t ChannelPlan_RU864::alignFrequency(uint32_t frequency) const {
    // In 100 Hz units. For example, 8689500 becomes 8689000. The defaults themselves and values
    // outside both ranges are returned unchanged.
    if (within(frequency, 8689001, 8690999)) return 8689000;
    if (within(frequency, 8691001, 8692999)) return 8691000;
    return frequency;
}

}  // namespace Lora
