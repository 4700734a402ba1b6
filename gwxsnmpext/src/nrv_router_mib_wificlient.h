#pragma once
// Wi-Fi client group: the gateway joined to a Wi-Fi network as a WAN link.
// Every object needs the Wi-Fi capability.
#include <vector>

#include "NrvMibModule.h"

namespace gwxsnmp {
namespace wificlientmib __attribute__((visibility("hidden"))) {

// The answer to "?fields=system/capabilities,stats/iface/wlan0,wifi", cached.
bool fetch(Answer& result);
const std::vector<ScalarSpec>& scalars();
// nrvWiFiClientConnStatus of an answer: 0 without Wi-Fi, 1 while the client
// is off, else 2 not connected, 3 connecting, 4 connected (0 for no status).
// Throws on a malformed answer.
long connectionStatus(const Json::Value& result);

}  // namespace wificlientmib
}  // namespace gwxsnmp
