#pragma once
// Dynamic DNS group: the client and its service provider.
#include <vector>

#include "NrvMibModule.h"

namespace gwxsnmp {
namespace ddnsmib __attribute__((visibility("hidden"))) {

// The answer to "?fields=ddns", cached.
bool fetch(Answer& result);
const std::vector<ScalarSpec>& scalars();

}  // namespace ddnsmib
}  // namespace gwxsnmp
