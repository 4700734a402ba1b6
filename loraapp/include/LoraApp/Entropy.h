#pragma once
// The system's entropy source.
#include <cstddef>
#include <cstdint>

namespace NRV {
namespace LoRa {

// Fills the buffer from "/dev/urandom", waiting 30 ms between short reads.
// Throws std::runtime_error("Could not open entropy file") when the file
// cannot be opened.
void readEntropy(uint8_t* buffer, std::size_t length);

}  // namespace LoRa
}  // namespace NRV
