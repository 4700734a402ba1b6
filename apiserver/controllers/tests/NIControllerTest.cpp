// The network-interfaces controller: the live state a GET adds, what a PUT
// of one interface stores and does to the DHCP server on it, the switch and
// the subnet test.
#include <gtest/gtest.h>

#include <string>

#include "../../core/tests/JsonFixture.h"
#include "RadioStandIns.h"
#include "TestRoot.h"
#include "controllers/network/NIController.h"
#include "controllers/network/NetworkInterfaces.h"
#include "core/ConfigurationDatabase.h"
#include "session/UserRole.h"

using NRV::API::Response;
using NRV::API::UserRole;
using NRV::GWX::Database;
using NRV::GWX::NI;
using NRV::GWX::NIController;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;
using NRV::Testing::recordedCalls;
using NRV::Testing::removeBoardPath;
using NRV::Testing::writeBoardFile;

namespace {

// Starts from the default interface without its switch and dot1x parts, then sets the identity
// members. A WAN entry also gets ipv6 mode "AUTO", which the LAN rules would refuse.
Json::Value entry(const std::string& name, const std::string& type, const std::string& kind,
                  const std::string& bridge) {
    Json::Value value = NI::defaultInterface();
    value.removeMember("switchVirtualIface");
    value.removeMember("dot1x");
    value["name"] = name;
    value["type"] = type;
    value["nitype"] = kind;
    value["bridge"] = bridge;
    if (type == "WAN") value["ipv6"]["mode"] = "AUTO";
    return value;
}

Json::Value configuration() {
    Json::Value root(Json::objectValue);
    Json::Value& nis = root["ni"]["nis"];
    root["ni"]["__v"] = 3;
    nis.append(entry("eth0", "LAN", "ETHER", "br0"));
    nis.append(entry("br0", "LAN", "BRIDGE", "br0"));
    nis[1]["ipv4"] = parseJson(R"({"mode": "STATIC", "ip": "192.168.2.1", "mask": "255.255.255.0", "gateway": "",
        "dns1": "", "dns2": "", "wanMasquerade": true})");
    nis.append(entry("ppp0", "WAN", "PPP", "--"));
    nis[2]["ipv4"]["mode"] = "PPP";
    nis[2]["ipv4"]["ip"] = "1.1.1.1";
    nis.append(entry("eth1", "WAN", "ETHER", "--"));
    nis[3]["ipv4"]["mode"] = "DHCP";
    nis[3]["ipv6"]["enabled"] = true;
    nis[3]["dot1x"] = NI::defaultDot1x();
    // One enabled DHCP server, bound to br0 by name, whose defaultGateway matches br0's address.
    root["dhcp"] = parseJson(R"({"dhcps": [{"interface": "br0", "enabled": true, "subnetAddress": "192.168.2.0",
        "subnetMask": "255.255.255.0", "defaultGateway": "192.168.2.1", "domain": "", "leaseTime": 1,
        "maxLeases": 256, "rangeStart": "192.168.2.100", "rangeEnd": "192.168.2.250", "fixedAddresses": [],
        "options": []}], "dhcp6s": []})");
    // With every capability false, ppp0 cannot be available, because it needs the cellular radio.
    root["system"] = parseJson(R"({"capabilities": {"cell": false, "wifi": false, "ethSwitch": false}})");
    return root;
}

class NIControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        removeBoardPath("/calls");
        removeBoardPath("/sys/class/net");
        for (const char* tool : {"ifconfig", "ip", "wpa_cli"}) {
            RadioTesting::installStandIn(tool, std::string("/usr/bin/") + tool);
        }
        // Each test begins from the same stored database. Tests that need a variant call store()
        // again.
        store(configuration());
    }
    // Writes the document as the board's database file with mode 0600, then reloads the singleton
    // so the controller reads it.
    static void store(const Json::Value& root) {
        writeBoardFile("/var/config/db.json", root.toStyledString(), 0600);
        ASSERT_TRUE(Database::instance().reload());
    }
    // Reads straight from the database, so the tests can check what a request stored, or that it
    // stored nothing.
    static Json::Value stored(const std::string& collection) { return Database::instance().getRoot()[collection]; }
    // Every request is made as an admin with an empty query object.
    const Response& get(const std::string& path) { return controller.get(UserRole::admin(), path, parseJson("{}")); }
    const Response& put(const std::string& path, const Json::Value& data) {
        return controller.edit(UserRole::admin(), path, data, parseJson("{}"));
    }
    NIController controller;
};

