// The device's uplink channels and DlChannelReq frequencies, their texts
// (NewChannelReq and DlChannelReq layouts as hex groups) and the channel
// settings that the network profile asks for.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <vector>

#include "Device/Device.h"
#include "Lora/RegionalChannelPlans.h"
#include "ConfigValues.h"
#include "Util/HexText.h"
#include "nrv/Logger.h"
#include "nrv/Text.h"

namespace {

// Uplink group: index, frequency (3 bytes LE), datarate range.
constexpr std::size_t UPLINK_GROUP_DIGITS = 10;
// Downlink group: index, frequency (3 bytes LE).
constexpr std::size_t DOWNLINK_GROUP_DIGITS = 8;
// The largest value three little-endian bytes can hold. At 100 Hz units that is 1677.7215 MHz, and
// at 200 Hz units it is about 3355.4 MHz.
constexpr uint32_t MAX_CHANNEL_UNITS = 0xFFFFFF;
// An uplink frequency that is less than 1000 Hz from a channel's frequency matches that channel in
// findDownlinkFrequency.
constexpr uint32_t MATCH_TOLERANCE_HZ = 1000;
// Factory-preset channels carry every LoRa datarate from 0 to 5.
const char* const PRESET_DATARATE_RANGE = "50";
// With 256 elements the indices run from 0 to 255, so each index still fits in its two hex digits.
constexpr std::size_t MAX_PRESET_CHANNELS = 0x100;  // the index is one byte
// Ten bytes cover all three blocks that getProfileChannelMask reads: bytes 0-1, 2-5 and 6-9.
constexpr std::size_t CHANNEL_MASK_BYTES = 10;

// Every helper here reads the plan through this function. It can be null, so each caller checks it
// before use.
const Lora::ChannelPlan* plan() { return Lora::currentChannelPlan; }

// Channel frequencies count in 100 Hz, in 200 Hz on the 2.4 GHz band.
uint32_t channelUnitHz() {
    // A null plan, or any plan other than the 2.4 GHz one, fails the dynamic_cast and so gets 100
    // Hz units.
    return dynamic_cast<const Lora::ChannelPlan_ISM2400*>(plan()) != nullptr ? 200 : 100;
}

// Accepts only text made of whole groups of hex digits. Empty text passes as zero groups. For
// example, 20 digits pass as two uplink groups, but 18 digits fail.
bool isChannelText(const std::string& text, std::size_t groupDigits) {
    if (text.size() % groupDigits != 0) return false;
    for (char c : text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Bytes of one group; the text was checked to be hex.
uint32_t hexByte(const std::string& text, std::size_t at) {
    // Two hex digits give 0..255. The caller's isChannelText check means stoul always gets hex
    // digits here.
    return static_cast<uint32_t>(std::stoul(text.substr(at, 2), nullptr, 16));
}

uint32_t groupFrequencyHz(const std::string& text, std::size_t at) {
    // Worked example: the digits "184F84" give units 0x844F18 = 8671000, and 8671000 times 100 Hz
    // is 867100000 Hz.
    const uint32_t units = hexByte(text, at) | (hexByte(text, at + 2) << 8) | (hexByte(text, at + 4) << 16);
    return units * channelUnitHz();
}

}  // namespace

// The whole text is validated first, so refused text changes nothing. Accepted text is stored as
// given, and each group is written into the slot its index names. Slots the text does not name
// keep their earlier values. Groups whose index is at or above CHANNEL_COUNT stay in the stored
// text but never reach the table.
bool Device::setUplinkChannels(const std::string& text) {
    if (!isChannelText(text, UPLINK_GROUP_DIGITS)) {
        NRV_LOG_WARNING("ED:%s|CHANNELS|Uplink channel list refused, not whole %zu-digit hex groups: [%s]",
                        m_session.deveui.text().c_str(), UPLINK_GROUP_DIGITS, NRV::Text::forLog(text).c_str());
        return false;
    }
    m_session.uplink_channels = text;
    for (std::size_t at = 0; at < text.size(); at += UPLINK_GROUP_DIGITS) {
        // Each group is laid out as digits 0-1 for the index, 2-7 for the frequency and 8-9 for
        // the datarate byte, with the maximum datarate in the high nibble.
        const uint32_t index = hexByte(text, at);
        if (index >= CHANNEL_COUNT) continue;
        m_uplinkChannels[index] = {groupFrequencyHz(text, at + 2), static_cast<int16_t>(index),
                                   static_cast<uint8_t>(hexByte(text, at + 8))};
    }
    return true;
}

// Works like setUplinkChannels, but each group holds only an index and a frequency.
bool Device::setDownlinkChannels(const std::string& text) {
    if (!isChannelText(text, DOWNLINK_GROUP_DIGITS)) {
        NRV_LOG_WARNING("ED:%s|CHANNELS|Downlink channel list refused, not whole %zu-digit hex groups: [%s]",
                        m_session.deveui.text().c_str(), DOWNLINK_GROUP_DIGITS, NRV::Text::forLog(text).c_str());
        return false;
    }
    m_session.downlink_channels = text;
    for (std::size_t at = 0; at < text.size(); at += DOWNLINK_GROUP_DIGITS) {
        const uint32_t index = hexByte(text, at);
        if (index >= CHANNEL_COUNT) continue;
        m_downlinkChannels[index] = {static_cast<int32_t>(index), groupFrequencyHz(text, at + 2)};
    }
    return true;
}

// Every slot is zeroed first because setUplinkChannels only overwrites the slots its text names.
// Without a plan, the empty text is accepted and all slots stay zero. A nonzero extraChannels asks
// the plan for its list that includes the extra channels.
void Device::resetChannels(int extraChannels) {
    for (std::size_t i = 0; i < CHANNEL_COUNT; ++i) m_uplinkChannels[i] = {0, static_cast<int16_t>(i), 0};
    setUplinkChannels(plan() != nullptr ? plan()->getChannelListText(extraChannels != 0) : std::string());
}

// A zero frequency here is what findDownlinkFrequency returns for a matched channel that has no
// DlChannelReq frequency.
void Device::resetDownlinkFrequencies() {
    for (std::size_t i = 0; i < CHANNEL_COUNT; ++i) m_downlinkChannels[i] = {static_cast<int32_t>(i), 0};
}

// Scans slots in index order, and the first match wins. A match needs a frequency within tolerance
// and the datarate inside the channel's range. Example: a channel at 868100000 Hz with range 0x50
// and an uplink at 868100500 Hz on DR3 give distance 500, minimum 0 and maximum 5, so the downlink
// slot of the same index is returned. Returns 0 when no channel matches.
uint32_t Device::findDownlinkFrequency(uint32_t uplinkFrequency, uint8_t uplinkDatarate) const {
    for (std::size_t i = 0; i < CHANNEL_COUNT; ++i) {
        const UplinkChannel& channel = m_uplinkChannels[i];
        const uint32_t distance = channel.frequency > uplinkFrequency ? channel.frequency - uplinkFrequency
                                                                      : uplinkFrequency - channel.frequency;
        const uint8_t minimum = channel.datarateRange & 0x0F;
        const uint8_t maximum = channel.datarateRange >> 4;
        if (distance < MATCH_TOLERANCE_HZ && minimum <= uplinkDatarate && uplinkDatarate <= maximum)
            return m_downlinkChannels[i].frequency;
    }
    return 0;
}

// Turns a comma-separated list in MHz into uplink channel text and loads it. Each element becomes
// one group, numbered from 0, with datarate range 0-5. One bad element refuses the whole list and
// leaves the channels unchanged.
void Device::applyFactoryPresetChannels(const std::string& frequencies) {
    const std::vector<std::string> elements = NRV::Text::split(frequencies, ',');
    if (elements.size() > MAX_PRESET_CHANNELS) {
        NRV_LOG_WARNING("ED:%s|PROFILE|Factory preset list refused: %zu channels", m_session.deveui.text().c_str(),
                        elements.size());
        return;
    }
    const double unitsPerMhz = 1000000.0 / channelUnitHz();
    std::string text;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        double mhz = 0;
        const bool isNumber = NRV::Text::parse(mhz, NRV::Text::trim(elements[i]));
        // Example with 100 Hz units: "868.1" gives 868.1 × 10000 = 8681000, which is 0x847628.
        const double units = std::round(mhz * unitsPerMhz);
        // The negated comparison also refuses zero, negative values and NaN, since NaN fails units
        // > 0.
        if (!isNumber || !(units > 0) || units > MAX_CHANNEL_UNITS) {
            NRV_LOG_WARNING("ED:%s|PROFILE|Factory preset list refused, not a channel frequency in MHz: [%s]",
                            m_session.deveui.text().c_str(), NRV::Text::forLog(elements[i]).c_str());
            return;
        }
        const uint32_t value = static_cast<uint32_t>(units);
        text += uint64ToHex(i, 2);
        // The low byte comes first: 0x847628 becomes "287684", so element 0 gives the group
        // "0028768450".
        for (int byte = 0; byte < 3; ++byte) text += uint64ToHex((value >> (8 * byte)) & 0xFF, 2);
        text += PRESET_DATARATE_RANGE;
    }
    setUplinkChannels(text);
}

// The profile's own text is appended after the plan's full list, which includes the extra
// channels. When loaded, its groups come later and overwrite slots with the same index. Without a
// profile list, the plan's loadChannelConfig text is the target.
std::string Device::getProfileUplinkChannels() const {
    const std::optional<NetworkProfileFields> profile = networkProfileSettings();
    if (profile && !profile->uplink_channels.empty())
        return (plan() != nullptr ? plan()->getChannelListText(true) : std::string()) + profile->uplink_channels;
    return plan() != nullptr ? plan()->loadChannelConfig() : std::string();
}

// Returns whether uplink channels must be sent to the device, and false without a plan or without
// CFList support. Stored text that is empty or starts with index 00 counts as coming from the plan
// defaults and is compared with the profile target. Any other text is replaced by the plan's
// channels, and the method reports true.
bool Device::checkUplinkChannels() {
    if (plan() == nullptr || !plan()->isCfListSupported()) return false;
    const std::string& current = m_session.uplink_channels;
    const bool fromPlanDefaults = current.empty() || current.compare(0, 2, "00") == 0;
    if (!fromPlanDefaults) {
        resetChannels(0);
        return true;
    }
    return m_session.uplink_channels != getProfileUplinkChannels();
}

std::string Device::getProfileDownlinkChannels() const {
    const std::optional<NetworkProfileFields> profile = networkProfileSettings();
    return profile ? profile->downlink_channels : std::string();
}

// A plain text comparison. With no network profile the target is empty, so any stored downlink
// text counts as changed.
bool Device::isDownlinkChannelsChanged() const { return m_session.downlink_channels != getProfileDownlinkChannels(); }

// Returns one block of the profile's channel mask as a big-endian number. Returns 0 without a
// profile or mask, or when the mask is not hex.
uint32_t Device::getProfileChannelMask(uint32_t block) const {
    const std::optional<NetworkProfileFields> profile = networkProfileSettings();
    if (!profile || profile->channel_mask.empty()) return 0;
    const std::string& mask = profile->channel_mask;

    // The mask text fills its own byte count from the right; bytes past it
    // read as zero.
    const std::size_t count = mask.size() / 2;
    // The vector always holds at least ten bytes, so the block reads stay inside it for short
    // masks. Bytes past count stay zero; for example, a four-digit mask gives count 2 and leaves
    // bytes 2-9 at zero.
    std::vector<uint8_t> bytes(std::max(count, CHANNEL_MASK_BYTES), 0);
    if (!hexToBytes(mask, bytes.data(), count, false)) {
        NRV_LOG_WARNING("ED:%s|PROFILE|Channel mask of network profile %s is not hex: [%s]",
                        m_session.deveui.text().c_str(), profile->network_profile_id.c_str(),
                        NRV::Text::forLog(mask).c_str());
        return 0;
    }
    auto bigEndian = [&bytes](std::size_t first, std::size_t size) {
        uint32_t value = 0;
        for (std::size_t i = 0; i < size; ++i) value = (value << 8) | bytes[first + i];
        return value;
    };
    const std::string band = ConfigValues::text("lora", "frequencyBand");
    // Bands other than US915 and AU915 use only the first two bytes, whatever the block.
    if (band != "US915" && band != "AU915") return bigEndian(0, 2);
    switch (block) {
        // For US915 and AU915, block 0 reads bytes 6-9, block 1 reads bytes 2-5 and block 2 reads
        // bytes 0-1. Any other block gives 0.
        case 0: return bigEndian(6, 4);
        case 1: return bigEndian(2, 4);
        case 2: return bigEndian(0, 2);
        default: return 0;
    }
}
