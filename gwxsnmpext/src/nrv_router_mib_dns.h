#pragma once
// DNS group: the forwarder and its static servers.
#include <vector>

#include "NrvMibModule.h"

namespace gwxsnmp {
namespace dnsmib __attribute__((visibility("hidden"))) {

// The answer to "?fields=dns", cached.
bool fetch(Answer& result);
const std::vector<ScalarSpec>& scalars();

}  // namespace dnsmib
}  // namespace gwxsnmp
