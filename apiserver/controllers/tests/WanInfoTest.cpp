// The WAN link view: the board files it reads (link in use, routing table,
// ifconfig), its checks, the sync with the switch's virtual interfaces, the
// carrying over of links between layers, and the live list it answers.
#include <gtest/gtest.h>

#include <string>

#include <nrv/System.h>

#include "../../core/tests/JsonFixture.h"
#include "TestRoot.h"
#include "controllers/network/WanInfo.h"
#include "core/ConfigurationDatabase.h"

using NRV::API::Response;
using NRV::API::UserRole;
using NRV::GWX::Database;
using NRV::GWX::WanInfo;
using NRV::GWX::WanInfoController;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;
using NRV::Testing::recordedCalls;
using NRV::Testing::removeBoardPath;
using NRV::Testing::writeBoardFile;

namespace {

// The file holding the name of the WAN link in use, which readCurrentWan reads and the entry point
// tests rewrite.
const char* const CURRENT_WAN = "/var/run/wan-manager/current_wan";
// A routing table with its header row: a non-default eth0 route placed before eth0's default
// route, a default route for ppp0, only a non-default route for wlan0, and a last line that does
// not have enough fields.
const char* const ROUTES =
    "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
    "eth0\t0001A8C0\t0202A8C0\t0003\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
    "eth0\t00000000\t0101A8C0\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
    "ppp0\t00000000\t4040400A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
    "wlan0\t0000A8C0\t0100A8C0\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
    "broken line\n";

// A WAN entry made from the default template, with interface and name set to the same value and
// the switch flag set as asked.
Json::Value entry(const std::string& name, bool flagged = false) {
    Json::Value wan = WanInfo::defaultWan();
    wan["interface"] = name;
    wan["name"] = name;
    wan["switchVirtualIface"] = flagged;
    return wan;
}

Json::Value wanList(std::initializer_list<Json::Value> entries) {
    Json::Value data(Json::objectValue);
    data["wans"] = Json::Value(Json::arrayValue);
    for (const Json::Value& wan : entries) data["wans"].append(wan);
    return data;
}

// Joins the entries' interface names with spaces, so a single string comparison checks both which
// entries there are and their order.
std::string names(const Json::Value& data) {
    std::string text;
    for (const Json::Value& wan : data["wans"]) text += (text.empty() ? "" : " ") + wan["interface"].asString();
    return text;
}

// Copies the tool script from the source tree to the board path with mode 0755 so the code under
// test can run it; the ASSERT only leaves this helper, not the test that calls it.
void installStandIn(const std::string& tool, const std::string& boardPath) {
    std::string script;
    ASSERT_TRUE(NRV::System::readFile(std::string(NRV_SOURCE_DIR) + "/platform/tools/" + tool, script)) << tool;
    writeBoardFile(boardPath, script, 0755);
}

// A missing file and an empty file both give ""; only the first line counts, without its newline,
// so a leading empty line gives "" even though eth0 follows; 40 characters are cut to 31.
TEST(WanInfoFiles, TheLinkInUseIsTheFirstLineCutTo31Characters) {
    const struct {
        bool present;
        std::string content;
        std::string name;
    } cases[] = {
        {false, "", ""},
        {true, "", ""},
        {true, "ppp0\n", "ppp0"},
        {true, "eth0", "eth0"},
        {true, "wlan0\neth0\n", "wlan0"},
        {true, "\neth0\n", ""},
        {true, std::string(40, 'w') + "\n", std::string(31, 'w')},
    };
    for (const auto& c : cases) {
        // The file is removed first so that a case with present false really finds no file left by
        // an earlier case.
        removeBoardPath(CURRENT_WAN);
        if (c.present) writeBoardFile(CURRENT_WAN, c.content);
        EXPECT_EQ(c.name, NRV::GWX::readCurrentWan()) << c.content;
    }
}

TEST(WanInfoFiles, TheGatewayIsTheInterfacesDefaultRouteInHostOrder) {
    // With no routing table there is no gateway.
    removeBoardPath("/proc/net/route");
    EXPECT_EQ("", NRV::GWX::getDefaultGateway("eth0"));
    writeBoardFile("/proc/net/route", ROUTES);
    const struct {
        const char* interfaceName;
        const char* gateway;
    } cases[] = {
        // The route to 192.168.1.0 comes first but is no default route.
        {"eth0", "192.168.1.1"},
        {"ppp0", "10.64.64.64"},
        {"wlan0", ""},
        {"eth", ""},
        {"Iface", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.gateway, NRV::GWX::getDefaultGateway(c.interfaceName)) << c.interfaceName;
}

TEST(WanInfoFiles, IfconfigGivesAddressAndMaskByTheirLabels) {
    const struct {
        const char* output;
        const char* ip;
        const char* mask;
    } cases[] = {
        {"eth0      Link encap:Ethernet  HWaddr 00:08:00:4A:11:22\n"
         "          inet addr:192.168.1.20  Bcast:192.168.1.255  Mask:255.255.255.0\n",
         "192.168.1.20", "255.255.255.0"},
        {"ppp0      Link encap:Point-to-Point Protocol\n"
         "          inet addr:10.64.1.2  P-t-P:10.64.64.64  Mask:255.255.255.255\r\n",
         "10.64.1.2", "255.255.255.255"},
        {"eth1      Link encap:Ethernet  HWaddr 00:08:00:4A:11:23\n          UP BROADCAST MULTICAST\n", "", ""},
        {"x inet addr:10.0.0.1", "10.0.0.1", ""},
    };
    for (const auto& c : cases) {
        // Both outputs start as "stale", to show the parser clears a value whose label is missing
        // instead of keeping the old one.
        std::string ip = "stale";
        std::string mask = "stale";
        NRV::GWX::parseIfconfigAddress(c.output, ip, mask);
        EXPECT_EQ(c.ip, ip) << c.output;
        EXPECT_EQ(c.mask, mask) << c.output;
    }
}

// Only entries of type WAN with ipv6.enabled as the boolean true count, and the first wins: br0 is
// a LAN, eth0 has IPv6 off, and ppp0 comes after wlan0; the string "true", a missing ipv6 member
// and a null document all give "".
TEST(WanInfoFiles, TheIpv6WanIsTheFirstWanEntryWithIpv6On) {
    const struct {
        const char* ni;
        const char* name;
    } cases[] = {
        {R"({"nis": [{"name": "br0", "type": "LAN", "ipv6": {"enabled": true}},
                     {"name": "eth0", "type": "WAN", "ipv6": {"enabled": false}},
                     {"name": "wlan0", "type": "WAN", "ipv6": {"enabled": true}},
                     {"name": "ppp0", "type": "WAN", "ipv6": {"enabled": true}}]})",
         "wlan0"},
        {R"({"nis": [{"name": "eth0", "type": "WAN", "ipv6": {"enabled": "true"}}, {"name": "x", "type": "WAN"}]})",
         ""},
        {"null", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.name, NRV::GWX::getCurrentWan6(parseJson(c.ni))) << c.ni;
}

