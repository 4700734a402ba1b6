/*
 * Computes the network lead time in milliseconds from the lora setting, never below the minimum
 * constant.
 */
#include "Lora/ScheduleTiming.h"

#include <algorithm>

#include "ConfigValues.h"

namespace Lora {

uint64_t networkLeadTimeMs() {
    uint64_t leadTime = MINIMUM_NETWORK_LEAD_TIME_MS;
    ConfigValues::readUnsigned("lora", "networkLeadTime", leadTime);
    return std::max(leadTime, MINIMUM_NETWORK_LEAD_TIME_MS);
}

}  // namespace Lora
