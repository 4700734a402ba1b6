#pragma once
// Channel lists and masks shared by the MAC-command exchange and the frame
// builder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class Device;

namespace MacExchange {

// Hex digits of one uplink channel record (index, frequency / 100 in three
// bytes, datarate range) and of one downlink channel record (index,
// frequency / 100).
constexpr std::size_t UPLINK_RECORD_DIGITS = 10;
constexpr std::size_t DOWNLINK_RECORD_DIGITS = 8;

// The profile's uplink channel list, extended by one disabled record for
// each session record beyond its end: what the session list is brought to.
std::string targetUplinkChannels(const std::string& session, const std::string& profile);

// The beacon frequency the server transmits on (Hz): "beaconFrequency" of
// "lora", else the plan's.
uint32_t configuredBeaconFrequencyHz();

// The LinkADRReq commands that set a 64-channel device's channel mask
// after its join, at most 25 bytes.
std::vector<uint8_t> initialChannelMaskSequence(const Device& device, uint8_t uplinkDatarate);

}  // namespace MacExchange
