// Carrying the network interfaces over from older layouts when the
// configuration layers are merged.
#include <gtest/gtest.h>

#include <string>

#include "../../core/tests/JsonFixture.h"
#include "LogCapture.h"
#include "TestRoot.h"
#include "controllers/network/NIController.h"
#include "controllers/network/NetworkInterfaces.h"

using NRV::GWX::NI;
using NRV::GWX::NIController;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;

namespace {

// Starts from the model's default interface and removes switchVirtualIface so the entry is a plain
// port; a bridge of "--" means unbridged, and WAN entries get IPv6 mode AUTO because the model
// accepts only AUTO or AUTO-ADDRESSES-ONLY for WAN.
Json::Value entry(const std::string& name, const std::string& type, const std::string& kind = "ETHER") {
    Json::Value value = NI::defaultInterface();
    value.removeMember("switchVirtualIface");
    value["name"] = name;
    value["type"] = type;
    value["nitype"] = kind;
    value["bridge"] = "--";
    if (type == "WAN") value["ipv6"]["mode"] = "AUTO";
    return value;
}

// The new base layer: eth0 and br0 on the LAN, a DHCP server on eth0.
Json::Value base() {
    // Positions matter: index 0 is eth0 bridged into br0 and index 1 is br0 itself, and the tests
    // below read the results back by these indexes.
    Json::Value root(Json::objectValue);
    root["ni"]["__v"] = 3;
    root["ni"]["nis"].append(entry("eth0", "LAN"));
    root["ni"]["nis"][0]["bridge"] = "br0";
    root["ni"]["nis"].append(entry("br0", "LAN", "BRIDGE"));
    root["ni"]["nis"][1]["bridge"] = "br0";
    root["dhcp"] = parseJson(R"({"dhcps": [{"interface": "eth0", "enabled": true}], "dhcp6s": []})");
    return root;
}

// An old layer without a data version: eth0 alone, as given.
Json::Value oldLayout(const Json::Value& eth0) {
    Json::Value delta(Json::objectValue);
    // No "__v" is set under "ni", which is what separates this layer from the version 3 delta
    // built in CurrentLayoutMergesEntriesAndCarriesTheSwitch.
    delta["ni"]["nis"].append(eth0);
    return delta;
}

class NIMigration : public ::testing::Test {
protected:
    // Returns the controller's own result, which the tests assert on; each test gets a fresh
    // controller from the fixture.
    bool migrate(Json::Value& destination, const Json::Value& delta) { return controller.migrate(destination, delta); }
    NIController controller;
};

// An old LAN eth0 hands its static IPv4 settings to br0 at index 1, keeps an empty IPv4 address
// itself, and the DHCP server that named eth0 is moved to br0.
TEST_F(NIMigration, OldLanEth0MovesToTheBridgeWithItsDhcpServer) {
    Json::Value eth0 = parseJson(R"({"name": "eth0", "type": "LAN", "ipv4": {"mode": "STATIC", "ip": "192.168.2.1",
        "mask": "255.255.255.0", "gateway": "", "dns1": "8.8.8.8", "dns2": ""}})");
    Json::Value root = base();
    ASSERT_TRUE(migrate(root, oldLayout(eth0)));
    const Json::Value& bridge = root["ni"]["nis"][1];
    EXPECT_EQ("STATIC", bridge["ipv4"]["mode"].asString());
    EXPECT_EQ("192.168.2.1", bridge["ipv4"]["ip"].asString());
    EXPECT_EQ("255.255.255.0", bridge["ipv4"]["mask"].asString());
    EXPECT_EQ("8.8.8.8", bridge["ipv4"]["dns1"].asString());
    // eth0 is bridged in the base, so its own address is expected to stay empty rather than keep
    // the old value.
    EXPECT_EQ("", root["ni"]["nis"][0]["ipv4"]["ip"].asString());
    EXPECT_EQ("br0", root["dhcp"]["dhcps"][0]["interface"].asString());
}

TEST_F(NIMigration, OldWanEth0StaysOnEth0) {
    Json::Value eth0 = parseJson(R"({"name": "eth0", "type": "WAN", "ipv4": {"mode": "DHCP", "ip": "",
        "mask": "", "gateway": "", "dns1": "", "dns2": ""}})");
    Json::Value root = base();
    // The base's IPv6 enabled flag is set true here so that the false expected below shows that
    // the base's flag does not survive a WAN migration.
    root["ni"]["nis"][0]["ipv6"]["enabled"] = true;
    ASSERT_TRUE(migrate(root, oldLayout(eth0)));
    const Json::Value& migrated = root["ni"]["nis"][0];
    EXPECT_EQ("WAN", migrated["type"].asString());
    EXPECT_EQ("DHCP", migrated["ipv4"]["mode"].asString());
    EXPECT_EQ("--", migrated["bridge"].asString());
    EXPECT_EQ("AUTO", migrated["ipv6"]["mode"].asString());
    EXPECT_FALSE(migrated["ipv6"]["enabled"].asBool());
    // With eth0 kept as its own WAN port, the DHCP server entry is expected to keep naming eth0.
    EXPECT_EQ("eth0", root["dhcp"]["dhcps"][0]["interface"].asString());
}

