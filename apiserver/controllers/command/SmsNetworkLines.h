#pragma once
// The lines of the SMS replies about the network side, built from the
// records the network controllers and statistics answer. Values are read as
// text; a missing member reads as empty text.
#include <string>
#include <vector>

#include <json/json.h>

namespace NRV {
namespace GWX {

// An available interface whose name begins with "eth" or "swi".
bool isReportedEthernetPort(const Json::Value& entry);
// A port in no bridge ("bridge" is "--").
bool isUnbridgedPort(const Json::Value& entry);
// The IPv4 mode as the reply names it ("DHCP" is "DHCP Client").
std::string ethernetModeText(const std::string& mode);
// One port's SMS: a port of its own shows its mode, addresses, gateway and
// `dnsServers`; a bridged port its bridge and the bridge entry's addresses
// in `interfaces` (empty without one).
std::vector<std::string> ethernetPortLines(const Json::Value& port, const Json::Value& interfaces,
                                           const Json::Value& dnsServers);
// The reply about the addresses of the available WAN interfaces.
std::vector<std::string> wanIpLines(const Json::Value& interfaces);
// The interface of the WAN entry marked current (the last one), "None".
std::string currentTransport(const Json::Value& wanInfo);
// "<priority> <interface> enabled|disabled" for each configured WAN that
// is available, ordered by priority; a priority already listed is skipped.
std::vector<std::string> wanPriorityLines(const Json::Value& configuredWans, const Json::Value& wanInfo);
// The serial-to-IP port's settings and counters.
std::vector<std::string> serialStatusLines(const Json::Value& pipe, const Json::Value& counters);

}  // namespace GWX
}  // namespace NRV