// GET merges live state from the board files into the answer while the stored collection stays
// byte-for-byte the same.
TEST_F(NIControllerTest, GetFillsTheLiveStateWithoutStoringIt) {
    writeBoardFile("/sys/class/net/eth1/address", "00:08:00:4a:01:02\n");
    writeBoardFile("/sys/class/net/eth1/ipv4", "addr=10.0.0.5\nmask=255.255.0.0\n");
    // One link-local and one global address, each followed by a scope word. The answer splits them
    // by that scope and drops the word.
    writeBoardFile("/sys/class/net/eth1/ipv6", "fe80::208:ff:fe4a:102/64 Link\n2001:db8::5/64 Global\n");
    writeBoardFile("/sys/class/net/eth1/route-table", "default via 10.0.0.1 dev eth1\n");
    writeBoardFile("/sys/class/net/eth1/route6", "default via fe80::1 dev eth1\n");
    // suppPortStatus=Authorized is expected to show up as the lowercase status "authorized".
    writeBoardFile("/sys/class/net/eth1/wpa-status", "wpa_state=COMPLETED\nsuppPortStatus=Authorized\n");
    writeBoardFile("/var/run/resolv_eth1.conf", "nameserver 10.0.0.53\n");
    writeBoardFile("/sys/class/net/br0/address", "00:08:00:4a:01:99\n");
    Json::Value root = configuration();
    // Only eth1 gets dot1x enabled, which is why wpa_cli is expected to run just once, for eth1.
    root["ni"]["nis"][3]["dot1x"]["enabled"] = true;
    store(root);
    // Snapshot taken before the GET, so the last check can prove that the GET wrote nothing.
    const std::string before = compactJson(stored("ni"));

    const Response& answer = get("ni");
    ASSERT_EQ(200, answer.getCode()) << answer.getErrorText();
    const Json::Value nis = answer.getResult()["nis"];
    // eth0 has no interface here; ppp0 needs the cellular radio.
    EXPECT_FALSE(nis[0]["available"].asBool());
    EXPECT_FALSE(nis[2]["available"].asBool());
    // ppp0 is unavailable, yet its stored address still comes back unchanged.
    EXPECT_EQ("1.1.1.1", nis[2]["ipv4"]["ip"].asString());
    EXPECT_TRUE(nis[1]["available"].asBool());
    // The MAC comes from the address file and is reported in uppercase: 00:08:00:4a:01:99 becomes
    // 00:08:00:4A:01:99.
    EXPECT_EQ("00:08:00:4A:01:99", nis[1]["MAC"].asString());
    EXPECT_EQ("192.168.2.1", nis[1]["ipv4"]["ip"].asString());
    const Json::Value& eth1 = nis[3];
    EXPECT_TRUE(eth1["available"].asBool());
    EXPECT_EQ("00:08:00:4A:01:02", eth1["MAC"].asString());
    // The address and mask come from the ipv4 file, the gateway from the default route, and dns1
    // from resolv_eth1.conf. Mode and wanMasquerade stay as stored, and members are compared
    // sorted by compactJson.
    EXPECT_EQ(R"({"dns1":"10.0.0.53","dns2":"","gateway":"10.0.0.1","ip":"10.0.0.5","mask":"255.255.0.0",)"
              R"("mode":"DHCP","wanMasquerade":true})",
              compactJson(eth1["ipv4"]));
    // Only the address marked Global lands in "ip", and the Link one goes to "linkLocalIp", both
    // keeping the /64 suffix.
    EXPECT_EQ(R"(["2001:db8::5/64"])", compactJson(eth1["ipv6"]["ip"]));
    EXPECT_EQ(R"(["fe80::208:ff:fe4a:102/64"])", compactJson(eth1["ipv6"]["linkLocalIp"]));
    // The IPv6 gateway is the "via" address of the default route in route6.
    EXPECT_EQ("fe80::1", eth1["ipv6"]["gateway"].asString());
    EXPECT_EQ("authorized", eth1["dot1x"]["status"].asString());
    EXPECT_EQ(before, compactJson(stored("ni")));
    // A single "ifconfig -a" call serves all interfaces.
    EXPECT_EQ("-a\n", recordedCalls("ifconfig"));
    EXPECT_EQ("-p /var/run/wpa_supplicant -i eth1 status\n", recordedCalls("wpa_cli"));
}

