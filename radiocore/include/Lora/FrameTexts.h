#pragma once
// Texts and comparisons of received frames used by the logs and events of
// the uplink and join paths.
#include <cstdint>
#include <string>

#include "Lora/DatarateSpec.h"
#include "Util/TimeRecord.h"

namespace Lora {

// "Join Request", "Unconfirmed Up", ... for MHDR bits 7..5.
const char* messageTypeText(uint8_t messageType);
// "SF" + spreading factor + "BW" + bandwidth: SF7BW125.
std::string datarateText(const DatarateSpec& datarate);
// True when `a` is strictly earlier than `b` to the second; the fraction and
// the valid flags are not compared.
bool isTimeBefore(const UtcTimeRecord& a, const UtcTimeRecord& b);

}  // namespace Lora
