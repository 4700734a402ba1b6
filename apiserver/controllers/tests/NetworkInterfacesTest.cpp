// The network-interfaces model: what a stored collection may hold, the
// switch layout rules, the virtual-interface sync and the defaults.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "../../core/tests/JsonFixture.h"
#include "TestRoot.h"
#include "controllers/network/NetworkInterfaces.h"
#include "core/ConfigurationDatabase.h"

using NRV::GWX::Database;
using NRV::GWX::NI;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;
using NRV::Testing::writeBoardFile;

namespace {

// Like the migration helper, but it also removes dot1x, so entries carry only the fields the
// collection checks look at; the bridge defaults to "--".
Json::Value interfaceEntry(const std::string& name, const std::string& type, const std::string& bridge = "--") {
    Json::Value value = NI::defaultInterface();
    value.removeMember("switchVirtualIface");
    value.removeMember("dot1x");
    value["name"] = name;
    value["type"] = type;
    value["bridge"] = bridge;
    if (type == "WAN") value["ipv6"]["mode"] = "AUTO";
    return value;
}

// eth0 and br0 on the LAN, ppp0 as WAN.
Json::Value collection() {
    // Indexes used by the cases: 0 is eth0 bridged into br0, 1 is br0 of kind BRIDGE, and 2 is
    // ppp0 of kind PPP and type WAN.
    Json::Value ni(Json::objectValue);
    ni["__v"] = 3;
    ni["nis"].append(interfaceEntry("eth0", "LAN", "br0"));
    ni["nis"].append(interfaceEntry("br0", "LAN", "br0"));
    ni["nis"][1]["nitype"] = "BRIDGE";
    ni["nis"].append(interfaceEntry("ppp0", "WAN"));
    ni["nis"][2]["nitype"] = "PPP";
    return ni;
}

// A switch over CPU, p1, p2, p3 with swi1 = p1, p2 and swi2 = p3.
Json::Value withSwitch() {
    // The two virtual entries come straight from the default interface, so they keep the
    // switchVirtualIface field that interfaceEntry removes; they sit at indexes 3 (swi1) and 4
    // (swi2).
    Json::Value ni = collection();
    ni["switch"] = parseJson(R"({"ifaceData": "sw0", "ports": ["CPU", "p1", "p2", "p3"],
        "virtualIfaces": {"swi1": {"ports": ["p1", "p2"]}, "swi2": {"ports": ["p3"]}}})");
    for (const char* name : {"swi1", "swi2"}) {
        Json::Value virtualEntry = NI::defaultInterface();
        virtualEntry["name"] = name;
        ni["nis"].append(virtualEntry);
    }
    return ni;
}

