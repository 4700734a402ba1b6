/*
 * AS923 list-based channel plan. The constructor sets power, datarate, beacon and payload limits
 * from the settings and then builds the channel list. Most fixed frequencies go through shiftHz
 * with settings.as923Offset, so the whole plan moves with that offset. Choosing the country ISRAEL
 * turns on duty cycling, uses a separate duty-cycle band and changes the power ceiling for two
 * frequencies. RX1 datarates handle the raising offsets 6 and 7 and cap devices with older
 * regional parameters at DR5. Channel frequencies are kept in 100 Hz units, and alignFrequency
 * snaps values near the two default channels onto them.
 */
#include <algorithm>
#include <cstdlib>

#include "Lora/RegionalChannelPlans.h"
#include "nrv/Text.h"

namespace Lora {
namespace {

// Without a downlink dwell-time limit, and with the 400 ms limit.
const uint8_t MAX_PAYLOAD_NO_DWELL_LIMIT[16] = {64, 64, 128, 128, 255, 255, 255, 255};
// Both tables have 16 slots, but only DR0 to DR7 are given, so later entries are zero. With the
// dwell limit, DR0 and DR1 allow no payload at all.
const uint8_t MAX_PAYLOAD_DWELL_LIMIT[16] = {0, 0, 24, 66, 138, 255, 255, 255};

const char* const ISRAEL = "ISRAEL";
constexpr uint32_t ISRAEL_FREQUENCIES[] = {918700000, 919100000};
// In Hz, either side of each of the two frequencies.
constexpr uint32_t ISRAEL_TOLERANCE = 1000;

constexpr uint32_t DEFAULT_CHANNEL_1 = 923200000;
constexpr uint32_t DEFAULT_CHANNEL_2 = 923400000;
constexpr uint32_t EXTRA_DEFAULT_CHANNEL = 923600000;
constexpr uint8_t JOIN_RX2_DATARATE = 2;
constexpr int RAISING_OFFSET_6 = 6;
constexpr int RAISING_OFFSET_7 = 7;
constexpr int HIGHEST_LEGACY_RX1_DATARATE = 5;

bool within(uint32_t value, uint32_t low, uint32_t high) { return value >= low && value <= high; }

// Assumes low <= high; if not, std::min makes high win.
int clamp(int value, int low, int high) { return std::min(std::max(value, low), high); }

// Devices built to the older regional parameters cannot receive above DR5
// in RX1.
bool hasLegacyRegionalParameters(const PlanDevice* device) {
    // With no device, the plan assumes older parameters, which caps RX1 at DR5.
    if (device == nullptr) return true;
    std::string revision;
    // A revision that cannot be read does not count as legacy, but an empty revision does.
    if (!device->getRegParamsRevision(revision)) return false;
    return revision.empty() || NRV::Text::startsWith(revision, "1.0") || NRV::Text::startsWith(revision, "1.1");
}

}  // namespace

ChannelPlan_AS923::ChannelPlan_AS923(const ChannelPlanSettings& planSettings)
    : ListChannelPlan(planSettings, {915000000, 928000000}) {
    deviceMinTxPower = 2;
    deviceMaxTxPower = 20;
    // A configured maxEIRP moves the device power range to maxEIRP-14..maxEIRP; for example, 16
    // gives 2..16.
    if (settings.maxEIRP) {
        deviceMinTxPower = static_cast<int8_t>(*settings.maxEIRP - 14);
        deviceMaxTxPower = static_cast<int8_t>(*settings.maxEIRP);
    }
    // An uplink dwell-time limit raises the lowest uplink datarate to DR2.
    if (settings.dwelltimeUp == 1) minDatarate = 2;
    minDownlinkDatarate = 0;
    // With listen-before-talk enabled, downlinks stop at DR5.
    maxDownlinkDatarate = settings.lbtEnabled ? 5 : 7;
    maxRx1DatarateOffset = 7;
    if (settings.country == ISRAEL) dutyCycleEnabled = 1;
    channelMask = 3;
    beaconDatarate = 3;
    beaconFrequency = shiftHz(923400000, settings.as923Offset);
    beaconFrequencyCount = 1;
    beaconPayloadLength = 17;
    defaultChannelCount = 2;
    cfListChannelCount = 5;
    // Only an explicit 0 selects the table without a dwell limit. An absent setting or 1 selects
    // the limited table.
    const bool noDownlinkDwellLimit = settings.dwelltimeDown && *settings.dwelltimeDown == 0;
    maxPayloadTable = noDownlinkDwellLimit ? MAX_PAYLOAD_NO_DWELL_LIMIT : MAX_PAYLOAD_DWELL_LIMIT;
    buildChannelList();
}

bool ChannelPlan_AS923::isIsraelFrequency(uint32_t frequency) const {
    if (settings.country != ISRAEL) return false;
    return std::any_of(std::begin(ISRAEL_FREQUENCIES), std::end(ISRAEL_FREQUENCIES), [frequency](uint32_t f) {
        // Signed 64-bit arithmetic keeps the difference from wrapping when frequency is below f.
        return std::llabs(int64_t(frequency) - int64_t(f)) <= ISRAEL_TOLERANCE;
    });
}

int8_t ChannelPlan_AS923::getLowerTxPower(int8_t power) const {
    // Steps down 2 dB at a time and never goes below deviceMinTxPower.
    return static_cast<int8_t>(std::max<int>(deviceMinTxPower, power - 2));
}

int8_t ChannelPlan_AS923::getMaxTxPower(uint32_t frequency) const {
    int power = 30;
    // In Israel the ceiling is 29 on its two frequencies and 16 elsewhere; in other countries it
    // is 30. The configured limit is then applied.
    if (settings.country == ISRAEL) power = isIsraelFrequency(frequency) ? 29 : 16;
    return limitToConfiguredPower(power);
}

uint8_t ChannelPlan_AS923::getTxPowerIndex(int8_t power) const {
    if (power > deviceMaxTxPower) return 0;
    const int distance = deviceMaxTxPower - power;
    // Each index is two dB below deviceMaxTxPower, capped at 7. With a maximum of 20, power 15
    // gives 5/2 = 2, and power 5 gives distance 15 > 13, so 7. Power above the maximum gives 0.
    return static_cast<uint8_t>(distance > 13 ? 7 : distance / 2);
}

uint8_t ChannelPlan_AS923::getDutyCycleBand(uint32_t frequency) const { return isIsraelFrequency(frequency) ? 1 : 0; }

DatarateSpec ChannelPlan_AS923::getDatarateParameters(uint8_t datarate) const {
    // DR0..DR5 map to SF12..SF7 at 125 kHz. Any datarate above DR7 gets SF10 at 125 kHz.
    if (datarate <= 5) return {125, 12u - datarate};
    if (datarate == 6) return {250, 7};
    if (datarate == 7) return {0, FSK_SPREADING_FACTOR};
    return {125, 10};
}

uint8_t ChannelPlan_AS923::getDatarate(uint32_t bandwidth, uint32_t spreadingFactor, bool) const {
    if (spreadingFactor == 7 && bandwidth == 250) return 6;
    if (spreadingFactor == FSK_SPREADING_FACTOR) return 7;
    // Other bandwidths and spreading factors above 12 map to DR0.
    if (bandwidth == 125 && spreadingFactor <= 12) return static_cast<uint8_t>(12 - spreadingFactor);
    return 0;
}

RxWindowParameters ChannelPlan_AS923::getRxWindowParameters(PlanDevice* device, bool forJoin,
                                                             uint32_t uplinkFrequency, uint8_t uplinkDatarate,
                                                             int8_t window) const {
    // RX2 and other windows use DR2 on the first default channel, shifted by the AS923 offset.
    if (window != WINDOW_RX1)
        return listOtherWindow(device, forJoin, window, JOIN_RX2_DATARATE,
                               shiftHz(DEFAULT_CHANNEL_1, settings.as923Offset));
    // RX1 for a join answer uses the uplink datarate unchanged.
    if (forJoin) return listRx1Window(device, uplinkFrequency, uplinkDatarate, uplinkDatarate);

    int floor = minDownlinkDatarate;
    if (uplinkDatarate < minDatarate && settings.dwelltimeUp == 1) {
        // The device sends below the dwell-time minimum: it has not taken
        // our dwell-time settings yet, so answer low and send them again.
        floor = 0;
        if (device) device->requestTxParamSetup();
    }
    const int offset = rx1DatarateOffset(device);
    int datarate = 0;
    // For example, uplink DR3 with offset 6 gives 3+6-5 = 4, and with offset 7 gives 5. The result
    // is then clamped to floor..maxDownlinkDatarate.
    if (offset == RAISING_OFFSET_6 || offset == RAISING_OFFSET_7)
        datarate = clamp(uplinkDatarate + offset - 5, floor, maxDownlinkDatarate);
    else
        datarate = offsetDatarate(uplinkDatarate, offset, floor);
    // Applied after the offset, so an older device never gets more than DR5 even with a raising
    // offset.
    if (hasLegacyRegionalParameters(device)) datarate = clamp(datarate, floor, HIGHEST_LEGACY_RX1_DATARATE);
    return listRx1Window(device, uplinkFrequency, uplinkDatarate, static_cast<uint8_t>(datarate));
}

uint8_t ChannelPlan_AS923::getDefaultRx2Datarate() const { return 2; }

bool ChannelPlan_AS923::buildCfList(uint8_t* joinAccept) const {
    // When the downlink dwell limit is 1, the join-accept carries no CFList and the method reports
    // false.
    if (settings.dwelltimeDown && *settings.dwelltimeDown == 1) return false;
    return ChannelPlan::buildCfList(joinAccept);
}

void ChannelPlan_AS923::buildChannelList() {
    const int64_t offset = settings.as923Offset;
    // Default channels are converted to 100 Hz units like every channel in the list.
    std::vector<uint32_t> defaults = {shiftHz(DEFAULT_CHANNEL_1, offset) / 100,
                                      shiftHz(DEFAULT_CHANNEL_2, offset) / 100};
    uint32_t centreA = settings.frequencyAS;
    uint32_t centreB = settings.frequencyAS2;
    // Older cards place 5 channels per centre with limits 8 and 13; Lora21 cards use 8 per centre
    // and 14 for the second limit.
    uint32_t perCentre = 5;
    std::size_t limitB = 13;
    if (settings.hardware.cardIsLora21) {
        perCentre = 8;
        limitB = 14;
        // A centre outside its window becomes 0. The upper bound for the second centre, 926.8 MHz,
        // is not shifted by the offset.
        if (!within(centreA, shiftHz(922400000, offset), shiftHz(923600000, offset))) centreA = 0;
        if (!within(centreB, shiftHz(915500000, offset), 926800000)) centreB = 0;
    } else {
        auto usable = [offset](uint32_t centre) {
            return within(centre, shiftHz(915500000, offset), shiftHz(922600000, offset)) ||
                   within(centre, shiftHz(924100000, offset), 927500000);
        };
        if (!usable(centreA)) centreA = 0;
        // A second centre is used only when there is a second concentrator.
        if (!settings.hardware.secondConcentrator || !usable(centreB)) centreB = 0;
        // A third default channel at 923.6 MHz is added only on older cards without LBT and
        // without an uplink dwell limit.
        if (!settings.lbtEnabled && settings.dwelltimeUp == 0)
            defaults.push_back(shiftHz(EXTRA_DEFAULT_CHANNEL, offset) / 100);
    }
    setLoraChannels(buildChannelFrequencies(defaults, centreA, centreB, perCentre, 8, perCentre, limitB));
    const uint32_t extraBase = shiftHz(EXTRA_DEFAULT_CHANNEL, offset);
    // The DR6 (250 kHz) and FSK channels sit at 923.6 MHz plus their configured offsets and are
    // added only when maxDatarate reaches DR6 or DR7.
    if (settings.maxDatarate > 5)
        appendChannel(shiftHz(extraBase, settings.frequencyOffsetDR6) / 100, DR_RANGE_LORA_250);
    if (settings.maxDatarate > 6) appendChannel(shiftHz(extraBase, settings.frequencyOffsetDR7) / 100, DR_RANGE_FSK);
}

uint32_t ChannelPlan_AS923::alignFrequency(uint32_t frequency) const {
    const int64_t offset = settings.as923Offset;
    // The input is in 100 Hz units. For example, 9231500 becomes 923150000 Hz, which snaps to
    // 9232000.
    const uint32_t hz = frequency * 100;
    if (within(hz, shiftHz(923100000, offset), shiftHz(923300000, offset))) return shiftHz(923200000, offset) / 100;
    // The lower bound is exclusive, so exactly 923.3 MHz stays with the first default channel.
    if (hz > shiftHz(923300000, offset) && hz <= shiftHz(923500000, offset)) return shiftHz(923400000, offset) / 100;
    return frequency;
}

}  // namespace Lora
