#pragma once
// Cellular radio group: the modem's identity and signal. Every object needs
// the cellular capability.
#include <vector>

#include "NrvMibModule.h"

namespace gwxsnmp {
namespace radiomib __attribute__((visibility("hidden"))) {

// The answer to "?fields=system/capabilities,stats/radio", cached.
bool fetch(Answer& result);
const std::vector<ScalarSpec>& scalars();

}  // namespace radiomib
}  // namespace gwxsnmp
