/*
 * Turns tool settings into a multicast session timeout exponent and the session length it stands
 * for, and splits the time before a session starts into setup rounds. computeSessionTimeout takes
 * a configured exponent or derives one from an estimated duration, then writes the exponent and
 * the resulting length back into the settings. Class B counts in 128-second units, other classes
 * in seconds.
 */
#include "LoraApp/Mcm/McmSessionTiming.h"

#include <algorithm>

#include "LoraApp/ToolSettings.h"
#include "nrv/Logger.h"

namespace NRV {
namespace LoRa {
namespace MCM {

namespace {

constexpr uint32_t CLASS_B_MAX_SECONDS = 4194304;
constexpr uint32_t CLASS_C_MAX_SECONDS = 32768;
// A class B session counts in beacon periods of 128 s.
constexpr uint32_t BEACON_PERIOD_SHIFT = 7;
constexpr uint32_t SETUP_MARGIN_SECONDS = 30;
constexpr int64_t SHORT_SETUP_SECONDS = 30;
constexpr int64_t SHORT_ROUND_SECONDS = 10;

// Counts bits up to the highest set one, so 2 to the result is the smallest power of two above
// value: 100 gives 7 (128), 0 gives 0.
uint32_t significantBits(uint32_t value) {
    uint32_t bits = 0;
    while (value != 0) {
        ++bits;
        value >>= 1;
    }
    return bits;
}

}  // namespace

// Length is the unit shifted left by timeout: timeout 7 gives 128 s for class C and 16384 s for
// class B; 32 or more yields 0 instead of shifting past the width.
uint32_t sessionLengthSeconds(uint32_t timeout, char sessionClass) {
    const uint32_t unit = sessionClass == 'B' ? 128 : 1;
    return timeout >= 32 ? 0 : unit << timeout;
}

uint32_t computeSessionTimeout(ToolSettings& settings, uint32_t payloadCount, char sessionClass) {
    uint32_t timeout = 0;
    // A nonzero configured exponent is used as is, written back only when clamped; zero or unset
    // falls through to an estimate.
    if (settings.hasMulticastSessionTimeout() && settings.getMulticastSessionTimeout() != 0) {
        timeout = settings.getMulticastSessionTimeout();
        if (timeout > MAX_SESSION_TIMEOUT) {
            NRV_LOG_WARNING("Specified multicast session timeout was greater than maximum.");
            timeout = MAX_SESSION_TIMEOUT;
            settings.setMulticastSessionTimeout(timeout);
        }
    } else {
        uint32_t estimate = 0;
        if (settings.hasMaxSessionSeconds()) {
            estimate = settings.getMaxSessionSeconds();
        } else {
            // Milliseconds of sending become seconds below: 2500 ms gives 3 s, 2400 ms gives 2 s.
            const uint32_t sendingMs = payloadCount * settings.getSleepTime();
            estimate = settings.getSetupWaitTime() + (sendingMs + sendingMs % 1000) / 1000 + SETUP_MARGIN_SECONDS;
        }
        if (sessionClass == 'B') {
            // Example: 1000 s becomes 7 beacon periods, exponent 3, length 1024 s.
            estimate = std::min(estimate, CLASS_B_MAX_SECONDS) >> BEACON_PERIOD_SHIFT;
        } else {
            estimate = std::min(estimate, CLASS_C_MAX_SECONDS);
        }
        // Estimates of 0 or 1 give exponent 1; class C 100 s gives exponent 7, length 128 s.
        timeout = estimate < 2 ? 1 : std::min(significantBits(estimate), MAX_SESSION_TIMEOUT);
        settings.setMulticastSessionTimeout(timeout);
    }
    const uint32_t length = sessionLengthSeconds(timeout, sessionClass);
    settings.setMaxSessionSeconds(length);
    return length;
}

SetupRounds setupRounds(int64_t secondsToStart) {
    SetupRounds rounds;
    if (secondsToStart >= SHORT_SETUP_SECONDS) {
        rounds.roundTimeoutSeconds = secondsToStart / 3;
        rounds.firstRound = 0;
    } else {
        rounds.roundTimeoutSeconds = SHORT_ROUND_SECONDS;
        // Nearer starts use 10 s rounds: 25 s gives first round 1, under 10 s or a negative value
        // gives 2.
        rounds.firstRound = static_cast<uint16_t>(std::min<int64_t>(2, 3 - secondsToStart / SHORT_ROUND_SECONDS));
    }
    return rounds;
}

}  // namespace MCM
}  // namespace LoRa
}  // namespace NRV
