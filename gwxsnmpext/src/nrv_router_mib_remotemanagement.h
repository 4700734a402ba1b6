#pragma once
// The connection to the remote-management service.
#include <vector>

#include "NrvMibModule.h"

namespace gwxsnmp {
namespace remotemanagementmib __attribute__((visibility("hidden"))) {

// The answer to "?fields=remoteManagement", cached.
bool fetch(Answer& result);
const std::vector<ScalarSpec>& scalars();

}  // namespace remotemanagementmib
}  // namespace gwxsnmp
