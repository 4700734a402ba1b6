#pragma once
// Counts of enabled firewall rules per chain. A count has no fallback: a
// rule that cannot be read answers noSuchInstance rather than a wrong count.
#include <vector>

#include "NrvMibModule.h"

namespace gwxsnmp {
namespace firewallmib __attribute__((visibility("hidden"))) {

// The answer to "?fields=filters,nat", cached.
bool fetch(Answer& result);
const std::vector<ScalarSpec>& scalars();

}  // namespace firewallmib
}  // namespace gwxsnmp
