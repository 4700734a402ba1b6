/*
 * Implements a channel plan whose downlinks go out on the uplink frequency and must fall inside
 * one frequency band. It turns on CFList support when constructed and keeps a single 32-bit
 * channel mask. That mask is set from hex text and handed out in the three-byte LinkADR form.
 */
#include "Lora/RegionalChannelPlans.h"

#include "Util/HexText.h"

namespace Lora {
namespace {

constexpr uint8_t REDUNDANCY_ONE_TRANSMISSION = 0x01;
constexpr uint8_t JOIN_ACCEPT_WITH_CFLIST = 32;

}  // namespace

ListChannelPlan::ListChannelPlan(const ChannelPlanSettings& settings, FrequencyBand band)
    : ChannelPlan(settings), m_band(band) {
    cfListSupported = 1;
}

void ListChannelPlan::getLinkAdrChannelMask(uint8_t output[3]) const {
    output[0] = static_cast<uint8_t>(channelMask);
    output[1] = static_cast<uint8_t>(channelMask >> 8);
    // Only the low 16 bits of the mask fit into the two mask bytes. The third byte keeps
    // ChMaskCntl at 0, so the mask applies to channels 0 to 15, and it asks for one transmission
    // per uplink.
    output[2] = REDUNDANCY_ONE_TRANSMISSION;
}

bool ListChannelPlan::setChannelMask(const std::string& text) {
    // Empty text leaves the current mask untouched and still counts as success.
    if (text.empty()) return true;
    std::string digits;
    if (!parseMaskText(text, digits)) return false;
    // The parsed value is narrowed to 32 bits, so any higher digits are dropped.
    channelMask = static_cast<uint32_t>(hexToUint64(digits, 2));
    return true;
}

uint32_t ListChannelPlan::getRx1Frequency(uint32_t uplinkFrequency) const { return uplinkFrequency; }

bool ListChannelPlan::isDownlinkFrequency(uint32_t frequency) const {
    // Both band edges count as inside.
    return frequency >= m_band.lowHz && frequency <= m_band.highHz;
}

uint8_t ListChannelPlan::getJoinAcceptLength() const { return JOIN_ACCEPT_WITH_CFLIST; }

}  // namespace Lora