TEST(NetworkInterfacesModel, CollectionChecksInOrder) {
    // 251 characters is one more than the 250 allowed for dns1.
    const std::string longText(251, 'a');
    const struct {
        const char* label;
        std::function<void(Json::Value&)> change;
        std::string error;  // "" when valid
    } cases[] = {
        {"as built", [](Json::Value&) {}, ""},
        {"no list", [](Json::Value& ni) { ni.removeMember("nis"); }, "[nis] property is not set"},
        {"list not an array", [](Json::Value& ni) { ni["nis"] = "x"; }, "[nis] must be an array"},
        {"duplicate name",
         [](Json::Value& ni) { ni["nis"].append(interfaceEntry("eth0", "WAN")); },
         "a Network Interface with interface eth0 already exists at index 0"},
        {"bad name", [](Json::Value& ni) { ni["nis"][1]["name"] = "br 0"; },
         "[nis][1][name] invalid network interface name."},
        {"name too long", [](Json::Value& ni) { ni["nis"][1]["name"] = "abcdefghijklmnop"; },
         "[nis][1][name] invalid network interface name."},
        {"bad bridge", [](Json::Value& ni) { ni["nis"][0]["bridge"] = "br0/x"; },
         "[nis][0][bridge] invalid network bridge interface name."},
        {"type lower case", [](Json::Value& ni) { ni["nis"][2]["type"] = "lan"; },
         "[nis][2][type] is invalid. Options: [LAN, WAN]"},
        {"missing ipv4", [](Json::Value& ni) { ni["nis"][2].removeMember("ipv4"); },
         "[nis][2][ipv4] property is not set"},
        {"ipv4 mode type", [](Json::Value& ni) { ni["nis"][2]["ipv4"]["mode"] = 1; },
         "[nis][2][ipv4][mode] must be a string"},
        {"ipv4 mode any text", [](Json::Value& ni) { ni["nis"][2]["ipv4"]["mode"] = "ANYTHING"; }, ""},
        {"ipv4 dns too long", [longText](Json::Value& ni) { ni["nis"][0]["ipv4"]["dns1"] = longText; },
         "[nis][0][ipv4][dns1] can be a maximum of 250 characters"},
        {"WAN with DELEGATED, disabled", [](Json::Value& ni) { ni["nis"][2]["ipv6"]["mode"] = "DELEGATED"; },
         "[nis][2][ipv6][mode] is invalid with WAN interface type. Options: [AUTO, AUTO-ADDRESSES-ONLY]"},
        {"LAN with AUTO", [](Json::Value& ni) { ni["nis"][1]["ipv6"]["mode"] = "AUTO"; },
         "[nis][1][ipv6][mode] is invalid with LAN interface type. Options: [STATIC, DELEGATED]"},
        {"STATIC enabled without addresses",
         [](Json::Value& ni) {
             // STATIC needs fixedIp only while IPv6 is enabled, which is why the next case, with
             // the same mode but disabled, passes.
             ni["nis"][1]["ipv6"]["mode"] = "STATIC";
             ni["nis"][1]["ipv6"]["enabled"] = true;
         },
         "[nis][1][ipv6][fixedIp] cannot be empty in STATIC mode."},
        {"STATIC disabled without addresses", [](Json::Value& ni) { ni["nis"][1]["ipv6"]["mode"] = "STATIC"; }, ""},
        {"link-local as global", [](Json::Value& ni) { ni["nis"][1]["ipv6"]["ip"].append("fe80::1/64"); },
         "[nis][1][ipv6][ip][0] invalid IPv6 Address. Unspecified, loopback, multicast and link-local address "
         "cannot be set as IPv6 network interface address."},
        {"loopback fixed", [](Json::Value& ni) {
             // The first address is accepted, so the error names index 1, the loopback ::1/128.
             ni["nis"][1]["ipv6"]["fixedIp"].append("2001:db8::1/64");
             ni["nis"][1]["ipv6"]["fixedIp"].append("::1/128");
         },
         "[nis][1][ipv6][fixedIp][1] invalid IPv6 Address. Unspecified, loopback, multicast and link-local address "
         "cannot be set as IPv6 network interface address."},
        {"link-local in its list", [](Json::Value& ni) { ni["nis"][1]["ipv6"]["linkLocalIp"].append("fe80::1/64"); },
         ""},
        {"global in link-local list",
         [](Json::Value& ni) { ni["nis"][1]["ipv6"]["linkLocalIp"].append("2001:db8::1/64"); },
         "[nis][1][ipv6][linkLocalIp][0] is not a valid IPv6 link-local address"},
        {"prefix length 129", [](Json::Value& ni) { ni["nis"][1]["ipv6"]["delegatedPrefixLength"] = 129; },
         "[nis][1][ipv6][delegatedPrefixLength] must be an integer between 0 and 128"},
        {"prefix length -1", [](Json::Value& ni) { ni["nis"][1]["ipv6"]["delegatedPrefixLength"] = -1; },
         "[nis][1][ipv6][delegatedPrefixLength] must be an integer between 0 and 128"},
        {"prefix length 0 and 128",
         [](Json::Value& ni) {
             // Both ends of the 0 to 128 range are accepted, here on the two LAN entries.
             ni["nis"][0]["ipv6"]["delegatedPrefixLength"] = 0;
             ni["nis"][1]["ipv6"]["delegatedPrefixLength"] = 128;
         },
         ""},
        {"bad IPv6 gateway", [](Json::Value& ni) { ni["nis"][2]["ipv6"]["gateway"] = "fe80::zz"; },
         "[nis][2][ipv6][gateway] is not a valid IPv6 address"},
    };
    // Each case starts from a fresh collection, so only one change is checked at a time against
    // the first error the model reports.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Json::Value data = collection();
        c.change(data);
        NI model(data);
        EXPECT_EQ(c.error.empty(), model.isValid());
        EXPECT_EQ(c.error, model.getError());
        // The error code is 0 for a valid collection and 400 for any rejected one.
        EXPECT_EQ(c.error.empty() ? 0 : 400, model.getErrorCode());
    }
}