TEST(WanInfoModel, ChecksEachEntryWithItsPlaceInFront) {
    const struct {
        const char* member;
        Json::Value value;
        const char* error;  // "" when valid
    } cases[] = {
        {"subnet", "", ""},
        {"subnet", Json::Value(), ""},
        {"subnet", "255.255.255.0", ""},
        {"subnet", 24, ""},
        {"subnet", 33, "[wans][1]: [subnet] is not a valid mask.  Expecting 1-32 or IP notation (255.255.255.0)"},
        {"ip", "192.168.1", "[wans][1]: [ip] is not a valid ip address"},
        {"gateway", "10.0.0.256", "[wans][1]: [gateway] is not a valid ip address"},
        {"available", "yes", "[wans][1]: [available] must be a boolean"},
        {"type", 1, "[wans][1]: [type] must be a string"},
        {"interface", "eth0", "a WAN with interface eth0 already exists at index 0"},
    };
    // Each case changes one member of the second entry of an otherwise valid two-entry list; field
    // errors are prefixed with "[wans][1]: ", while the duplicate-interface error names the index
    // of the first entry and has no prefix. Empty, null, dotted and numeric masks from 1 to 32
    // pass, so 24 passes and 33 fails.
    for (const auto& c : cases) {
        Json::Value data = wanList({entry("eth0"), entry("ppp0")});
        data["wans"][1][c.member] = c.value;
        WanInfo model(data);
        // The model is valid exactly when the case expects no error text.
        EXPECT_EQ(*c.error == '\0', model.isValid()) << c.member << "=" << compactJson(c.value);
        EXPECT_EQ(c.error, model.getError());
    }
}

TEST(WanInfoModel, TheSyncMirrorsTheSwitchInterfaces) {
    // A is flagged and in the switch list, so it stays; C is flagged but not in the list, so it
    // goes; B is in the list but not yet present, so it is added; eth0 is not flagged and stays
    // even though the switch does not report it.
    WanInfo model(wanList({entry("eth0"), entry("A", true), entry("C", true)}));
    ASSERT_TRUE(model.syncVirtualInterfaces({"A", "B"})) << model.getError();
    EXPECT_EQ("eth0 A B", names(model));
    Json::Value added = WanInfo::defaultWan();
    added["interface"] = "B";
    added["name"] = "B";
    // The added entry is just the default template with its interface and name, and nothing else
    // changed.
    EXPECT_EQ(compactJson(added), compactJson(model["wans"][2]));
}

