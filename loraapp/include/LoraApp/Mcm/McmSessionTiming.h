#pragma once
// The multicast session's time arithmetic: the session length that the
// devices are told (a power of two, as the time-out field encodes it) and
// the retry rounds of the group setup.
#include <cstdint>

class ToolSettings;

namespace NRV {
namespace LoRa {
namespace MCM {

// The time-out field's largest value.
constexpr uint32_t MAX_SESSION_TIMEOUT = 15;

// Works out the session time-out field and the session length for `class`
// ('B' or 'C') and `payloadCount` messages, stores both in the settings
// (multicastSessionTimeout, maxSessionSeconds) and answers the length.
uint32_t computeSessionTimeout(ToolSettings& settings, uint32_t payloadCount, char sessionClass);

// Session length in seconds for a time-out field value.
uint32_t sessionLengthSeconds(uint32_t timeout, char sessionClass);

// The group setup's rounds when `secondsToStart` remain before the session
// start: each round waits `roundTimeoutSeconds`; rounds are numbered up to
// 2, starting at `firstRound`, so that fewer rounds remain when time is short.
struct SetupRounds {
    int64_t roundTimeoutSeconds = 0;
    uint16_t firstRound = 0;
};
SetupRounds setupRounds(int64_t secondsToStart);

}  // namespace MCM
}  // namespace LoRa
}  // namespace NRV
