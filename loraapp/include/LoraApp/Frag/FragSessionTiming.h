#pragma once
// The fragmentation session's time arithmetic: how long devices may delay
// their status answers (the block-ack delay they are told) and how long the
// session waits for them. Session::estimateDuration is the whole transfer's.
#include <cstddef>
#include <cstdint>

class ToolSettings;

namespace NRV {
namespace LoRa {
namespace Frag {

// The largest block-ack delay code.
constexpr uint16_t MAX_BLOCK_ACK_DELAY = 7;

// One code per 32 devices, the largest from 256 devices on: devices spread
// their status answers over 2^(code + 4) seconds.
uint16_t blockAckDelayFor(std::size_t deviceCount);

// Seconds one status round waits for the answers of a block-ack delay code:
// the devices' spread and 5 s for the last answer to arrive.
uint32_t statusWaitSeconds(uint16_t blockAckDelay);

// Seconds the setup waits for the devices' answers beyond the settings'
// setupWaitTime, over all its rounds.
constexpr uint32_t DEFAULT_SETUP_MARGIN_SECONDS = 120;

// The settings' fragmentationSetupMargin when given, else the default. A
// short margin lets a run on a test bench judge a silent device sooner.
uint32_t setupMarginSeconds(const ToolSettings& settings);

}  // namespace Frag
}  // namespace LoRa
}  // namespace NRV