// The base has eth0, ppp0 and wlan0; the delta changes ppp0's type and brings a partial virtual
// link swi2 and its own link tun0.
TEST(WanInfoMigration, KeepsTheBaseLinksOverlaysTheUsersAndAddsTheRest) {
    Json::Value destination(Json::objectValue);
    destination["waninfo"] = wanList({entry("eth0"), entry("ppp0"), entry("wlan0")});
    Json::Value delta(Json::objectValue);
    Json::Value ppp = entry("ppp0");
    ppp["type"] = "LTE";
    Json::Value virtualLink = parseJson(R"({"interface": "swi2", "name": "swi2", "switchVirtualIface": true})");
    Json::Value own = parseJson(R"({"interface": "tun0", "name": "tun0", "type": "VPN"})");
    delta["waninfo"] = wanList({ppp, virtualLink, own});
    WanInfoController controller;
    ASSERT_TRUE(controller.migrate(destination, delta));
    const Json::Value& wans = destination["waninfo"]["wans"];
    // Base entries keep their places, ppp0 takes the delta's type, and links found only in the
    // delta follow in the delta's order.
    EXPECT_EQ("eth0 ppp0 wlan0 swi2 tun0", names(destination["waninfo"]));
    EXPECT_EQ("LTE", wans[1]["type"].asString());
    // A virtual link is completed from the new-entry template, another kept as it was.
    Json::Value expected = WanInfo::defaultWan();
    expected["interface"] = "swi2";
    expected["name"] = "swi2";
    EXPECT_EQ(compactJson(expected), compactJson(wans[3]));
    EXPECT_EQ(compactJson(own), compactJson(wans[4]));

    // Without a user list the base stays.
    Json::Value untouched = destination;
    // A delta whose waninfo has no wans list still migrates successfully and leaves the
    // destination exactly as it was.
    EXPECT_TRUE(controller.migrate(untouched, parseJson(R"({"waninfo": {"other": 1}})")));
    EXPECT_EQ(destination, untouched);
}

class WanInfoEntryPoint : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears the recorded calls, the interface tree, the current-link file and the old
        // ifconfig so no earlier test's board state is seen.
        for (const char* path : {"/calls", "/sys/class/net", CURRENT_WAN, "/usr/bin/ifconfig"}) removeBoardPath(path);
        installStandIn("ifconfig", "/usr/bin/ifconfig");
        writeBoardFile("/proc/net/route", ROUTES);
        // eth0 and eth1 get interface files and eth0 is written as the link in use, while ppp0 and
        // wlan0 get nothing under /sys/class/net.
        writeBoardFile("/sys/class/net/eth0/flags", "0x1043\n");
        writeBoardFile("/sys/class/net/eth0/ipv4", "addr=192.168.1.20\nmask=255.255.255.0\nbcast=192.168.1.255\n");
        writeBoardFile("/sys/class/net/eth1/flags", "0x1043\n");
        writeBoardFile(CURRENT_WAN, "eth0\n");
    }
    // Writes a database holding the given WAN list and cell capability next to a fixed interface
    // list, then reloads the shared Database so the controller sees it; a failed reload stops only
    // this helper.
    static void storeWith(const Json::Value& waninfo, bool cell) {
        Json::Value root = parseJson(R"({
            "system": {"mode": "ROUTER", "capabilities": {"cell": false, "wifi": true, "ethSwitch": false}},
            "ppp": {"enabled": true}, "wifi": {"client": {"enabled": false}},
            "ni": {"nis": [
                {"name": "eth0", "type": "WAN", "nitype": "ETHER", "ipv6": {"enabled": true}},
                {"name": "eth1", "type": "LAN", "nitype": "ETHER"},
                {"name": "ppp0", "type": "WAN", "nitype": "PPP"},
                {"name": "wlan0", "type": "WAN", "nitype": "WIFI_AS_WAN"},
                {"name": "br0", "type": "LAN", "nitype": "BRIDGE"}]}})");
        root["system"]["capabilities"]["cell"] = cell;
        root["waninfo"] = waninfo;
        writeBoardFile("/var/config/db.json", compactJson(root), 0600);
        ASSERT_TRUE(Database::instance().reload());
    }
    const Response& get(const std::string& path) { return controller.get(UserRole::admin(), path, Json::Value()); }
    WanInfoController controller;
};