TEST(NetworkInterfacesModel, SwitchLayoutRules) {
    // Every rejected switch layout gives this one message, so the cases differ only in validity.
    const char* const WRONG = "Wrong smart switch configuration";
    const struct {
        const char* label;
        std::function<void(Json::Value&)> change;
        bool valid;
    } cases[] = {
        {"as built", [](Json::Value&) {}, true},
        {"null switch", [](Json::Value& ni) { ni["switch"] = Json::Value(); }, true},
        {"no CPU port",
         [](Json::Value& ni) { ni["switch"]["ports"] = parseJson(R"(["p1", "p2", "p3"])"); }, false},
        {"port in no group", [](Json::Value& ni) { ni["switch"]["virtualIfaces"]["swi1"]["ports"] = parseJson(R"(["p1"])"); },
         false},
        {"port in two groups",
         [](Json::Value& ni) { ni["switch"]["virtualIfaces"]["swi2"]["ports"] = parseJson(R"(["p3", "p2"])"); }, false},
        {"CPU in a group",
         [](Json::Value& ni) { ni["switch"]["virtualIfaces"]["swi2"]["ports"] = parseJson(R"(["p3", "CPU"])"); },
         false},
        {"WAN over two ports",
         [](Json::Value& ni) {
             // Index 3 is swi1, which spans p1 and p2; a WAN over a group with two ports is
             // rejected.
             ni["nis"][3]["type"] = "WAN";
             ni["nis"][3]["ipv6"]["mode"] = "AUTO";
         },
         false},
        {"WAN over one port",
         [](Json::Value& ni) {
             // Index 4 is swi2 with the single port p3, and making it WAN is accepted.
             ni["nis"][4]["type"] = "WAN";
             ni["nis"][4]["ipv6"]["mode"] = "AUTO";
         },
         true},
        {"group without entry", [](Json::Value& ni) { ni["nis"].removeIndex(4, nullptr); }, false},
        {"duplicate switch port", [](Json::Value& ni) { ni["switch"]["ports"].append("p3"); }, false},
        {"no groups", [](Json::Value& ni) { ni["switch"]["virtualIfaces"] = Json::Value(Json::objectValue); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from a fresh switched collection with swi1 over p1 and p2 and swi2 over
        // p3.
        Json::Value data = withSwitch();
        c.change(data);
        NI model(data);
        EXPECT_EQ(c.valid, model.isValid());
        EXPECT_EQ(c.valid ? "" : WRONG, model.getError());
    }
}

TEST(NetworkInterfacesModel, VirtualInterfacesFollowTheGrouping) {
    Json::Value data = withSwitch();
    // swi3 is flagged but has no group: it goes; eth0 is not flagged: it stays.
    Json::Value swi3 = NI::defaultInterface();
    // Built from the default interface, swi3 keeps the switchVirtualIface flag, so the sync treats
    // it as a virtual entry.
    swi3["name"] = "swi3";
    data["nis"].append(swi3);
    // The current grouping holds swi1 only, so before the call both swi2 and swi3 are flagged
    // entries without a group.
    data["switch"]["virtualIfaces"] = parseJson(R"({"swi1": {"ports": ["p1", "p2", "p3"]}})");
    NI model(data);
    // The new swi1 list contains the unknown port x9 and p2 twice; the result keeps p1 and p2 once
    // each, in that order, while swi4 is added over p3.
    ASSERT_TRUE(model.setVirtualInterfaces(
        parseJson(R"({"swi1": {"ports": ["p2", "x9", "p1", "p2"]}, "swi4": {"ports": ["p3"]}})")))
        << model.getError();
    EXPECT_EQ(R"({"swi1":{"ports":["p1","p2"]},"swi4":{"ports":["p3"]}})",
              compactJson(model["switch"]["virtualIfaces"]));
    std::string names;
    for (const Json::Value& each : model["nis"]) names += each["name"].asString() + " ";
    EXPECT_EQ("eth0 br0 ppp0 swi1 swi4 ", names);
    // With swi2 and swi3 removed, the appended swi4 ends up at index 4, and it gets type LAN, the
    // bridge br0 and the virtual flag.
    const Json::Value& added = model["nis"][4];
    EXPECT_EQ("LAN", added["type"].asString());
    EXPECT_EQ("br0", added["bridge"].asString());
    EXPECT_TRUE(added["switchVirtualIface"].asBool());
    EXPECT_EQ((std::set<std::string>{"swi1", "swi4"}), model.getSwitchInterfaceNames());
    EXPECT_EQ((std::set<std::string>{"eth0", "br0", "ppp0", "swi1", "swi4"}), model.getInterfaceNames());
    EXPECT_EQ("br0", model.getBridgeName());
}

class NetworkInterfacesDefaults : public ::testing::Test {
protected:
    // Writes the stored layer with the given collection and a device with ports CPU, lan1 and lan2
    // whose ethSwitch capability is set by the flag. It also writes a default layer that holds
    // collection(), which has no switch, and then reloads the database.
    static void store(const Json::Value& ni, bool ethSwitch) {
        Json::Value system = parseJson(R"({"capabilities": {"ethSwitch": false},
            "ethSwitch": {"ports": {"CPU": {}, "lan1": {}, "lan2": {}}}})");
        system["capabilities"]["ethSwitch"] = ethSwitch;
        Json::Value root(Json::objectValue);
        root["ni"] = ni;
        root["system"] = system;
        writeBoardFile("/var/config/db.json", root.toStyledString(), 0600);
        Json::Value layer(Json::objectValue);
        layer["ni"] = collection();
        writeBoardFile("/etc/db_default.json", layer.toStyledString());
        ASSERT_TRUE(Database::instance().reload());
    }
};

TEST_F(NetworkInterfacesDefaults, TheSwitchComesFromTheDevice) {
    store(collection(), false);
    // Without the ethSwitch capability the defaults carry no "switch" key.
    EXPECT_FALSE(NI().getDefaults().isMember("switch"));

    store(collection(), true);
    // With the capability, the switch is built from the device ports: one group swi1 over every
    // port except CPU. A fourth entry, swi1, is appended to the three default interfaces.
    const Json::Value defaults = NI().getDefaults();
    EXPECT_EQ(R"({"ifaceData":"sw0","ports":["CPU","lan1","lan2"],"virtualIfaces":{"swi1":{"ports":["lan1","lan2"]}}})",
              compactJson(defaults["switch"]));
    ASSERT_EQ(4u, defaults["nis"].size());
    EXPECT_EQ("swi1", defaults["nis"][3]["name"].asString());
}

TEST_F(NetworkInterfacesDefaults, RestoreKeepsTheGroupingAndNeedsASwitch) {
    Json::Value stored = collection();
    // The changed address must come back as the default's empty value after the restore.
    stored["nis"][0]["ipv4"]["ip"] = "10.0.0.9";
    stored["switch"] = parseJson(R"({"ifaceData": "sw0", "ports": ["CPU", "lan1", "lan2"],
        "virtualIfaces": {"swi1": {"ports": ["lan1"]}, "swi2": {"ports": ["lan2"]}}})");
    for (const char* name : {"swi1", "swi2"}) {
        Json::Value virtualEntry = NI::defaultInterface();
        virtualEntry["name"] = name;
        stored["nis"].append(virtualEntry);
    }
    store(stored, true);
    NI model;
    // Restoring writes through to the database, which is read back below; the stored grouping swi1
    // and swi2 is kept, giving 3 default entries plus 2 virtual ones.
    ASSERT_TRUE(model.restoreNisToDefaults()) << model.getError();
    const Json::Value saved = Database::instance().getRoot()["ni"];
    EXPECT_EQ("", saved["nis"][0]["ipv4"]["ip"].asString());
    EXPECT_EQ(R"({"swi1":{"ports":["lan1"]},"swi2":{"ports":["lan2"]}})",
              compactJson(saved["switch"]["virtualIfaces"]));
    EXPECT_EQ(5u, saved["nis"].size());

    // A stored collection that lost its switch while the defaults have one.
    store(collection(), true);
    const std::string before = compactJson(Database::instance().getRoot()["ni"]);
    NI lost;
    EXPECT_FALSE(lost.restoreNisToDefaults());
    EXPECT_EQ(before, compactJson(Database::instance().getRoot()["ni"]));
}

}  // namespace
