/*
 * Encodes LinkADRReq and NewChannelReq into a caller's buffer, converts duty-cycle ratios to and
 * from power-of-two exponents, and names gateway IF channels. The append functions advance the
 * caller's position only when the whole command fits. This lets several be chained into one buffer
 * until one returns false.
 */
#include "Lora/RadioHelpers.h"

#include <cmath>

namespace Lora {
namespace {

constexpr uint8_t CID_LINK_ADR_REQ = 0x03;
constexpr uint8_t CID_NEW_CHANNEL_REQ = 0x07;
constexpr std::size_t LINK_ADR_REQ_SIZE = 5;
constexpr std::size_t NEW_CHANNEL_REQ_SIZE = 6;
constexpr int FSK_IF_CHANNEL = 7;
constexpr int LAST_IF_CHANNEL = 8;

// Testing position <= capacity first keeps capacity - position from wrapping when the position is
// already past the end.
bool hasRoom(std::size_t capacity, std::size_t position, std::size_t size) {
    return position <= capacity && capacity - position >= size;
}

}  // namespace

bool appendLinkAdrReq(uint8_t* buffer, std::size_t capacity, std::size_t& position, uint8_t datarate,
                      uint8_t txPowerIndex, const uint8_t channelMask[2], uint8_t redundancy) {
    if (!hasRoom(capacity, position, LINK_ADR_REQ_SIZE)) return false;
    uint8_t* out = buffer + position;
    out[0] = CID_LINK_ADR_REQ;
    // Datarate goes in the high nibble and TX power index in the low nibble; datarate 3 with power
    // 2 gives 0x32. Datarate bits above the nibble are lost in the cast.
    out[1] = static_cast<uint8_t>((datarate << 4) | (txPowerIndex & 0x0F));
    // The mask arrives high byte first and goes out low byte first.
    out[2] = channelMask[1];
    out[3] = channelMask[0];
    out[4] = redundancy;
    position += LINK_ADR_REQ_SIZE;
    return true;
}

bool appendNewChannelReq(uint8_t* buffer, std::size_t capacity, std::size_t& position, uint8_t channelIndex,
                         uint32_t frequency, uint8_t datarateRange) {
    if (!hasRoom(capacity, position, NEW_CHANNEL_REQ_SIZE)) return false;
    // Frequency in 100 Hz units as three little-endian bytes: 868100000 Hz gives 8681000 =
    // 0x847628, sent as 28 76 84.
    const uint32_t units = frequency / 100;
    uint8_t* out = buffer + position;
    out[0] = CID_NEW_CHANNEL_REQ;
    out[1] = channelIndex;
    out[2] = static_cast<uint8_t>(units);
    out[3] = static_cast<uint8_t>(units >> 8);
    out[4] = static_cast<uint8_t>(units >> 16);
    out[5] = datarateRange;
    position += NEW_CHANNEL_REQ_SIZE;
    return true;
}

// Returns the smallest n whose 1/2^n is not above the ratio, or an earlier n whose 1/2^n is within
// 10% of it. So 0.46 gives 1 (0.5 is 8.7% away) while 0.45 gives 2. A ratio outside 0..1 gives 0,
// and a ratio of 0 gives 15.
uint8_t dutyCycleToExponent(double ratio) {
    if (ratio > 1.0 || ratio < 0.0) return 0;
    for (uint8_t n = 0; n <= 14; ++n) {
        const double allowed = 1.0 / double(1u << n);
        if (ratio >= allowed) return n;
        if (ratio > 0.0 && std::fabs(ratio - allowed) / ratio < 0.1) return n;
    }
    return 15;
}

// Inverse of the exponent: 7 gives 100/128 = 0.78125 percent. Any exponent above 15 reads as 100
// percent.
double dutyCycleExponentToPercent(uint32_t exponent) {
    if (exponent > 15) return 100.0;
    return 100.0 / double(1u << exponent);
}

// IF 7 is the FSK channel. IF 0 to 6 and 8 are LoRa channels numbered from 1, so 8 gives LC9.
// Anything else gives ERR.
std::string channelName(int ifChannel) {
    if (ifChannel == FSK_IF_CHANNEL) return "FC1";
    if (ifChannel < 0 || ifChannel > LAST_IF_CHANNEL) return "ERR";
    return "LC" + std::to_string(ifChannel + 1);
}

}  // namespace Lora
