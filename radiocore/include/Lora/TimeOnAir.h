#pragma once
// Air time of LoRa and FSK frames, the base of every schedule and duty-cycle
// decision.
#include <cstdint>

namespace Lora {

// Milliseconds on air for coding rate 4/5, explicit header and CRC.
// `bandwidth` is 125, 250 or 500 (kHz) or the index 0, 1 or 2; anything else
// gives 0. Spreading factor 13 is FSK at 50 kbit/s.
uint32_t computeTimeOnAir(uint32_t spreadingFactor, uint32_t bandwidth, uint32_t preambleSymbols,
                          uint32_t payloadBytes);

// computeTimeOnAir with 8 preamble symbols plus the configured schedule
// padding ("schedulePaddingMs" of "lora", 50 ms by default). A spreading
// factor below 7 is taken as that value plus 7.
uint32_t computeTimeOnAirPadded(uint32_t spreadingFactor, uint32_t payloadBytes, uint32_t bandwidth);

}  // namespace Lora