TEST_F(WanInfoEntryPoint, TheLiveListFillsEachKnownLinkFromTheSystem) {
    // br0 and "none" are in the stored list but are left out of the answer, while eth1, a LAN
    // port, is still listed.
    storeWith(wanList({entry("eth0"), entry("eth1"), entry("ppp0"), entry("wlan0"), entry("br0"), entry("none")}),
              false);
    const Response& answer = get("waninfo");
    ASSERT_TRUE(answer.isSuccess()) << answer.getErrorText();
    const Json::Value& wans = answer.getResult()["wans"];
    EXPECT_EQ("eth0 eth1 ppp0 wlan0", names(answer.getResult()));
    const struct {
        const char* available;
        const char* enabled;
        bool current;
        const char* ip;
        const char* subnet;
        const char* gateway;
    } expected[] = {
        {"true", "true", true, "192.168.1.20", "255.255.255.0", "192.168.1.1"},
        // A LAN port is listed but not enabled as WAN.
        {"true", "false", false, "", "", ""},
        // No cellular radio: nothing is asked of the system.
        {"false", "true", false, "", "", ""},
        {"true", "false", false, "", "", ""},
    };
    for (Json::ArrayIndex i = 0; i < 4; ++i) {
        SCOPED_TRACE(wans[i]["interface"].asString());
        // available and enabled are compared as JSON text, so they must be real booleans and not
        // strings.
        EXPECT_EQ(expected[i].available, compactJson(wans[i]["available"]));
        EXPECT_EQ(expected[i].enabled, compactJson(wans[i]["enabled"]));
        EXPECT_EQ(expected[i].current, wans[i]["current"].asBool());
        EXPECT_EQ(expected[i].ip, wans[i]["ip"].asString());
        EXPECT_EQ(expected[i].subnet, wans[i]["subnet"].asString());
        EXPECT_EQ(expected[i].gateway, wans[i]["gateway"].asString());
    }
    // ifconfig is run for eth0, eth1 and wlan0 in list order, and never for ppp0 because there is
    // no cellular radio.
    EXPECT_EQ("eth0\neth1\nwlan0\n", recordedCalls("ifconfig"));

    // A path can reach one field of one entry; an index past the end of the list answers 404 with
    // the path in the text.
    EXPECT_EQ("192.168.1.20", get("waninfo/wans/0/ip").getResult().asString());
    const Response& missing = get("waninfo/wans/9");
    EXPECT_EQ(404, missing.getCode());
    EXPECT_EQ("WAN [waninfo/wans/9] data not found", missing.getErrorText());
}

TEST_F(WanInfoEntryPoint, NamesTheLinksInUseAndAnswersNullWhenNothingMatches) {
    // With only br0 and "none" stored nothing is left to list, and the list answers null but still
    // as a success.
    storeWith(wanList({entry("br0"), entry("none")}), true);
    const Response& answer = get("waninfo");
    EXPECT_TRUE(answer.isSuccess());
    EXPECT_TRUE(answer.getResult().isNull());
    EXPECT_EQ("eth0", get("waninfo/currentWan").getResult().asString());
    // currentWan comes from the current-link file, currentWan6 from the interface list, where eth0
    // is the first WAN with IPv6 on.
    EXPECT_EQ("eth0", get("waninfo/currentWan6").getResult().asString());
    removeBoardPath(CURRENT_WAN);
    const Response& none = get("waninfo/currentWan");
    EXPECT_TRUE(none.isSuccess());
    // Once the file is gone the current link is an empty string, not null.
    EXPECT_EQ("\"\"", compactJson(none.getResult()));
}

TEST_F(WanInfoEntryPoint, ClientsCannotChangeTheList) {
    storeWith(wanList({entry("eth0")}), false);
    const Json::Value before = Database::instance().getRoot()["waninfo"];
    // Edit, add and remove are each refused with 406, and the stored list is compared afterwards
    // to show that none of them changed it.
    for (const Response* answer :
         {&controller.edit(UserRole::admin(), "waninfo/wans/0", parseJson(R"({"name": "x"})"), Json::Value()),
          &controller.add(UserRole::admin(), "waninfo/wans", entry("x"), Json::Value()),
          &controller.remove(UserRole::admin(), "waninfo/wans/0", Json::Value())}) {
        EXPECT_EQ(406, answer->getCode());
        EXPECT_EQ("Unsupported operation! Data is read only.", answer->getErrorText());
    }
    EXPECT_EQ(before, Database::instance().getRoot()["waninfo"]);
}

}  // namespace