TEST_F(NIMigration, OldLayoutWithoutEth0CopiesNothing) {
    Json::Value root = base();
    const std::string before = compactJson(root);
    // The old layer only holds eth1, so migrate still reports success while the base must stay
    // identical in its compact form.
    EXPECT_TRUE(migrate(root, oldLayout(entry("eth1", "WAN"))));
    EXPECT_EQ(before, compactJson(root));
}

TEST_F(NIMigration, CurrentLayoutMergesEntriesAndCarriesTheSwitch) {
    Json::Value root = base();
    // wanMasquerade is removed from both the base and the old eth0, so the true expected for it
    // afterwards cannot come from either layer.
    root["ni"]["nis"][0]["ipv4"].removeMember("wanMasquerade");
    Json::Value delta(Json::objectValue);
    delta["ni"]["__v"] = 3;
    // eth0 without IPv6, once a WAN port: its IPv6 section is the base's, in
    // WAN form; everything else is the old entry's.
    Json::Value oldEth0 = entry("eth0", "WAN");
    oldEth0.removeMember("ipv6");
    oldEth0["ipv4"]["mode"] = "DHCP";
    oldEth0["ipv4"].removeMember("wanMasquerade");
    delta["ni"]["nis"].append(oldEth0);
    Json::Value oldBridge = entry("br0", "LAN", "BRIDGE");
    oldBridge["ipv4"]["ip"] = "10.1.1.1";
    delta["ni"]["nis"].append(oldBridge);
    // eth9 is absent from the base, and the expected name list shows that it does not survive the
    // merge, while swi1 and swi2 do.
    delta["ni"]["nis"].append(entry("eth9", "LAN"));
    for (const char* name : {"swi1", "swi2"}) {
        Json::Value virtualEntry = NI::defaultInterface();
        virtualEntry["name"] = name;
        virtualEntry["ipv4"]["ip"] = std::string("10.2.0.") + (name[3] == '1' ? "1" : "2");
        delta["ni"]["nis"].append(virtualEntry);
    }
    // The delta's switch has no ifaceData; the expected result shows "sw0" added next to the
    // carried ports and groups.
    delta["ni"]["switch"] = parseJson(R"({"ports": ["CPU", "p1", "p2"],
        "virtualIfaces": {"swi1": {"ports": ["p1"]}, "swi2": {"ports": ["p2"]}}})");

    ASSERT_TRUE(migrate(root, delta));
    const Json::Value& nis = root["ni"]["nis"];
    std::string names;
    // Each name is followed by a space, so four entries give the "eth0 br0 swi1 swi2 " string
    // compared below.
    for (const Json::Value& each : nis) names += each["name"].asString() + " ";
    EXPECT_EQ("eth0 br0 swi1 swi2 ", names);
    EXPECT_EQ("WAN", nis[0]["type"].asString());
    EXPECT_EQ("DHCP", nis[0]["ipv4"]["mode"].asString());
    EXPECT_EQ("AUTO", nis[0]["ipv6"]["mode"].asString());
    EXPECT_FALSE(nis[0]["ipv6"]["enabled"].asBool());
    EXPECT_TRUE(nis[0]["ipv4"]["wanMasquerade"].asBool());
    EXPECT_EQ("10.1.1.1", nis[1]["ipv4"]["ip"].asString());
    // Index 3 is swi2 in the merged order, so its address must be the delta's 10.2.0.2.
    EXPECT_EQ("10.2.0.2", nis[3]["ipv4"]["ip"].asString());
    EXPECT_EQ(R"({"ifaceData":"sw0","ports":["CPU","p1","p2"],"virtualIfaces":{"swi1":{"ports":["p1"]},)"
              R"("swi2":{"ports":["p2"]}}})",
              compactJson(root["ni"]["switch"]));
}

TEST_F(NIMigration, MissingListLeavesTheBaseAndFails) {
    // Each delta lacks a usable interface array: no "ni", an "ni" without "nis", and "nis" as an
    // object instead of an array; each one must fail and leave the base unchanged.
    for (const char* delta : {R"({})", R"({"ni": {"__v": 3}})", R"({"ni": {"nis": {}}})"}) {
        SCOPED_TRACE(delta);
        Json::Value root = base();
        const std::string before = compactJson(root);
        EXPECT_FALSE(migrate(root, parseJson(delta)));
        EXPECT_EQ(before, compactJson(root));
    }
}

// The log must still name eth0 under the doMigrate tag, yet none of the three 802.1X values set
// below may appear anywhere in the captured text.
TEST_F(NIMigration, LoggedEntriesHideThe8021xSecrets) {
    Json::Value eth0 = entry("eth0", "LAN");
    eth0["dot1x"]["params"]["password"] = "pw-secret-1";
    eth0["dot1x"]["params"]["privateKey"] = "-----BEGIN KEY-----";
    eth0["dot1x"]["params"]["privateKeyPassword"] = "phrase-secret-2";
    // The capture is created before migrate runs and is read only after it returns.
    NRV::Testing::LogCapture log;
    Json::Value root = base();
    // The result is not checked here; only the log text is under test.
    migrate(root, oldLayout(eth0));
    const std::string text = log.text();
    EXPECT_NE(std::string::npos, text.find("[NI][doMigrate] eth0:"));
    for (const char* secret : {"pw-secret-1", "BEGIN KEY", "phrase-secret-2"}) {
        EXPECT_EQ(std::string::npos, text.find(secret)) << secret;
    }
}

}  // namespace
