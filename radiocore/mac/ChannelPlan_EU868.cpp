/*
 * EU868 list-based channel plan. The constructor fixes power, datarate, beacon and payload limits,
 * forces duty cycling on and builds the channel list. The list starts from three default channels
 * and adds up to two configured centres, whose windows depend on the card type. DR6 and FSK
 * channels are added when maxDatarate allows them. Power ceilings and duty-cycle bands depend on
 * the frequency. alignFrequency snaps nearby values onto known channels and rejects anything above
 * 893 MHz.
 */
#include <algorithm>
#include <cstdlib>

#include "Lora/RegionalChannelPlans.h"

namespace Lora {
namespace {

const uint8_t MAX_PAYLOAD[16] = {64, 64, 64, 128, 255, 255, 255, 255};

// 100 Hz units.
const std::vector<uint32_t> DEFAULT_CHANNELS = {8681000, 8683000, 8685000};
// The DR6 and FSK extra channels are placed at this base plus the configured offsets.
constexpr uint32_t DR6_DR7_BASE = 868500000;  // Hz

constexpr uint32_t HIGH_POWER_BAND_LOW = 869400000;
constexpr uint32_t HIGH_POWER_BAND_HIGH = 869650000;
// A card reporting this hardware version gets a 20 dBm ceiling instead of 29 in the high-power
// band.
const char* const LOW_POWER_CARD = "PXBD-LORA-1.0";

bool within(uint32_t value, uint32_t low, uint32_t high) { return value >= low && value <= high; }

}  // namespace

ChannelPlan_EU868::ChannelPlan_EU868(const ChannelPlanSettings& planSettings)
    : ListChannelPlan(planSettings, {863000000, 870000000}) {
    deviceMinTxPower = 2;
    deviceMaxTxPower = 20;
    minDownlinkDatarate = 0;
    maxDownlinkDatarate = 7;
    maxRx1DatarateOffset = 5;
    dutyCycleEnabled = 1;  // the band requires it whatever the configuration says
    channelMask = 7;
    beaconDatarate = 3;
    beaconFrequency = 869525000;
    beaconFrequencyCount = 1;
    beaconPayloadLength = 17;
    defaultChannelCount = 3;
    cfListChannelCount = 5;
    maxPayloadTable = MAX_PAYLOAD;
    buildChannelList();
}

int8_t ChannelPlan_EU868::getLowerTxPower(int8_t power) const {
    // From 20 the power drops 6 dB to 14; otherwise it drops 3 dB, so 14 becomes 11. It never goes
    // below deviceMinTxPower.
    const int lower = (power == 20) ? power - 6 : power - 3;
    return static_cast<int8_t>(std::max<int>(lower, deviceMinTxPower));
}

int8_t ChannelPlan_EU868::getMaxTxPower(uint32_t frequency) const {
    int power = 16;
    if (within(frequency, HIGH_POWER_BAND_LOW, HIGH_POWER_BAND_HIGH))
        power = settings.hardware.cardHwVersion == LOW_POWER_CARD ? 20 : 29;
    return limitToConfiguredPower(power);
}

uint8_t ChannelPlan_EU868::getTxPowerIndex(int8_t power) const {
    if (power > 19) return 0;
    const int distance = std::abs(17 - power);
    // Steps of 3 dB below 17, capped at 5. Power 11 gives 6/3 = 2, and 18 or 19 give 0. Power
    // below 2 has distance above 14, so it gives 5.
    return static_cast<uint8_t>(distance > 14 ? 5 : distance / 3);
}

// Bounds are inclusive. Frequencies outside the three ranges fall into band 0.
uint8_t ChannelPlan_EU868::getDutyCycleBand(uint32_t frequency) const {
    if (within(frequency, 868000000, 868600000)) return 1;
    if (within(frequency, HIGH_POWER_BAND_LOW, HIGH_POWER_BAND_HIGH)) return 2;
    if (within(frequency, 869700000, 870000000)) return 3;
    return 0;
}

DatarateSpec ChannelPlan_EU868::getDatarateParameters(uint8_t datarate) const {
    if (datarate <= 5) return {125, 12u - datarate};
    if (datarate == 6) return {250, 7};
    if (datarate == 7) return {0, FSK_SPREADING_FACTOR};
    // DR8 and above fall back to SF12 at 125 kHz.
    return {125, 12};
}

uint8_t ChannelPlan_EU868::getDatarate(uint32_t bandwidth, uint32_t spreadingFactor, bool) const {
    if (spreadingFactor == 7 && bandwidth == 250) return 6;
    if (spreadingFactor == FSK_SPREADING_FACTOR) return 7;
    if (bandwidth == 125 && spreadingFactor <= 12) return static_cast<uint8_t>(12 - spreadingFactor);
    return 0;
}

RxWindowParameters ChannelPlan_EU868::getRxWindowParameters(PlanDevice* device, bool forJoin,
                                                             uint32_t uplinkFrequency, uint8_t uplinkDatarate,
                                                             int8_t window) const {
    if (window == WINDOW_RX1) {
        const uint8_t datarate =
            forJoin ? uplinkDatarate : offsetDatarate(uplinkDatarate, rx1DatarateOffset(device), minDownlinkDatarate);
        return listRx1Window(device, uplinkFrequency, uplinkDatarate, datarate);
    }
    // RX2 and other windows use DR0 at 869.525 MHz.
    return listOtherWindow(device, forJoin, window, 0, 869525000);
}

uint8_t ChannelPlan_EU868::getDefaultRx2Datarate() const { return 0; }

void ChannelPlan_EU868::buildChannelList() {
    const RadioHardware& hardware = settings.hardware;
    uint32_t centreA = settings.frequencyEU;
    uint32_t centreB = settings.frequencyEU2;
    uint32_t perCentre = 5;
    if (hardware.cardIsLora21) {
        perCentre = 8;
        // On Lora21 cards a centre outside its window is dropped, not moved.
        if (!within(centreA, 867500000, 868300000)) centreA = 0;
        if (!within(centreB, 863500000, 868300000)) centreB = 0;
    } else {
        // A centre in the high band is moved down so its channels land on
        // the usable sub-bands around 869 MHz.
        auto usable = [](uint32_t centre) -> uint32_t {
            if (within(centre, 863500000, 867500000)) return centre;
            // Any centre from 869.1 to 869.5 MHz, such as 869.3 MHz, is replaced by 868.9 MHz.
            if (within(centre, 869100000, 869500000)) return 868900000;
            return 0;
        };
        centreA = usable(centreA);
        centreB = hardware.secondConcentrator ? usable(centreB) : 0;
    }
    setLoraChannels(buildChannelFrequencies(DEFAULT_CHANNELS, centreA, centreB, perCentre, 8, perCentre, 14));
    if (settings.maxDatarate > 5)
        appendChannel(shiftHz(DR6_DR7_BASE, settings.frequencyOffsetDR6) / 100, DR_RANGE_LORA_250);
    if (settings.maxDatarate > 6) appendChannel(shiftHz(DR6_DR7_BASE, settings.frequencyOffsetDR7) / 100, DR_RANGE_FSK);
}

uint32_t ChannelPlan_EU868::alignFrequency(uint32_t frequency) const {
    // Ranges in 100 Hz units, tested in this order.
    struct Snap {
        uint32_t low, high, to;
    };
    // Ranges are checked in order and the first match wins; the default channels lie inside their
    // own ranges and map to themselves. For example, 8682500 becomes 8683000 and 8690500 becomes
    // 8695250.
    static const Snap SNAPS[] = {
        {8679001, 8681999, 8681000}, {8682001, 8683999, 8683000}, {8684001, 8685999, 8685000},
        {8686001, 8687999, 8688000}, {8688000, 8689999, 8690000}, {8690000, 8691999, 8695250},
        {8692000, 8930000, 8698000},
    };
    for (const Snap& snap : SNAPS) {
        if (within(frequency, snap.low, snap.high)) return snap.to;
    }
    // Values above 893 MHz give 0. Values below 867.9001 MHz, and gaps such as 8682000, are
    // returned unchanged.
    return frequency > 8930000 ? 0 : frequency;
}

}  // namespace Lora
