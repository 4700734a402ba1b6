/*
 * Converts bandwidth and spreading factor through the current channel plan; without a plan the
 * result is 0.
 */
#include "Lora/DatarateSpec.h"

#include "Lora/ChannelPlan.h"

namespace Lora {

uint8_t DatarateSpec::toDatarate(bool uplink) const {
    return currentChannelPlan ? currentChannelPlan->getDatarate(bandwidth, spreadingFactor, uplink) : 0;
}

}  // namespace Lora
