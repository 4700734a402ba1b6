#pragma once
// The computed parts of the firewall summary.
#include <json/json.h>

namespace NRV {
namespace GWX {

// {"dhcpClients", "dhcpServers", "dhcpClients6", "dhcpServers6"}: the
// interfaces (names) that are DHCP clients or serve DHCP, from the
// interfaces with their live state ("ni" "nis") and the stored "dhcp".
Json::Value dhcpRoles(const Json::Value& interfaces, const Json::Value& dhcp);

// The summary without secrets: members that hold passwords, keys or
// community strings become "", and OpenVPN configurations lose their inline
// key blocks.
void hideSummarySecrets(Json::Value& summary);

}  // namespace GWX
}  // namespace NRV
