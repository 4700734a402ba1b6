// The lines of the SMS replies about Ethernet ports, WAN addresses, the WAN
// list and the serial-to-IP port, from the records their sources answer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../core/tests/JsonFixture.h"
#include "controllers/command/SmsNetworkLines.h"

using namespace NRV::GWX;
using NRV::Testing::parseJson;
using Lines = std::vector<std::string>;

namespace {

// Seven interfaces. eth1 is unavailable. br0 is the bridge that swi1 joins. swi2 names a bridge
// br9 that has no entry. ppp0 has no IPv4 address and its IPv6 is off. wlan0 has IPv4 but empty
// IPv6 lists.
const char* const INTERFACES = R"([
    {"name": "eth0", "available": true, "type": "WAN", "bridge": "--", "MAC": "00:08:00:4A:01:02",
     "ipv4": {"mode": "DHCP", "ip": "192.168.1.20", "mask": "255.255.255.0", "gateway": "192.168.1.1"},
     "ipv6": {"enabled": true, "ip": ["2001:db8::20/64", ""], "fixedIp": ["2001:db8::99"]}},
    {"name": "br0", "available": true, "type": "LAN", "bridge": "br0", "MAC": "00:08:00:4A:01:99",
     "ipv4": {"mode": "STATIC", "ip": "192.168.2.1", "mask": "255.255.255.0"}},
    {"name": "swi1", "available": true, "type": "LAN", "bridge": "br0", "MAC": "00:08:00:4A:01:03",
     "ipv4": {"mode": "", "ip": "", "mask": ""}},
    {"name": "swi2", "available": true, "type": "LAN", "bridge": "br9", "MAC": "00:08:00:4A:01:04"},
    {"name": "eth1", "available": false, "type": "WAN", "bridge": "--", "ipv4": {"ip": "10.0.0.1"}},
    {"name": "ppp0", "available": true, "type": "WAN", "bridge": "--",
     "ipv4": {"ip": ""}, "ipv6": {"enabled": false, "ip": ["2001:db8::1"]}},
    {"name": "wlan0", "available": true, "type": "WAN", "bridge": "--",
     "ipv4": {"ip": "10.1.1.5"}, "ipv6": {"enabled": true, "ip": [], "fixedIp": []}}
])";

}  // namespace

TEST(SmsNetworkLines, EthernetRepliesCoverAvailableEthernetAndSwitchPortsOnly) {
    const Json::Value interfaces = parseJson(INTERFACES);
    std::vector<std::string> reported;
    for (const Json::Value& entry : interfaces)
        if (isReportedEthernetPort(entry)) reported.push_back(entry["name"].asString());
    EXPECT_EQ((Lines{"eth0", "swi1", "swi2"}), reported);

    // An unbridged port reports its mode name, IPv4 address, mask and gateway, then the DNS list
    // joined with ", ".
    EXPECT_EQ((Lines{"eth0 Status:", "MAC 00:08:00:4A:01:02", "Mode DHCP Client", "IP 192.168.1.20",
                     "Mask 255.255.255.0", "GW 192.168.1.1", "DNS 192.168.1.1, 8.8.8.8"}),
              ethernetPortLines(interfaces[0], interfaces, parseJson(R"(["192.168.1.1", "8.8.8.8"])")));
    // A bridged port shows its bridge's addresses, empty without a bridge entry.
    EXPECT_EQ((Lines{"swi1 Status:", "MAC 00:08:00:4A:01:03", "Bridge br0", "IP 192.168.2.1", "Mask 255.255.255.0"}),
              ethernetPortLines(interfaces[2], interfaces, Json::Value()));
    // br9 has no entry, so both values are empty, but the "IP " and "Mask " lines are still there.
    EXPECT_EQ((Lines{"swi2 Status:", "MAC 00:08:00:4A:01:04", "Bridge br9", "IP ", "Mask "}),
              ethernetPortLines(interfaces[3], interfaces, Json::Value()));
    // The bridge is another entry: a port naming itself has none.
    const Json::Value self = parseJson(R"([{"name": "swi3", "bridge": "swi3", "ipv4": {"ip": "1.2.3.4"}}])");
    EXPECT_EQ("IP ", ethernetPortLines(self[0], self, Json::Value())[3]);
}

TEST(SmsNetworkLines, EthernetModeNames) {
    const struct {
        const char* mode;
        const char* text;
    } cases[] = {{"STATIC", "Static"},
                 {"DHCP", "DHCP Client"},
                 {"DHCP-ADDRESSES-ONLY", "DHCP Client - Addr"},
                 {"PPP", "PPP"},
                 {"", ""}};
    // An empty mode gives an empty text.
    for (const auto& c : cases) EXPECT_EQ(c.text, ethernetModeText(c.mode)) << c.mode;
}

