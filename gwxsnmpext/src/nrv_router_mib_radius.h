#pragma once
// The RADIUS client's settings.
#include <vector>

#include "NrvMibModule.h"

namespace gwxsnmp {
namespace radiusmib __attribute__((visibility("hidden"))) {

// The answer to "?fields=radius", cached.
bool fetch(Answer& result);
const std::vector<ScalarSpec>& scalars();

}  // namespace radiusmib
}  // namespace gwxsnmp
