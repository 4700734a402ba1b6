#pragma once
// Wi-Fi access point group. Every object needs the Wi-Fi capability.
#include <vector>

#include "NrvMibModule.h"

namespace gwxsnmp {
namespace wifiapmib __attribute__((visibility("hidden"))) {

// The answer to "?fields=system/capabilities,wifi", cached.
bool fetch(Answer& result);
const std::vector<ScalarSpec>& scalars();

}  // namespace wifiapmib

// nrvWiFiApEnabled as the scalar answers it: false when the query failed,
// otherwise true with the TruthValue (0 without Wi-Fi or on any failure).
bool nrvWiFiApEnabled(long& value);

}  // namespace gwxsnmp
