/*
 * ISM2400 list-based channel plan for the 2.4 GHz band. All datarates use one 812 kHz bandwidth,
 * so datarate and spreading factor map one to one and the bandwidth is ignored. The constructor
 * sets power, datarate, beacon and payload limits and builds the channel list from the configured
 * frequency lists, counted in 200 Hz units. A second concentrator's list is merged in up to six
 * channels. Frequencies are never realigned.
 */
#include <algorithm>

#include "Lora/RegionalChannelPlans.h"

namespace Lora {
namespace {

const uint8_t MAX_PAYLOAD[16] = {64, 128, 255, 255, 255, 255, 255, 255};
constexpr uint32_t CHANNEL_UNIT_HZ = 200;  // the 2.4 GHz channel lists count in 200 Hz
constexpr uint32_t BANDWIDTH_KHZ = 812;
// Cap on the merged list when a second concentrator contributes channels.
constexpr std::size_t MAX_CHANNELS = 6;

}  // namespace

ChannelPlan_ISM2400::ChannelPlan_ISM2400(const ChannelPlanSettings& planSettings)
    : ListChannelPlan(planSettings, {2400000000, 2483500000}) {
    deviceMinTxPower = 2;
    deviceMaxTxPower = 10;
    minDownlinkDatarate = 0;
    maxDownlinkDatarate = 7;
    maxRx1DatarateOffset = 5;
    channelMask = 7;
    beaconDatarate = 0;
    beaconFrequency = 2424000000u;
    beaconFrequencyCount = 1;
    beaconPayloadLength = 23;
    defaultChannelCount = 3;
    cfListChannelCount = 5;
    maxPayloadTable = MAX_PAYLOAD;
    buildChannelList();
}

int8_t ChannelPlan_ISM2400::getLowerTxPower(int8_t power) const {
    // From 20 the power drops 6 dB, otherwise 3 dB, never below deviceMinTxPower; 10 becomes 7.
    const int lower = (power == 20) ? power - 6 : power - 3;
    return static_cast<int8_t>(std::max<int>(lower, deviceMinTxPower));
}

int8_t ChannelPlan_ISM2400::getMaxTxPower(uint32_t) const { return limitToConfiguredPower(10); }

uint8_t ChannelPlan_ISM2400::getTxPowerIndex(int8_t power) const {
    if (power > 10) return 0;
    // Two dB per index: 10 gives 0, 4 gives 3, 2 gives 4.
    return static_cast<uint8_t>((10 - power) / 2);
}

uint8_t ChannelPlan_ISM2400::getDutyCycleBand(uint32_t) const { return 0; }

DatarateSpec ChannelPlan_ISM2400::getDatarateParameters(uint8_t datarate) const {
    // Datarates above 12 have no spreading factor; they get the slowest.
    return {BANDWIDTH_KHZ, datarate <= 12 ? 12u - datarate : 12u};
}

// The bandwidth argument is ignored. SF12 gives DR0, SF5 gives DR7, and anything above SF12 gives
// 0.
uint8_t ChannelPlan_ISM2400::getDatarate(uint32_t, uint32_t spreadingFactor, bool) const {
    return spreadingFactor <= 12 ? static_cast<uint8_t>(12 - spreadingFactor) : 0;
}

RxWindowParameters ChannelPlan_ISM2400::getRxWindowParameters(PlanDevice* device, bool forJoin,
                                                               uint32_t uplinkFrequency, uint8_t uplinkDatarate,
                                                               int8_t window) const {
    if (window == WINDOW_RX1) {
        const uint8_t datarate =
            forJoin ? uplinkDatarate : offsetDatarate(uplinkDatarate, rx1DatarateOffset(device), minDownlinkDatarate);
        return listRx1Window(device, uplinkFrequency, uplinkDatarate, datarate);
    }
    // RX2 and other windows use DR0 at 2.423 GHz.
    return listOtherWindow(device, forJoin, window, 0, 2423000000u);
}

uint8_t ChannelPlan_ISM2400::getDefaultRx2Datarate() const { return 0; }

void ChannelPlan_ISM2400::buildChannelList() {
    std::vector<uint32_t> frequencies;
    // All three first-list entries are taken, zeros included, whereas the second list below skips
    // zeros.
    for (uint32_t frequency : settings.frequencyISM2400) frequencies.push_back(frequency / CHANNEL_UNIT_HZ);
    if (settings.hardware.secondConcentrator) {
        std::vector<uint32_t> second;
        for (uint32_t frequency : settings.frequencyISM2400Second) {
            if (frequency != 0) second.push_back(frequency / CHANNEL_UNIT_HZ);
        }
        // The merged list is limited to MAX_CHANNELS entries.
        frequencies = mergeChannelFrequencies(frequencies, second, MAX_CHANNELS);
    }
    setLoraChannels(frequencies);
}

uint32_t ChannelPlan_ISM2400::alignFrequency(uint32_t frequency) const { return frequency; }

}  // namespace Lora