TEST_F(NIControllerTest, GetAnswersAndFailures) {
    writeBoardFile("/sys/class/net/eth1/address", "00:08:00:4a:01:02\n");
    // A path below the collection returns just that value: the name of the fourth entry.
    EXPECT_EQ("\"eth1\"", compactJson(get("ni/nis/3/name").getResult()));
    // Index 9 is past the four stored entries.
    const Response& missing = get("ni/nis/9");
    EXPECT_EQ(404, missing.getCode());
    EXPECT_EQ("NetworkInterface [nis/9] data not found", missing.getErrorText());
    // eth1 exists and is a WAN entry.
    const Response& wan = get("ni/wanExist");
    EXPECT_EQ("true", compactJson(wan.getResult()));

    writeBoardFile("/calls/ifconfig-all.exit", "0");
    const Response& empty = get("ni");
    EXPECT_EQ(500, empty.getCode());
    EXPECT_EQ("System error. ifconfig doesn't work properly.", empty.getErrorText());
    // With this exit file, GET still answers 200, and the result equals the stored collection.
    writeBoardFile("/calls/ifconfig-all.exit", "1");
    const Response& failing = get("ni");
    ASSERT_EQ(200, failing.getCode());
    EXPECT_EQ(compactJson(stored("ni")), compactJson(failing.getResult()));
}

TEST_F(NIControllerTest, SubnetTest) {
    const struct {
        const char* address;
        const char* mask;
        const char* subnet;
        bool inside;
    } cases[] = {
        {"192.168.2.1", "255.255.255.0", "192.168.2.0", true},
        {"192.168.2.1", "24", "192.168.2.0", true},
        {"192.168.3.1", "24", "192.168.2.0", false},
        {"192.168.2.1", "33", "192.168.2.0", false},
        {"192.168.2.1", "0", "0.0.0.0", true},
        {"10.1.2.3", "255.0.0.0", "10.0.0.0", true},
        {"10.1.2.3", "", "10.0.0.0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " " + c.mask + " " + c.subnet);
        EXPECT_EQ(c.inside, NIController::isIpInSubnet(c.address, c.mask, c.subnet));
    }
}

// normaliseInterface removes the values the system reports before an entry is stored, keeping only
// the members a user sets.
TEST_F(NIControllerTest, StoredEntriesDropWhatTheSystemReports) {
    Json::Value member = entry("eth1", "LAN", "ETHER", "br0");
    member["ipv4"]["ip"] = "10.0.0.1";
    member["ipv6"]["enabled"] = true;
    member["ipv6"]["dns1"] = "2001:db8::53";
    // An entry bridged into br0 loses its own addressing, and both families go back to the
    // defaults.
    const Json::Value bridged = NIController::normaliseInterface(member);
    EXPECT_EQ(compactJson(NI::defaultIpv4()), compactJson(bridged["ipv4"]));
    EXPECT_EQ(compactJson(NI::defaultIpv6()), compactJson(bridged["ipv6"]));

    Json::Value wan = entry("eth1", "WAN", "ETHER", "--");
    wan["ipv4"] = parseJson(R"({"mode": "DHCP-ADDRESSES-ONLY", "ip": "1.2.3.4", "mask": "8", "gateway": "1.0.0.1",
        "dns1": "9.9.9.9", "dns2": "", "wanMasquerade": false})");
    wan["ipv6"]["ip"].append("2001:db8::9/64");
    // An IPv4 WAN in DHCP-ADDRESSES-ONLY keeps its DNS servers, mode and masquerade setting, but
    // its address, mask and gateway are blanked. With IPv6 disabled, the mode stays "AUTO" and the
    // address list is emptied.
    const Json::Value disabled = NIController::normaliseInterface(wan);
    EXPECT_EQ(R"({"dns1":"9.9.9.9","dns2":"","gateway":"","ip":"","mask":"","mode":"DHCP-ADDRESSES-ONLY",)"
              R"("wanMasquerade":false})",
              compactJson(disabled["ipv4"]));
    EXPECT_EQ("AUTO", disabled["ipv6"]["mode"].asString());
    EXPECT_EQ("[]", compactJson(disabled["ipv6"]["ip"]));

    // With IPv6 enabled in AUTO-ADDRESSES-ONLY, the user's dns1 is kept, while the gateway and the
    // address list, which come from the network, are cleared.
    wan["ipv6"]["enabled"] = true;
    wan["ipv6"]["mode"] = "AUTO-ADDRESSES-ONLY";
    wan["ipv6"]["dns1"] = "2001:db8::53";
    wan["ipv6"]["gateway"] = "fe80::1";
    const Json::Value automatic = NIController::normaliseInterface(wan);
    EXPECT_EQ("2001:db8::53", automatic["ipv6"]["dns1"].asString());
    EXPECT_EQ("", automatic["ipv6"]["gateway"].asString());
    EXPECT_EQ("[]", compactJson(automatic["ipv6"]["ip"]));
}

