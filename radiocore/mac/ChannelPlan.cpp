/*
 * Base class for regional channel plans. It holds the channel list as hex text of five-byte
 * records (index, 24-bit little-endian frequency, datarate range), the mask of channels added, and
 * the plan settings. setLoraChannels and appendChannel feed appendRecord, which also sets the mask
 * bit; buildCfList, getChannelListText and getAdditionalChannelList read that text back. Several
 * methods return fixed defaults: no mask blocks, no hop frequency, and every frequency accepted as
 * a downlink. currentChannelPlan is the global plan read by the ADR code; it starts null, and its
 * readers check for that.
 */
#include "Lora/ChannelPlan.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "Util/HexText.h"
#include "nrv/Logger.h"
#include "nrv/Text.h"

namespace Lora {

ChannelPlan* currentChannelPlan = nullptr;

namespace {

// A CFList holds five three-byte frequencies.
constexpr std::size_t MAX_CFLIST_CHANNELS = 5;
// Eight records of ten hex characters each.
constexpr std::size_t ADDITIONAL_LIST_START = 80;  // after the first eight channels
// Candidates are spaced every 200 kHz starting 400 kHz below a radio centre. Example: centre
// 868100000 Hz gives 8681000 - 4000 = 8677000, that is 867.7 MHz, then 867.9 MHz, and so on,
// before alignFrequency.
constexpr uint32_t CANDIDATE_SPACING = 2000;       // 200 kHz in 100 Hz units
constexpr uint32_t CANDIDATE_START = 4000;         // 400 kHz below the centre
constexpr std::size_t MAX_MASK_DIGITS = 16;

}  // namespace

ChannelPlan::ChannelPlan(const ChannelPlanSettings& planSettings)
    : minDatarate(planSettings.minDatarate),
      maxDatarate(planSettings.maxDatarate),
      dutyCycleEnabled(planSettings.dutyCycleEnabled.value_or(false) ? 1 : 0),
      settings(planSettings) {}

ChannelPlan::~ChannelPlan() = default;

uint8_t ChannelPlan::getDatarateForSnr(int32_t snr) const {
    // Without a step the plan gives its minimum datarate, with a negative minimum read as 0.
    if (snrStep == 0) return static_cast<uint8_t>(std::max<int>(minDatarate, 0));
    // Example: snr 50, offset 200, step 30 gives 8, which is then cut to maxDatarate and raised to
    // minDatarate.
    int datarate = (snr + snrOffset) / snrStep;
    if (datarate < 0) datarate = 0;
    if (datarate > maxDatarate) datarate = maxDatarate;
    if (datarate < minDatarate) datarate = minDatarate;
    return static_cast<uint8_t>(datarate);
}

bool ChannelPlan::setChannelMask(const std::string& text) {
    std::string digits;
    if (!parseMaskText(text, digits)) return false;
    // Only text that passed parseMaskText reaches the conversion, so a refused mask leaves
    // channelMask unchanged.
    channelMask = static_cast<uint32_t>(hexToUint64(digits, 4));
    return true;
}

uint32_t ChannelPlan::getChannelMask(uint32_t) const { return channelMask; }

uint8_t ChannelPlan::getMaxPayloadSize(uint8_t datarate) const {
    // Datarates above 15, or a plan with no table, give 0.
    if (datarate > 15 || maxPayloadTable == nullptr) return 0;
    return maxPayloadTable[datarate];
}

bool ChannelPlan::buildCfList(uint8_t* joinAccept) const {
    if (cfListSupported == 0) return false;
    // All default records must be present before a CFList is written.
    const std::size_t defaultChars = std::size_t(defaultChannelCount) * CHANNEL_RECORD_CHARS;
    if (channelList.size() < defaultChars) return false;
    // Everything from CFLIST_OFFSET to the end of the buffer is zeroed, so unused slots and the
    // trailing bytes read as zero.
    std::memset(joinAccept + CFLIST_OFFSET, 0, JOIN_ACCEPT_BUFFER_SIZE - CFLIST_OFFSET);

    // Records after the defaults, at most five. Example: 11 records with 8 defaults give 3 slots.
    const std::size_t records = std::min(channelList.size() / CHANNEL_RECORD_CHARS - defaultChannelCount,
                                         MAX_CFLIST_CHANNELS);
    for (std::size_t i = 0; i < records; ++i) {
        const std::string record = channelList.substr(defaultChars + i * CHANNEL_RECORD_CHARS, CHANNEL_RECORD_CHARS);
        // Only ordinary LoRa channels go into the CFList; the slot of any
        // other channel stays zero.
        if (record[8] == '5') hexToBytes(record.substr(2, 6), joinAccept + CFLIST_OFFSET + 3 * i, 3, false);
    }
    return true;
}

std::string ChannelPlan::loadChannelConfig() const { return channelList; }

std::string ChannelPlan::getAdditionalChannelList() const {
    // Everything after the first eight records, or empty if there is nothing after them.
    if (channelList.size() <= ADDITIONAL_LIST_START) return std::string();
    return channelList.substr(ADDITIONAL_LIST_START);
}

std::string ChannelPlan::getCfListHex() const {
    // The scratch buffer is full join-accept size because buildCfList zeroes and writes from
    // CFLIST_OFFSET up to JOIN_ACCEPT_BUFFER_SIZE.
    uint8_t scratch[JOIN_ACCEPT_BUFFER_SIZE] = {};
    if (!buildCfList(scratch)) return std::string();
    return NRV::Text::formatHex(scratch + CFLIST_OFFSET, CFLIST_SIZE);
}

bool ChannelPlan::getLinkAdrChannelMaskBlocks(uint8_t*) const { return false; }

uint32_t ChannelPlan::getPingSlotFrequency() const { return beaconFrequency; }

uint32_t ChannelPlan::getPingSlotHopFrequency(PlanDevice*, uint32_t) const { return 0; }

bool ChannelPlan::isDownlinkFrequency(uint32_t) const { return true; }

void ChannelPlan::selectSubBand(uint8_t) {}

std::string ChannelPlan::getChannelListText(bool withCfList) const {
    std::size_t channels = defaultChannelCount;
    if (withCfList) channels += cfListChannelCount;
    // The default records, plus the CFList records when asked, cut to what the list actually
    // holds.
    return channelList.substr(0, std::min(channelList.size(), channels * CHANNEL_RECORD_CHARS));
}

std::vector<uint32_t> ChannelPlan::buildChannelFrequencies(const std::vector<uint32_t>& defaults, uint32_t centreA,
                                                           uint32_t centreB, uint32_t countA, std::size_t limitA,
                                                           uint32_t countB, std::size_t limitB) const {
    std::vector<uint32_t> candidates;
    // Radio A needs both a centre and a count. Radio B needs only a centre.
    if (centreA != 0 && countA != 0) {
        for (uint32_t i = 0; i < countA; ++i)
            candidates.push_back(alignFrequency(centreA / 100 - CANDIDATE_START + CANDIDATE_SPACING * i));
    }
    // Candidates already listed are skipped, and the rest are added in order until the limit is
    // reached.
    std::vector<uint32_t> result = mergeChannelFrequencies(defaults, candidates, limitA);
    if (centreB != 0) {
        // Radio A's candidates stay in front, so those that did not fit
        // under limit A may still come in under limit B.
        for (uint32_t i = 0; i < countB; ++i)
            candidates.push_back(alignFrequency(centreB / 100 - CANDIDATE_START + CANDIDATE_SPACING * i));
        // A's candidates are merged again, but those already in result are skipped, so only A's
        // overflow and B's candidates can fill up to limit B.
        result = mergeChannelFrequencies(result, candidates, limitB);
    }
    return result;
}

std::vector<uint32_t> ChannelPlan::mergeChannelFrequencies(std::vector<uint32_t> list,
                                                           const std::vector<uint32_t>& candidates, std::size_t limit) {
    for (uint32_t candidate : candidates) {
        if (std::find(list.begin(), list.end(), candidate) != list.end()) continue;
        if (list.size() < limit) list.push_back(candidate);
    }
    return list;
}

void ChannelPlan::setLoraChannels(const std::vector<uint32_t>& frequencies) {
    // Only the text is cleared. appendRecord ORs mask bits in, so bits set earlier stay set.
    channelList.clear();
    for (std::size_t i = 0; i < frequencies.size(); ++i)
        appendRecord(static_cast<uint8_t>(i), frequencies[i], DR_RANGE_LORA);
    // The channels after the defaults, at most five, are the ones the CFList carries.
    cfListChannelCount = static_cast<uint8_t>(
        std::min<std::size_t>(MAX_CFLIST_CHANNELS, frequencies.size() - defaultChannelCount));
}

void ChannelPlan::appendChannel(uint32_t frequency, uint8_t datarateRange) {
    appendRecord(nextChannelIndex(), frequency, datarateRange);
}

uint8_t ChannelPlan::nextChannelIndex() const {
    // The next index is the number of records already in the list.
    return static_cast<uint8_t>(channelList.size() / CHANNEL_RECORD_CHARS);
}

void ChannelPlan::appendRecord(uint8_t index, uint32_t frequency, uint8_t datarateRange) {
    // Example: index 3, frequency 8671000 (867.1 MHz in 100 Hz units, 0x844F18), range 0x50 gives
    // "03184F8450", whose character 8 is '5'.
    const uint8_t record[5] = {index, static_cast<uint8_t>(frequency), static_cast<uint8_t>(frequency >> 8),
                               static_cast<uint8_t>(frequency >> 16), datarateRange};
    channelList += NRV::Text::formatHex(record, sizeof(record));
    // Channels with index 32 or higher get no mask bit.
    if (index < 32) channelMask |= 1u << index;
}

uint8_t ChannelPlan::rx1DatarateOffset(const PlanDevice* device) const {
    // Without a device, the plan's configured RX1 offset is used.
    return device ? device->getRx1DatarateOffset() : settings.rx1DatarateOffset;
}

uint8_t ChannelPlan::offsetDatarate(int up, int offset, int floor) const {
    // An offset larger than the uplink datarate falls back to the floor. Example: up 5, offset 2,
    // floor 0 gives 3. Both paths are capped at maxDownlinkDatarate.
    if (up < offset) return static_cast<uint8_t>(std::min<int>(floor, maxDownlinkDatarate));
    return static_cast<uint8_t>(std::min<int>(std::max(up - offset, floor), maxDownlinkDatarate));
}

RxWindowParameters ChannelPlan::makeWindow(int8_t window, uint32_t frequency, uint8_t datarate) const {
    const DatarateSpec spec = getDatarateParameters(datarate);
    RxWindowParameters parameters;
    parameters.window = window;
    parameters.frequency = frequency;
    parameters.bandwidth = spec.bandwidth;
    parameters.spreadingFactor = spec.spreadingFactor;
    return parameters;
}

RxWindowParameters ChannelPlan::invalidWindow(int8_t window) {
    NRV_LOG_ERROR("invalid window %d", window);
    RxWindowParameters parameters;
    parameters.window = window;
    return parameters;
}

RxWindowParameters ChannelPlan::listRx1Window(const PlanDevice* device, uint32_t uplinkFrequency,
                                              uint8_t uplinkDatarate, uint8_t datarate) const {
    uint32_t frequency = uplinkFrequency;
    if (device) {
        const uint32_t downlink = device->findDownlinkFrequency(uplinkFrequency, uplinkDatarate);
        // 0 means the device has no matching downlink frequency, so RX1 stays on the uplink
        // frequency.
        if (downlink != 0) frequency = downlink;
    }
    return makeWindow(WINDOW_RX1, frequency, datarate);
}

RxWindowParameters ChannelPlan::listOtherWindow(const PlanDevice* device, bool forJoin, int8_t window,
                                                uint8_t joinRx2Datarate, uint32_t joinRx2Frequency) const {
    switch (window) {
        case WINDOW_RX2:
        case WINDOW_RX2_CLASS_C:
            // A join answer uses the RX2 values passed in; otherwise the device's values are used,
            // and without a device the plan settings.
            if (forJoin) return makeWindow(window, joinRx2Frequency, joinRx2Datarate);
            if (device) return makeWindow(window, device->getRx2FrequencyHz(), device->getRx2DatarateIndex());
            return makeWindow(window, settings.rx2Frequency, settings.rx2Datarate);
        case WINDOW_PING_SLOT:
            if (device) return makeWindow(window, device->getPingSlotFrequencyHz(), device->getPingSlotDatarate());
            return makeWindow(window, settings.pingSlotFrequency, settings.pingSlotDatarate);
        default:
            // Any other window number is logged and returns parameters that carry only the window
            // number.
            return invalidWindow(window);
    }
}

int8_t ChannelPlan::limitToConfiguredPower(int power) const {
    const int limited = std::min<int>(power, settings.maxTxPower);
    // The lower bound of -128 keeps very low requests inside int8_t.
    return static_cast<int8_t>(std::max(limited, -128));
}

bool ChannelPlan::parseMaskText(const std::string& text, std::string& digits) {
    digits = NRV::Text::trim(text);
    // Surrounding whitespace is dropped, then 1 to 16 hex digits are required. The log shows the
    // text as it was received.
    const bool hex = !digits.empty() && digits.size() <= MAX_MASK_DIGITS &&
                     std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
    if (!hex)
        NRV_LOG_ERROR("Channel mask refused, not a hex number of at most 16 digits: '%s'",
                      NRV::Text::forLog(text).c_str());
    return hex;
}

}  // namespace Lora
