/*
 * Turns event time text into a time_t read as local time, giving -1 for text that doesn't match.
 * Turns nanosecond timestamps into UTC text whose fraction always prints as zero.
 */
#include "LoraApp/TimeText.h"

#include <cstring>

namespace NRV {
namespace LoRa {

std::time_t parseEventTime(const std::string& text) {
    std::tm fields;
    std::memset(&fields, 0, sizeof fields);
    // Text after the seconds is accepted, since only a failed match is checked.
    if (strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &fields) == nullptr) return -1;
    fields.tm_isdst = -1;  // let the zone's rules decide
    return std::mktime(&fields);
}

std::string formatFileTime(uint64_t nanoseconds) {
    const std::time_t seconds = static_cast<std::time_t>(nanoseconds / 1000000000u);
    std::tm fields;
    gmtime_r(&seconds, &fields);
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000000Z", &fields);
    return std::string(text, length);
}

}  // namespace LoRa
}  // namespace NRV
