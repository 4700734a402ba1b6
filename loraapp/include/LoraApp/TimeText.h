#pragma once
// Date-time texts of network-server events and of the tools' files.
#include <cstdint>
#include <ctime>
#include <string>

namespace NRV {
namespace LoRa {

// Reads "%Y-%m-%dT%H:%M:%S" at the start of the text (the rest is ignored)
// as local time. -1 when the text does not start with that pattern.
std::time_t parseEventTime(const std::string& text);

// Whole seconds of `nanoseconds` since 1970, as UTC:
// "%Y-%m-%dT%H:%M:%S.000000Z".
std::string formatFileTime(uint64_t nanoseconds);

}  // namespace LoRa
}  // namespace NRV
