/*
 * Estimates in milliseconds how long a LoRa or FSK frame occupies the air. computeTimeOnAirPadded
 * maps small spreading factors up, computes the airtime with an 8-symbol preamble and adds a
 * padding read from the network server configuration, 50 ms by default.
 */
#include "Lora/TimeOnAir.h"

#include <cmath>

#include "Lora/DatarateSpec.h"
#include "Util/NetworkServerConfig.h"

namespace Lora {
namespace {

constexpr uint32_t DEFAULT_SCHEDULE_PADDING_MS = 50;
constexpr uint32_t SCHEDULE_PREAMBLE_SYMBOLS = 8;
constexpr double FSK_BITS_PER_SECOND = 50000.0;

// Hz, or 0 for a bandwidth we do not know.
double bandwidthHz(uint32_t bandwidth) {
    switch (bandwidth) {
        case 0:
        case 125: return 125000.0;
        case 1:
        case 250: return 250000.0;
        case 2:
        case 500: return 500000.0;
        default: return 0.0;
    }
}

uint32_t schedulePaddingMs() {
    // Read through a const reference: a lookup must never add members to the
    // document that other threads read at the same time.
    const Json::Value& root = networkServerConfig();
    if (!root.isObject() || !root["lora"].isObject()) return DEFAULT_SCHEDULE_PADDING_MS;
    const Json::Value& padding = root["lora"]["schedulePaddingMs"];
    return padding.isUInt() ? padding.asUInt() : DEFAULT_SCHEDULE_PADDING_MS;
}

}  // namespace

uint32_t computeTimeOnAir(uint32_t spreadingFactor, uint32_t bandwidth, uint32_t preambleSymbols,
                          uint32_t payloadBytes) {
    if (spreadingFactor == FSK_SPREADING_FACTOR) {
        // Preamble, sync word, length, payload and CRC.
        const double bytes = double(preambleSymbols) + 1 + 1 + payloadBytes + 2;
        // At 50 kbit/s a 10-byte payload with 8 preamble bytes comes to 22 bytes, which is 176
        // bits, 3.52 ms, rounded to 4.
        return static_cast<uint32_t>(std::lround(bytes * 8 / FSK_BITS_PER_SECOND * 1000.0));
    }
    const double hz = bandwidthHz(bandwidth);
    if (hz == 0.0) return 0;

    // Turns on the low datarate term, which halves the bits carried per payload symbol group
    // through the denominator 4 * (SF - 2).
    const bool lowDatarateOptimised = (hz == 125000.0 && (spreadingFactor == 11 || spreadingFactor == 12)) ||
                                      (hz == 250000.0 && spreadingFactor == 12);
    const double de = lowDatarateOptimised ? 1.0 : 0.0;
    const double sf = spreadingFactor;
    const double symbolSeconds = std::pow(2.0, sf) / hz;
    const double denominator = 4 * sf - 8 * de;
    if (symbolSeconds == 0.0 || denominator == 0.0) return 0;

    const double preambleSeconds = (preambleSymbols + 4.25) * symbolSeconds;
    // The constant 44 and the factor 5 match an explicit header, CRC on and coding rate 4/5. At
    // SF7, 125 kHz, preamble 8 and 10 bytes, n = ceil(96 / 28) * 5 = 20, giving 28 payload symbols
    // of 1.024 ms plus 12.544 ms of preamble, 41.216 ms, rounded up to 42.
    const double n = std::ceil((8.0 * payloadBytes - 4 * sf + 44) / denominator) * 5;
    const double payloadSymbols = n > 0 ? 8 + n : 8;
    return static_cast<uint32_t>(std::floor((payloadSymbols * symbolSeconds + preambleSeconds) * 1000 + 0.999));
}

uint32_t computeTimeOnAirPadded(uint32_t spreadingFactor, uint32_t payloadBytes, uint32_t bandwidth) {
    // A spreading factor below 7 is taken as an offset from 7, so 0 becomes 7 and 5 becomes 12.
    if (spreadingFactor < 7) spreadingFactor += 7;
    return computeTimeOnAir(spreadingFactor, bandwidth, SCHEDULE_PREAMBLE_SYMBOLS, payloadBytes) + schedulePaddingMs();
}

}  // namespace Lora
