#pragma once
// Web access to the device: HTTP and HTTPS, and the session time-out.
#include <vector>

#include "NrvMibModule.h"

namespace gwxsnmp {
namespace remoteaccesshttpmib __attribute__((visibility("hidden"))) {

// The answer to "?fields=remoteAccess/http,remoteAccess/https,remoteAccess/timeoutSeconds", cached.
bool fetch(Answer& result);
const std::vector<ScalarSpec>& scalars();

}  // namespace remoteaccesshttpmib
}  // namespace gwxsnmp