// A PUT moves br0's address inside its own subnet. The DHCP server's defaultGateway follows it,
// and the server stays enabled.
TEST_F(NIControllerTest, InterfaceChangesAndTheDhcpServer) {
    // The entry is found by its name, not by the index of the path.
    Json::Value bridge = stored("ni")["nis"][1];
    bridge["ipv4"]["ip"] = "192.168.2.5";
    // The path says index 0 (eth0), but the body's name is br0, so entry 1 is the one changed.
    ASSERT_EQ(200, put("ni/nis/0", bridge).getCode()) << controller.getResponse().getErrorText();
    EXPECT_EQ("192.168.2.5", stored("ni")["nis"][1]["ipv4"]["ip"].asString());
    EXPECT_EQ("192.168.2.5", stored("dhcp")["dhcps"][0]["defaultGateway"].asString());
    EXPECT_TRUE(stored("dhcp")["dhcps"][0]["enabled"].asBool());

    // Another subnet: the server goes off.
    bridge["ipv4"]["ip"] = "192.168.7.1";
    ASSERT_EQ(200, put("ni/nis/1", bridge).getCode()) << controller.getResponse().getErrorText();
    EXPECT_FALSE(stored("dhcp")["dhcps"][0]["enabled"].asBool());
}

// A refused PUT changes neither collection. An accepted switch to DHCP turns off the server on
// that interface and blanks the stored address.
TEST_F(NIControllerTest, DhcpModeSwitchesTheServerOffAndARefusalChangesNothing) {
    Json::Value bridge = stored("ni")["nis"][1];
    bridge["ipv4"]["mode"] = "DHCP";
    bridge["ipv6"]["enabled"] = true;
    bridge["ipv6"]["mode"] = "AUTO";  // wrong for a LAN entry
    const std::string niBefore = compactJson(stored("ni"));
    const std::string dhcpBefore = compactJson(stored("dhcp"));
    // The refusal's path names the entry by its index and lists the only two modes a LAN accepts.
    const Response& refused = put("ni/nis/1", bridge);
    EXPECT_EQ(400, refused.getCode());
    EXPECT_EQ("[nis][1][ipv6][mode] is invalid with LAN interface type. Options: [STATIC, DELEGATED]",
              refused.getErrorText());
    EXPECT_EQ(niBefore, compactJson(stored("ni")));
    EXPECT_EQ(dhcpBefore, compactJson(stored("dhcp")));

    // Fixing only the IPv6 mode lets the same body through, and with it the DHCP mode.
    bridge["ipv6"]["mode"] = "DELEGATED";
    ASSERT_EQ(200, put("ni/nis/1", bridge).getCode()) << controller.getResponse().getErrorText();
    EXPECT_FALSE(stored("dhcp")["dhcps"][0]["enabled"].asBool());
    // Since the interface now takes its address from DHCP, the stored static address is cleared.
    EXPECT_EQ("", stored("ni")["nis"][1]["ipv4"]["ip"].asString());
}

// PUT is accepted only on a single entry at nis/<index>. Sub-members, the whole collection and the
// switch all answer 404, and so does an index or name that matches no entry. A body that is not an
// object answers 400.
TEST_F(NIControllerTest, PutPathsAndBodies) {
    const struct {
        const char* path;
        const char* data;
        int code;
        const char* error;
    } cases[] = {
        {"ni/nis/2/ipv4", R"({"mode": "STATIC", "ip": "", "mask": "", "gateway": "", "dns1": "", "dns2": "",
             "wanMasquerade": true})", 404, "data not found"},
        {"ni/nis/9", R"({"name": "eth0"})", 404, "data not found"},
        {"ni/nis/0", R"({"name": "eth7"})", 404, "data not found"},
        {"ni", R"({"nis": []})", 404, "data not found"},
        {"ni/switch", R"({"virtualIfaces": {}})", 404, "data not found"},
        {"ni/nis/0", R"(["eth0"])", 400, "A network interface must be sent as a JSON object"},
        {"ni/nis/0", R"("eth0")", 400, "A network interface must be sent as a JSON object"},
    };
    // Snapshot before all the rows, so the last check proves that no refused PUT wrote anything.
    const std::string before = compactJson(stored("ni"));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.data);
        const Response& answer = put(c.path, parseJson(c.data));
        EXPECT_EQ(c.code, answer.getCode());
        EXPECT_EQ(c.error, answer.getErrorText());
    }
    EXPECT_EQ(before, compactJson(stored("ni")));
}

TEST_F(NIControllerTest, SubPaths) {
    // The collection name alone leaves an empty sub-path.
    EXPECT_EQ("", NIController::getSubPath("ni"));
    EXPECT_EQ("nis/2/ipv4", NIController::getSubPath("ni/nis/2/ipv4"));
    // Repeated slashes collapse, so "ni//nis///2" reads the same as "ni/nis/2".
    EXPECT_EQ("nis/2", NIController::getSubPath("ni//nis///2"));
}

}  // namespace
