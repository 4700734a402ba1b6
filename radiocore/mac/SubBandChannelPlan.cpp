/*
 * Implements a channel plan with eight downlink channels spaced 600 kHz apart from 923.3 MHz, and
 * uplinks grouped into sub-bands 1.6 MHz wide. The 125 kHz uplink channels are kept as two 32-bit
 * masks with one bit per channel, and the 500 kHz ones as a 16-bit mask with one bit per sub-band.
 * Selecting a sub-band sets its eight 125 kHz bits and its 500 kHz bit, while an explicit 20-digit
 * hex mask replaces all three masks. The masks feed the LinkADRReq channel mask and the join
 * accept CFList. RX1 frequencies come from mapping the uplink frequency onto one of the downlink
 * channels.
 */
#include <algorithm>
#include <cctype>
#include <cstring>

#include "Lora/SubBandChannelPlans.h"
#include "Util/Clock.h"
#include "Util/HexText.h"
#include "nrv/Logger.h"
#include "nrv/Text.h"

namespace Lora {
namespace {

constexpr uint32_t FIRST_DOWNLINK_CHANNEL = 923300000;
constexpr uint32_t DOWNLINK_SPACING = 600000;
constexpr uint32_t DOWNLINK_CHANNEL_COUNT = 8;
constexpr uint32_t UPLINK_125_SPACING = 200000;
constexpr uint32_t SUB_BAND_WIDTH = 1600000;  // also the 500 kHz channel spacing
constexpr uint32_t HIGHEST_CHANNEL_NUMBER = 8;
constexpr std::size_t EXPLICIT_MASK_DIGITS = 20;
constexpr uint8_t JOIN_RX2_DATARATE = 8;
constexpr uint8_t JOIN_ACCEPT_WITHOUT_CFLIST = 16;
constexpr uint8_t CFLIST_TYPE_CHANNEL_MASK = 1;
constexpr std::size_t CFLIST_TYPE_OFFSET = 28;
constexpr uint32_t LORAWAN_BEACON_PERIOD = 128;  // s

// A shift of 32 or more, or a negative one, enables nothing.
uint32_t bitsAt(uint32_t bits, int shift) { return (shift < 0 || shift >= 32) ? 0 : bits << shift; }

// Writes two bytes, low byte first: 0x12FF is written as FF then 12.
void writeWord(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

// Downlink datarates run from 8 to 13, and beacons use the eight downlink channels starting at the
// first.
SubBandChannelPlan::SubBandChannelPlan(const ChannelPlanSettings& planSettings, const Region& regionConstants)
    : ChannelPlan(planSettings), region(regionConstants) {
    minDownlinkDatarate = 8;
    maxDownlinkDatarate = 13;
    channelMask = 0xFF;
    frequencyHopping = 1;
    beaconDatarate = 8;
    beaconFrequency = FIRST_DOWNLINK_CHANNEL;
    beaconFrequencyCount = 8;
}

// The % 256 bounds the product: channel 3 gives 923300000 + 3 * 600000 = 925100000 Hz, and channel
// 255 still fits in uint32_t.
uint32_t SubBandChannelPlan::downlinkChannelFrequency(uint32_t channel) {
    return FIRST_DOWNLINK_CHANNEL + DOWNLINK_SPACING * (channel % 256);
}

// Sub-bands count from 1. Sub-band 1 sets bits 0 to 7 of channelMaskLow, 4 sets bits 24 to 31, and
// 5 begins channelMaskHigh; each also sets bit subBand - 1 of channelMask500. Sub-band 0 adds no
// bits, and sub-bands above 8 add no 125 kHz bits.
void SubBandChannelPlan::addSubBand(int subBand) {
    if (subBand <= 4) channelMaskLow |= bitsAt(0xFF, 8 * (subBand - 1));
    else channelMaskHigh |= bitsAt(0xFF, 8 * (subBand - 5));
    channelMask500 = static_cast<uint16_t>(channelMask500 | bitsAt(1, subBand - 1));
}

// Clears every mask first, so only the chosen sub-band stays enabled, plus the second configured
// sub-band when a second concentrator is fitted and that setting is present.
void SubBandChannelPlan::selectSubBand(uint8_t subBand) {
    channelMaskLow = 0;
    channelMaskHigh = 0;
    channelMask500 = 0;
    addSubBand(subBand);
    if (settings.hardware.secondConcentrator && settings.frequencySubBand2) addSubBand(*settings.frequencySubBand2);
    frequencySubBand = subBand;
}

// A text shorter than 20 characters, including an empty one, falls back to the configured sub-band
// and counts as success. Exactly 20 hex digits form an explicit mask; any other text is refused
// and leaves the masks unchanged. frequencySubBand changes only on the fallback path.
bool SubBandChannelPlan::setChannelMask(const std::string& text) {
    if (text.size() < EXPLICIT_MASK_DIGITS) {
        selectSubBand(settings.frequencySubBand);
        return true;
    }
    const bool hex = text.size() == EXPLICIT_MASK_DIGITS &&
                     std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
    if (!hex) {
        NRV_LOG_ERROR("Channel mask refused, not 20 hex digits: '%s'", NRV::Text::forLog(text).c_str());
        return false;
    }
    // The 16 digits from position 4 fill the low and high 125 kHz words, the two digits at
    // positions 2 and 3 fill channelMask500, and the first two digits are not read.
    const uint64_t mask125 = hexToUint64(text.substr(4), 8);
    channelMaskLow = static_cast<uint32_t>(mask125);
    channelMaskHigh = static_cast<uint32_t>(mask125 >> 32);
    channelMask500 = static_cast<uint16_t>(hexToUint64(text.substr(2, 2), 1));
    return true;
}

// Blocks 0 and 1 are the 125 kHz words and block 2 is the 500 kHz mask; any other block reads as
// 0.
uint32_t SubBandChannelPlan::getChannelMask(uint32_t block) const {
    switch (block) {
        case 0: return channelMaskLow;
        case 1: return channelMaskHigh;
        case 2: return channelMask500;
        default: return 0;
    }
}

// Sends the 16-channel half of a mask that holds frequencySubBand: sub-bands 1 and 2 use the low
// half of channelMaskLow, 3 and 4 its high half, and 5 to 8 the halves of channelMaskHigh. For
// sub-band 3 the third byte is ((3 - 1) / 2) << 4 | 1 = 0x11.
void SubBandChannelPlan::getLinkAdrChannelMask(uint8_t output[3]) const {
    uint32_t block = 0;
    if (frequencySubBand <= 2) block = channelMaskLow;
    else if (frequencySubBand <= 4) block = channelMaskLow >> 16;
    else if (frequencySubBand <= 6) block = channelMaskHigh;
    else block = channelMaskHigh >> 16;
    writeWord(output, block & 0xFFFF);
    // ChMaskCntl names the 16-channel block, NbTrans 1.
    output[2] = static_cast<uint8_t>((((int(frequencySubBand) - 1) / 2) << 4) | 1);
}

// Writes the five 16-bit masks at the CFList offset, zeroes the bytes up to the CFList type byte
// and sets that type. The buffer must reach past CFLIST_TYPE_OFFSET. The result is always true.
bool SubBandChannelPlan::getLinkAdrChannelMaskBlocks(uint8_t* joinAccept) const {
    uint8_t* cfList = joinAccept + CFLIST_OFFSET;
    writeWord(cfList + 0, channelMaskLow & 0xFFFF);
    writeWord(cfList + 2, channelMaskLow >> 16);
    writeWord(cfList + 4, channelMaskHigh & 0xFFFF);
    writeWord(cfList + 6, channelMaskHigh >> 16);
    writeWord(cfList + 8, channelMask500);
    std::memset(cfList + 10, 0, CFLIST_TYPE_OFFSET - CFLIST_OFFSET - 10);
    joinAccept[CFLIST_TYPE_OFFSET] = CFLIST_TYPE_CHANNEL_MASK;
    return true;
}

// Steps down 2 dB but never below deviceMinTxPower.
int8_t SubBandChannelPlan::getLowerTxPower(int8_t power) const {
    return static_cast<int8_t>(std::max<int>(deviceMinTxPower, power - 2));
}

// Caps the configured maximum at the region maximum, then raises it to the region minimum if it
// falls below; the frequency argument is not used.
int8_t SubBandChannelPlan::getMaxTxPower(uint32_t) const {
    const int power = std::min(settings.maxTxPower, region.maxGatewayPower);
    return static_cast<int8_t>(std::max(power, region.minGatewayPower));
}

// Power 31 maps to index 0, 29 to 1 and 11 to 10; lower powers stay at 10, and powers above 31
// count by their distance from 31.
uint8_t SubBandChannelPlan::getTxPowerIndex(int8_t power) const {
    return static_cast<uint8_t>(std::min(std::abs(31 - power) / 2, 10));
}

// Values up to 8 are taken as a channel number already. A frequency on the 125 kHz grid maps by
// its channel index, and anything else is treated as a 500 kHz uplink, one per sub-band. For an
// uplink 11 steps of 200 kHz above the first 125 kHz channel, a public network uses channel 11 % 8
// = 3 (925100000 Hz), while a private one uses 2200000 / 1600000 = 1 (923900000 Hz).
uint32_t SubBandChannelPlan::getRx1Frequency(uint32_t uplinkFrequency) const {
    int64_t channel = 0;
    if (uplinkFrequency <= HIGHEST_CHANNEL_NUMBER) {
        channel = uplinkFrequency;
    } else {
        const int64_t above125 = int64_t(uplinkFrequency) - region.first125kHzChannel;
        if (above125 % UPLINK_125_SPACING == 0) {
            // A public network maps the eight uplink channels of a sub-band
            // onto all eight downlink channels; a private one answers the
            // whole sub-band on one.
            channel = settings.publicNetwork ? (above125 / UPLINK_125_SPACING) % 8 : above125 / SUB_BAND_WIDTH;
        } else {
            channel = (int64_t(uplinkFrequency) - region.first500kHzChannel) / SUB_BAND_WIDTH;
        }
    }
    return downlinkChannelFrequency(static_cast<uint32_t>(channel & 0xFF));
}

// Accepts only 923300000 + k * 600000 for k from 0 to 7: 927500000 is k = 7, while 927800000 fails
// the spacing check.
bool SubBandChannelPlan::isDownlinkFrequency(uint32_t frequency) const {
    if (frequency < FIRST_DOWNLINK_CHANNEL) return false;
    const uint32_t above = frequency - FIRST_DOWNLINK_CHANNEL;
    return above % DOWNLINK_SPACING == 0 && above / DOWNLINK_SPACING < DOWNLINK_CHANNEL_COUNT;
}

uint8_t SubBandChannelPlan::getDutyCycleBand(uint32_t) const { return 0; }

uint8_t SubBandChannelPlan::getJoinAcceptLength() const { return JOIN_ACCEPT_WITHOUT_CFLIST; }

uint8_t SubBandChannelPlan::getDefaultRx2Datarate() const { return JOIN_RX2_DATARATE; }

uint32_t SubBandChannelPlan::alignFrequency(uint32_t frequency) const { return frequency; }

// For RX1 the uplink datarate is shifted by the region shift. Joins only cap it at
// maxDownlinkDatarate, while other frames also subtract the device's RX1 offset and are clamped to
// the downlink range. For joins, RX2 uses datarate 8 on the first downlink channel for a public
// network or the RX1 frequency for a private one. Otherwise a given device's own RX2 and ping slot
// settings take priority over the plan's.
RxWindowParameters SubBandChannelPlan::getRxWindowParameters(PlanDevice* device, bool forJoin,
                                                              uint32_t uplinkFrequency, uint8_t uplinkDatarate,
                                                              int8_t window) const {
    const uint32_t rx1Frequency = getRx1Frequency(uplinkFrequency);
    switch (window) {
        case WINDOW_RX1: {
            const int shifted = uplinkDatarate + region.rx1DatarateShift;
            int datarate = 0;
            if (forJoin) {
                datarate = std::min<int>(shifted, maxDownlinkDatarate);
            } else {
                datarate = shifted - rx1DatarateOffset(device);
                datarate = std::min<int>(std::max<int>(datarate, minDownlinkDatarate), maxDownlinkDatarate);
            }
            return makeWindow(window, rx1Frequency, static_cast<uint8_t>(datarate));
        }
        case WINDOW_RX2:
        case WINDOW_RX2_CLASS_C:
            if (forJoin)
                return makeWindow(window, settings.publicNetwork ? FIRST_DOWNLINK_CHANNEL : rx1Frequency,
                                  JOIN_RX2_DATARATE);
            if (device) return makeWindow(window, device->getRx2FrequencyHz(), device->getRx2DatarateIndex());
            return makeWindow(window, settings.publicNetwork ? settings.rx2Frequency : rx1Frequency,
                              settings.rx2Datarate);
        case WINDOW_PING_SLOT:
            if (device) return makeWindow(window, device->getPingSlotFrequencyHz(), device->getPingSlotDatarate());
            return makeWindow(window, settings.pingSlotFrequency, settings.pingSlotDatarate);
        default:
            return invalidWindow(window);
    }
}

// Returns 0 when hopping is off, no device is given or there are no beacon frequencies, and a
// gpsTime of 0 means now. The channel is (time / period + DevAddr) % beaconFrequencyCount: time
// 1280, period 128, DevAddr 5 and 8 frequencies give (10 + 5) % 8 = 7, which is 927500000 Hz. The
// result is also stored on the device.
uint32_t SubBandChannelPlan::getPingSlotHopFrequency(PlanDevice* device, uint32_t gpsTime) const {
    if (!settings.pingSlotFreqHop || device == nullptr || beaconFrequencyCount == 0) return 0;
    uint64_t time = gpsTime;
    if (time == 0) {
        uint32_t seconds = 0;
        uint8_t fraction = 0;
        getGpsTime(seconds, fraction, 0);
        time = seconds;
    }
    // Without beacons configured the LoRaWAN beacon period still paces the
    // hopping, rather than dividing by zero.
    const uint64_t period = settings.beaconInterval != 0 ? settings.beaconInterval : LORAWAN_BEACON_PERIOD;
    const uint64_t channel = (time / period + device->getDevAddr()) % beaconFrequencyCount;
    const uint32_t frequency = downlinkChannelFrequency(static_cast<uint32_t>(channel));
    device->setPingSlotFrequencyHz(frequency);
    return frequency;
}

}  // namespace Lora
