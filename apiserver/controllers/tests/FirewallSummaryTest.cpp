// The firewall settings' checks and the computed parts of the firewall
// summary: which interfaces are DHCP clients and servers, and the secrets
// the summary must not show.
#include <gtest/gtest.h>

#include <string>

#include "../../core/tests/JsonFixture.h"
#include "controllers/network/Firewall.h"
#include "controllers/network/FirewallSummary.h"

using NRV::GWX::dhcpRoles;
using NRV::GWX::Firewall;
using NRV::GWX::hideSummarySecrets;
using NRV::Testing::parseJson;

namespace {

TEST(FirewallSettings, BothHelperSwitchesAreBooleans) {
    const struct {
        const char* data;
        const char* error;
    } cases[] = {
        {R"({"pptp": true, "l2tp": false})", ""},
        {R"({"pptp": true})", "[l2tp] property is not set"},
        {R"({"pptp": "on", "l2tp": 1})", "[pptp] must be a boolean"},
    };
    // Both switches must be present and boolean; with both wrong only the pptp message is
    // recorded, and isValid is true exactly when the error is empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        Firewall settings(parseJson(c.data));
        EXPECT_EQ(std::string(c.error).empty(), settings.isValid());
        EXPECT_EQ(c.error, settings.getError());
    }
}

TEST(FirewallSummary, DhcpRolesFollowLiveInterfacesAndEnabledServers) {
    // eth1 is a member of br0, br0 uses DHCP-ADDRESSES-ONLY, eth2 is not available, and eth3 is
    // static with IPv6 off.
    const Json::Value interfaces = parseJson(R"([
        {"name": "eth0", "available": true, "nitype": "ETHERNET", "bridge": "--", "type": "WAN",
         "ipv4": {"mode": "DHCP"}, "ipv6": {"enabled": true}},
        {"name": "eth1", "available": true, "nitype": "ETHERNET", "bridge": "br0", "type": "LAN",
         "ipv4": {"mode": "DHCP"}, "ipv6": {"enabled": true}},
        {"name": "br0", "available": true, "nitype": "BRIDGE", "bridge": "br0", "type": "LAN",
         "ipv4": {"mode": "DHCP-ADDRESSES-ONLY"}, "ipv6": {"enabled": true}},
        {"name": "eth2", "available": false, "nitype": "ETHERNET", "bridge": "", "type": "WAN",
         "ipv4": {"mode": "DHCP"}, "ipv6": {"enabled": true}},
        {"name": "eth3", "available": true, "nitype": "ETHERNET", "bridge": "", "type": "LAN",
         "ipv4": {"mode": "STATIC"}, "ipv6": {"enabled": false}}])");
    // The eth3 IPv4 server is disabled, and its IPv6 server is enabled although eth3 has IPv6 off;
    // br0 has two IPv6 server entries. In the expected result br0 is an IPv4 client, yet eth0 is
    // the only IPv6 client.
    const Json::Value dhcp = parseJson(R"({
        "dhcps": [{"interface": "br0", "enabled": true}, {"interface": "eth3", "enabled": false}],
        "dhcp6s": [{"interface": "br0", "enabled": true}, {"interface": "eth3", "enabled": true},
                   {"interface": "br0", "enabled": true}]})");
    // A bridge member is counted through its bridge; an absent interface and
    // one without IPv6 are left out; each enabled IPv6 server counts once.
    EXPECT_EQ(R"({"dhcpClients":["eth0","br0"],"dhcpClients6":["eth0"],"dhcpServers":["br0"],)"
              R"("dhcpServers6":["br0","br0"]})",
              NRV::Testing::compactJson(dhcpRoles(interfaces, dhcp)));
    // Null interface and DHCP data still give all four lists, each empty.
    EXPECT_EQ(R"({"dhcpClients":[],"dhcpClients6":[],"dhcpServers":[],"dhcpServers6":[]})",
              NRV::Testing::compactJson(dhcpRoles(Json::Value(), Json::Value())));
}

// The secrets every other answer leaves out, each in its own setting.
TEST(FirewallSummary, SecretsAreBlankedInTheSettingsThatHoldThem) {
    // Each secret is set to an empty string rather than removed; usernames, names, the port,
    // authMode and lanIp stay as they were.
    Json::Value summary = parseJson(R"({
        "smtp": {"username": "mailer", "password": "mail-pw"},
        "snmp": {"server": {"users": [{"name": "ro", "authPass": "a1", "privPass": "p1"}], "community": "public",
                            "roCommunity": "ro-public"}},
        "ipsecTunnels": [{"name": "t", "psk": "shared", "localPrivKey": "-----BEGIN"}],
        "radius": {"secret": "s", "port": 1812},
        "remoteManagement": {"accountKey": "a", "machineApiSecret": "m", "machineApiAuthToken": "t"},
        "remoteAccess": {"reverseSsh": {"authMode": "PASSWORD", "password": "r"}},
        "ni": {"nis": [{"name": "eth0", "dot1x": {"privateKey": "k", "privateKeyPassword": "kp"}}]},
        "ovpnTunnels": [{"name": "vpn",
                         "config": "client\n<ca>\nCA\n</ca>\n<key>\nK\n</key>\n<tls-auth>\nT\n</tls-auth>\n<tls-crypt>\nC\n</tls-crypt>\n<secret>\nS\n</secret>\nverb 3\n"}],
        "lanIp": "192.168.2.1"})");
    // hideSummarySecrets changes the summary in place.
    hideSummarySecrets(summary);
    // In the OpenVPN config the key, tls-auth, tls-crypt and secret blocks go with their tags,
    // while the ca block and the other lines stay; the SNMP community and roCommunity are blanked
    // along with the user passes.
    EXPECT_EQ(R"({"ipsecTunnels":[{"localPrivKey":"","name":"t","psk":""}],)"
              R"("lanIp":"192.168.2.1",)"
              R"("ni":{"nis":[{"dot1x":{"privateKey":"","privateKeyPassword":""},"name":"eth0"}]},)"
              R"("ovpnTunnels":[{"config":"client\n<ca>\nCA\n</ca>\nverb 3\n","name":"vpn"}],)"
              R"("radius":{"port":1812,"secret":""},)"
              R"("remoteAccess":{"reverseSsh":{"authMode":"PASSWORD","password":""}},)"
              R"("remoteManagement":{"accountKey":"","machineApiAuthToken":"","machineApiSecret":""},)"
              R"("smtp":{"password":"","username":"mailer"},)"
              R"("snmp":{"server":{"community":"","roCommunity":"","users":[{"authPass":"","name":"ro","privPass":""}]}}})",
              NRV::Testing::compactJson(summary));
}

}  // namespace
