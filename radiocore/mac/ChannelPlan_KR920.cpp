/*
 * KR920 list-based channel plan. The constructor sets power, datarate, beacon and payload limits
 * and builds the channel list. Only 125 kHz datarates DR0 to DR5 exist, and every
 * frequency-dependent answer is the same across the band. Configured centres are rounded down to
 * 100 kHz and then checked against windows for the card type. Some centre values shrink the
 * channel limits passed to buildChannelFrequencies.
 */
#include <algorithm>

#include "Lora/RegionalChannelPlans.h"

namespace Lora {
namespace {

const uint8_t MAX_PAYLOAD[16] = {64, 64, 64, 128, 255, 255, 0, 0};
const std::vector<uint32_t> DEFAULT_CHANNELS = {9221000, 9223000, 9225000};  // 100 Hz units
// Centres are rounded down to this step; for example, 921350000 becomes 921300000.
constexpr uint32_t RADIO_RASTER = 100000;

bool within(uint32_t value, uint32_t low, uint32_t high) { return value >= low && value <= high; }

// The centres the older cards can use: their channels then fill the band
// around the default channels.
bool usableOnOlderCard(uint32_t centre) { return within(centre, 921300000, 921500000) || centre == 922900000; }

}  // namespace

ChannelPlan_KR920::ChannelPlan_KR920(const ChannelPlanSettings& planSettings)
    : ListChannelPlan(planSettings, {920900000, 923300000}) {
    // The lowest device power here is 8, not 2 as in the other plans.
    deviceMinTxPower = 8;
    deviceMaxTxPower = 20;
    minDownlinkDatarate = 0;
    maxDownlinkDatarate = 5;
    maxRx1DatarateOffset = 5;
    channelMask = 7;
    beaconDatarate = 3;
    beaconFrequency = 923100000;
    beaconFrequencyCount = 1;
    beaconPayloadLength = 17;
    defaultChannelCount = 3;
    cfListChannelCount = 5;
    maxPayloadTable = MAX_PAYLOAD;
    buildChannelList();
}

int8_t ChannelPlan_KR920::getLowerTxPower(int8_t power) const {
    return static_cast<int8_t>(std::max<int>(deviceMinTxPower, power - 2));
}

// 23 is the ceiling before the configured limit is applied.
int8_t ChannelPlan_KR920::getMaxTxPower(uint32_t) const { return limitToConfiguredPower(23); }

uint8_t ChannelPlan_KR920::getTxPowerIndex(int8_t power) const {
    if (power > deviceMaxTxPower) return 0;
    const int distance = deviceMaxTxPower - power;
    // Two dB per index, capped at 6. With a maximum of 20, power 14 gives 3 and power 8 gives 12 >
    // 11, so 6.
    return static_cast<uint8_t>(distance > 11 ? 6 : distance / 2);
}

uint8_t ChannelPlan_KR920::getDutyCycleBand(uint32_t) const { return 0; }

DatarateSpec ChannelPlan_KR920::getDatarateParameters(uint8_t datarate) const {
    if (datarate <= 5) return {125, 12u - datarate};
    // DR6 and above fall back to SF12 at 125 kHz.
    return {125, 12};
}

uint8_t ChannelPlan_KR920::getDatarate(uint32_t bandwidth, uint32_t spreadingFactor, bool) const {
    if (bandwidth == 125 && spreadingFactor <= 12) return static_cast<uint8_t>(12 - spreadingFactor);
    return 0;
}

RxWindowParameters ChannelPlan_KR920::getRxWindowParameters(PlanDevice* device, bool forJoin,
                                                             uint32_t uplinkFrequency, uint8_t uplinkDatarate,
                                                             int8_t window) const {
    if (window == WINDOW_RX1) {
        const uint8_t datarate =
            forJoin ? uplinkDatarate : offsetDatarate(uplinkDatarate, rx1DatarateOffset(device), minDownlinkDatarate);
        return listRx1Window(device, uplinkFrequency, uplinkDatarate, datarate);
    }
    // RX2 and other windows use DR0 at 921.9 MHz.
    return listOtherWindow(device, forJoin, window, 0, 921900000);
}

uint8_t ChannelPlan_KR920::getDefaultRx2Datarate() const { return 0; }

void ChannelPlan_KR920::buildChannelList() {
    uint32_t centreA = settings.frequencyKR / RADIO_RASTER * RADIO_RASTER;
    uint32_t centreB = settings.frequencyKR2 / RADIO_RASTER * RADIO_RASTER;
    uint32_t perCentre = 5;
    std::size_t limitA = 8;
    std::size_t limitB = 16;
    if (settings.hardware.cardIsLora21) {
        perCentre = 8;
        if (!within(centreA, 921500000, 922300000)) centreA = 0;
        if (!within(centreB, 921300000, 922300000)) centreB = 0;
        // A second centre at the top of its window, 922.3 MHz, cuts the first centre's limit to 7.
        if (centreB == 922300000) limitA = 7;
    } else {
        if (!usableOnOlderCard(centreA)) centreA = 0;
        if (!settings.hardware.secondConcentrator || !usableOnOlderCard(centreB)) centreB = 0;
        // On older cards a centre at 921.3 MHz limits that centre to 7 channels.
        if (centreA == 921300000) limitA = 7;
        if (centreB == 921300000) limitB = 7;
    }
    setLoraChannels(buildChannelFrequencies(DEFAULT_CHANNELS, centreA, centreB, perCentre, limitA, perCentre, limitB));
}

// Frequencies are used as given.
uint32_t ChannelPlan_KR920::alignFrequency(uint32_t frequency) const { return frequency; }

}  // namespace Lora
