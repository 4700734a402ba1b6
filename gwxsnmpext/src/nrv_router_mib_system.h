#pragma once
// System group: the board's model, serial number, firmware and uptime.
#include <cstdint>
#include <string>
#include <vector>

#include "NrvMibModule.h"

namespace gwxsnmp {
namespace systemmib __attribute__((visibility("hidden"))) {

// The answer to "?fields=system", cached.
bool fetch(Answer& result);
// The scalars in registration order.
const std::vector<ScalarSpec>& scalars();
// Seconds as decimal text ("100.5") in hundredths; 0 when the text does not
// start with a number or the value does not fit.
uint32_t uptimeTicks(const std::string& seconds);

}  // namespace systemmib
}  // namespace gwxsnmp