TEST(SmsNetworkLines, WanAddressesOfAvailableWanInterfaces) {
    // Only available WAN entries count. eth0 lists its IPv4 address, each non-empty IPv6 address
    // (the "" entry is skipped) and its fixed IPv6 address. wlan0 lists only IPv4 because its IPv6
    // lists are empty. eth1 is unavailable, and ppp0 has nothing to show.
    EXPECT_EQ((Lines{"WAN IPs", "eth0 IPv4:192.168.1.20", "eth0 IPv6:2001:db8::20/64",
                     "eth0 IPv6 FIXED IP:2001:db8::99", "wlan0 IPv4:10.1.1.5"}),
              wanIpLines(parseJson(INTERFACES)));
    // No address on an available WAN, IPv6 off: nothing to report.
    EXPECT_EQ((Lines{"No WAN interfaces with IPs available."}),
              wanIpLines(parseJson(R"([{"name": "ppp0", "available": true, "type": "WAN", "ipv4": {"ip": ""},
                                         "ipv6": {"enabled": false, "ip": ["2001:db8::1"]}}])")));
    // An empty list gives the same single line.
    EXPECT_EQ((Lines{"No WAN interfaces with IPs available."}), wanIpLines(parseJson("[]")));
}

TEST(SmsNetworkLines, WanListIsOrderedByPriorityAndListsAvailableLinksOnce) {
    // eth1 appears twice, unavailable and then available. Both ppp0 and the first eth1 are
    // current.
    const Json::Value wanInfo = parseJson(R"([
        {"interface": "eth0", "available": true, "enabled": true, "current": false},
        {"interface": "ppp0", "available": true, "enabled": false, "current": true},
        {"interface": "wlan0", "available": false, "enabled": true, "current": false},
        {"interface": "eth1", "available": false, "enabled": true, "current": true},
        {"interface": "eth1", "available": true, "enabled": true, "current": false}
    ])");
    // Lines read "<priority> <interface> enabled|disabled", ascending by priority, with the
    // enabled flag taken from wanInfo. Each priority gets one line, from the first configured
    // link. Links that are unavailable or absent from wanInfo are dropped. For a link listed
    // twice, the last wanInfo entry decides, so eth1 counts as available. Priorities are grouped
    // by their low eight bits: 257 & 255 is 1, so "257 eth0" sorts before "2 ppp0", yet the line
    // prints the full 257.
    const struct {
        const char* label;
        const char* configured;
        Lines lines;
    } cases[] = {
        {"by priority", R"([{"interface": "eth0", "priority": 2}, {"interface": "ppp0", "priority": 1}])",
         {"1 ppp0 disabled", "2 eth0 enabled"}},
        {"first of a priority wins",
         R"([{"interface": "eth0", "priority": 1}, {"interface": "ppp0", "priority": 1}])", {"1 eth0 enabled"}},
        {"unavailable or unknown links left out",
         R"([{"interface": "wlan0", "priority": 1}, {"interface": "usb0", "priority": 2},
             {"interface": "ppp0", "priority": 3}])",
         {"3 ppp0 disabled"}},
        {"the last matching entry decides", R"([{"interface": "eth1", "priority": 4}])", {"4 eth1 enabled"}},
        {"priorities keyed by their low eight bits",
         R"([{"interface": "eth0", "priority": 257}, {"interface": "ppp0", "priority": 2}])", {"257 eth0 enabled",
          "2 ppp0 disabled"}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.lines, wanPriorityLines(parseJson(c.configured), wanInfo)) << c.label;

    // Both ppp0 and the first eth1 are current. The last current entry wins, giving eth1.
    EXPECT_EQ("eth1", currentTransport(wanInfo));  // the last current entry
    EXPECT_EQ("None", currentTransport(parseJson(R"([{"interface": "eth0", "current": false}])")));
    // No current entry and a null value both give "None".
    EXPECT_EQ("None", currentTransport(Json::Value()));
}

TEST(SmsNetworkLines, SerialPortByMode) {
    const Json::Value counters = parseJson(R"({"tx": 20, "rx": 10, "dcd": "ON"})");
    // A disabled port gets one line, whatever its mode.
    EXPECT_EQ((Lines{"Serial-IP Port Status: Disabled"}),
              serialStatusLines(parseJson(R"({"enabled": false, "mode": "SERVER"})"), counters));
    // A server shows no IP and lists Protocol before Port. A client adds its server IP and lists
    // Port before Protocol. The counters end both.
    EXPECT_EQ((Lines{"Serial-IP Port Status:", "Mode: SERVER", "Protocol: TCP", "Port: 2000", "TX Bytes: 20",
                     "RX Bytes: 10", "DCD Status: ON"}),
              serialStatusLines(parseJson(R"({"enabled": true, "mode": "SERVER", "ip": "", "port": 2000,
                                              "protocol": "TCP"})"),
                                counters));
    EXPECT_EQ((Lines{"Serial-IP Port Status:", "Mode: CLIENT", "Server IP: 10.0.0.9", "Port: 4000", "Protocol: UDP",
                     "TX Bytes: 20", "RX Bytes: 10", "DCD Status: ON"}),
              serialStatusLines(parseJson(R"({"enabled": true, "mode": "CLIENT", "ip": "10.0.0.9", "port": 4000,
                                              "protocol": "UDP"})"),
                                counters));
}
