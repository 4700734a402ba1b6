#pragma once
// The data-rate and coding-rate texts of received packets.
#include <cstdint>
#include <string>

namespace JSON {
namespace Receive {

// Bandwidth and spreading factor of a data rate. LoRa bandwidths are in kHz
// as written ("SF7BW125"); FSK is bandwidth FSK_BIT_RATE, spreading factor 13.
struct Datarate {
    static constexpr uint32_t FSK_BIT_RATE = 50000;
    static constexpr uint32_t FSK_SPREADING_FACTOR = 13;

    uint32_t bandwidth = 125;
    uint32_t spreadingFactor = 12;
};

// "SF<sf>BW<bw>" (sf 0 to 12, decimal or "0x" hex; bw decimal, optionally
// followed by "K" or "M" and up to three or six fraction digits) or "50000"
// for FSK. A text that does not read gives 125 kHz, spreading factor 12.
Datarate parseDatarate(const std::string& text);

// "<numerator>/<denominator>" (the denominator decimal or "0x" hex): the
// denominator in the upper and the numerator in the lower 16 bits; 0 for
// anything else ("OFF").
uint32_t parseCodingRate(const std::string& text);

}  // namespace Receive
}  // namespace JSON
