#pragma once
// Older firmware kept the LAN address, the one DHCP server and the remote
// syslog settings in flat sections ("lan", "dhcp" without "dhcps", "syslog");
// the current layout keeps them per interface ("ni"."nis"), per DHCP server
// ("dhcp"."dhcps") and in "eventlog". During a layer migration this carries
// such old sections of the delta layer into the destination layer, before the
// other controllers migrate their collections.
#include <string>

#include <json/json.h>

namespace NRV {
namespace GWX {

// The LAN interface that the old sections describe: "br0", or "eth0" on the
// partner edition.
std::string previousLanInterface(bool partnerEdition);

// Changes `destination` in place; members it lacks are created as null.
void migratePreviousNetworkLayout(Json::Value& destination, const Json::Value& delta,
                                  const std::string& interfaceName);

}  // namespace GWX
}  // namespace NRV
