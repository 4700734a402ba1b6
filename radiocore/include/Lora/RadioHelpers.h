#pragma once
// Small radio-level helpers of the MAC layer: MAC-command writers, duty-cycle
// ratio conversions and the IF channel names of the transmit log.
#include <cstddef>
#include <cstdint>
#include <string>

namespace Lora {

// Append one MAC command at `position` of a buffer of `capacity` bytes and
// advance the position. False, with nothing written, when it does not fit.
//
// LinkADRReq: `channelMask` holds the 16-bit ChMask most significant byte
// first; it goes out least significant byte first.
bool appendLinkAdrReq(uint8_t* buffer, std::size_t capacity, std::size_t& position, uint8_t datarate,
                      uint8_t txPowerIndex, const uint8_t channelMask[2], uint8_t redundancy);
// NewChannelReq for a frequency in Hz.
bool appendNewChannelReq(uint8_t* buffer, std::size_t capacity, std::size_t& position, uint8_t channelIndex,
                         uint32_t frequency, uint8_t datarateRange);

// The DutyCycleReq exponent n (allowed ratio 1/2^n) for a ratio: 0 for a
// ratio above 1 or below 0, else the first n up to 14 within 10 % of the
// ratio or not above it, and 15 when none is.
uint8_t dutyCycleToExponent(double ratio);
// 100 / 2^n percent; 100 for n above 15.
double dutyCycleExponentToPercent(uint32_t exponent);

// "LC1".."LC7" and "LC9" for the LoRa IF channels 0..6 and 8, "FC1" for the
// FSK channel 7, "ERR" otherwise.
std::string channelName(int ifChannel);

}  // namespace Lora
