#pragma once
// The pair reader shared by the EUI and the hex readers.
#include <cstddef>
#include <cstdint>
#include <string>

namespace NRV {
namespace LoRa {
namespace detail {

bool isValidPairText(const std::string& text, std::size_t byteCount, const char* separators);
uint64_t shiftPairsIn(const std::string& text, uint64_t value);

}  // namespace detail
}  // namespace LoRa
}  // namespace NRV
