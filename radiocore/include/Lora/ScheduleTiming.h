#pragma once
// Timing values shared by every booking of a downlink window.
#include <cstdint>

namespace Lora {

// Below this lead time the hand-over does not reach the gateway in time.
constexpr uint64_t MINIMUM_NETWORK_LEAD_TIME_MS = 500;

// How much earlier than a window its downlink is handed to the gateway:
// "lora"."networkLeadTime" (ms), never below the minimum.
uint64_t networkLeadTimeMs();

}  // namespace Lora
