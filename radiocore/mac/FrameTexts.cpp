/*
 * Turns MAC values into text for logs and reports, such as message type names and datarate labels,
 * and orders UTC time records field by field.
 */
#include "Lora/FrameTexts.h"

#include <tuple>

namespace Lora {

const char* messageTypeText(uint8_t messageType) {
    static const char* const TEXTS[] = {"Join Request",   "Join Accept",  "Unconfirmed Up", "Unconfirmed Down",
                                        "Confirmed Up",   "Confirmed Down"};
    // Types 0 to 5 index the table; 6, 7 and anything larger give "Unknown Type".
    return messageType < sizeof TEXTS / sizeof TEXTS[0] ? TEXTS[messageType] : "Unknown Type";
}

std::string datarateText(const DatarateSpec& datarate) {
    // A spreading factor of 7 with bandwidth 125 gives "SF7BW125"; the bandwidth is printed in
    // whatever unit the spec holds.
    return "SF" + std::to_string(datarate.spreadingFactor) + "BW" + std::to_string(datarate.bandwidth);
}

bool isTimeBefore(const UtcTimeRecord& a, const UtcTimeRecord& b) {
    auto fields = [](const UtcTimeRecord& t) {
        return std::make_tuple(static_cast<uint32_t>(t.year), static_cast<uint32_t>(t.month),
                               static_cast<uint32_t>(t.day), static_cast<uint32_t>(t.hour),
                               static_cast<uint32_t>(t.minute), static_cast<uint32_t>(t.second));
    };
    // Tuples compare left to right, so the year decides first and the second last; equal records
    // give false.
    return fields(a) < fields(b);
}

}  // namespace Lora
