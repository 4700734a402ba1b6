// The DHCP servers: the checks of the stored collection with their texts,
// the fixed-address edits, following interface changes, the lease file
// parser, the controller's paths and the migration of older layers.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <set>
#include <string>

#include <nrv/Paths.h>
#include <nrv/System.h>

#include "../../core/tests/JsonFixture.h"
#include "LogCapture.h"
#include "TestRoot.h"
#include "controllers/network/Dhcp.h"
#include "controllers/network/DhcpController.h"
#include "core/ConfigurationDatabase.h"
#include "session/UserRole.h"

using NRV::API::UserRole;
using NRV::GWX::Dhcp;
using NRV::GWX::DhcpController;
using NRV::Testing::compactJson;
using NRV::Testing::LogCapture;
using NRV::Testing::parseJson;
using NRV::Testing::readBoardFile;
using NRV::Testing::recordedCalls;
using NRV::Testing::writeBoardFile;

namespace {

// A valid IPv4 server on `br0` with one fixed address; the cases patch single members of it.
const char* const SERVER = R"({"interface": "br0", "enabled": true, "subnetAddress": "192.168.2.0",
    "subnetMask": "255.255.255.0", "defaultGateway": "192.168.2.1", "leaseTime": 86400, "maxLeases": 256,
    "domain": "", "rangeStart": "192.168.2.100", "rangeEnd": "192.168.2.200", "options": [],
    "fixedAddresses": [{"mac": "00:11:22:33:44:55", "ip": "192.168.2.10"}]})";

// A valid IPv6 server on `br0`; its cases patch it in the same way.
const char* const SERVER6 = R"({"interface": "br0", "enabled": true, "subnetPrefix": "fd00::",
    "subnetPrefixLength": 64, "leaseTime": 3600, "mode": "STATEFUL", "modeRA": "SLAAC", "options": []})";

// One server of each family plus the layer version `__v` 2, the shape the model and the controller
// expect.
Json::Value collection() {
    Json::Value data(Json::objectValue);
    data["dhcps"].append(parseJson(SERVER));
    data["dhcp6s"].append(parseJson(SERVER6));
    data["__v"] = 2;
    return data;
}

// `base` with the members of `changes` put over it (null removes).
Json::Value patched(Json::Value base, const Json::Value& changes) {
    // Members of `changes` replace those of `base`, and a null member removes the key, so a case
    // can test an absent property.
    for (const std::string& key : changes.getMemberNames()) {
        if (changes[key].isNull()) base.removeMember(key);
        else base[key] = changes[key];
    }
    return base;
}

// Written to the board database file with mode 0600 and reloaded, so the controller reads exactly
// this content.
void store(const Json::Value& dhcp) {
    Json::Value root(Json::objectValue);
    root["dhcp"] = dhcp;
    writeBoardFile("/var/config/db.json", compactJson(root), 0600);
    ASSERT_TRUE(NRV::GWX::Database::instance().reload());
}

// The stored `dhcp` member, or null when there is none.
Json::Value stored() { return NRV::GWX::Database::instance().get("dhcp", Json::Value::nullSingleton()); }

// An empty text means the patched collection must be valid. The IPv4 texts show: an empty gateway
// is allowed, a range leaving the subnet is refused, and a bad option entry reports only its index
// with a trailing space. A duplicate fixed address names the index of the earlier entry it clashes
// with.
TEST(DhcpModel, ChecksEachIpv4ServerWithItsTexts) {
    const struct {
        const char* changes;
        const char* text;  // "" when valid
    } cases[] = {
        {"{}", ""},
        {R"({"defaultGateway": ""})", ""},
        {R"({"defaultGateway": "10.0.0"})", "bad [defaultGateway] property"},
        {R"({"subnetAddress": "192.168.2"})", "[dhcps][0] [subnetAddress] is not a valid ip address"},
        {R"({"leaseTime": -1})", "[dhcps][0] [leaseTime] must be an unsigned integer"},
        {R"({"enabled": "yes"})", "[dhcps][0] [enabled] must be a boolean"},
        {R"({"rangeStart": "192.168.2.100", "rangeEnd": "192.168.3.50"})", "bad address lease range"},
        {R"({"options": ["dhcp-option=3", 7]})", "[options][1] "},
        {R"({"options": "x"})", "[dhcps][0] [options] must be an array"},
        // Absent optional keys leave their probe's text in front.
        {R"({"maxLeases": null, "domain": 5})", "[dhcps][0] [maxLeases] property is not set[domain] must be a string"},
        {R"({"maxLeases": null, "domain": null})", ""},
        {R"({"fixedAddresses": [{"mac": "00:11:22:33:44:55", "ip": "192.168.2.10"},
                                {"mac": "00:11:22:33:44:56"}]})",
         "[fixedAddresses][1] missing [ip] property"},
        {R"({"fixedAddresses": [{"mac": "00-11-22-33-44-55", "ip": "192.168.2.10"}]})",
         "[fixedAddresses][0] bad [mac] property"},
        {R"({"fixedAddresses": [{"mac": "00:11:22:33:44:55", "ip": "192.168.2.10"},
                                {"mac": "00:11:22:33:44:56", "ip": "192.168.2.11"},
                                {"mac": "00:11:22:33:44:57", "ip": "192.168.2.12"},
                                {"mac": "00:11:22:33:44:58", "ip": "192.168.2.10"}]})",
         "a fixed address with ip 192.168.2.10 already exists at index 0"},
        {R"({"fixedAddresses": [{"mac": "00:11:22:33:44:55", "ip": "192.168.2.10"},
                                {"mac": "00:11:22:33:44:55", "ip": "192.168.2.11"}]})",
         "a fixed address with mac 00:11:22:33:44:55 already exists at index 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.changes);
        Json::Value data = collection();
        data["dhcps"][0] = patched(data["dhcps"][0], parseJson(c.changes));
        Dhcp model(data);
        // Valid exactly when no text is expected.
        EXPECT_EQ(c.text[0] == '\0', model.isValid());
        if (c.text[0] != '\0') {
            EXPECT_EQ(c.text, model.getError());
            // Every IPv4 refusal carries code 400.
            EXPECT_EQ(400, model.getErrorCode());
        }
    }
}

TEST(DhcpModel, ChecksEachIpv6ServerWithItsTexts) {
    const struct {
        const char* changes;
        const char* text;
    } cases[] = {
        {"{}", ""},
        {R"({"subnetPrefixLength": "64", "subnetPrefix": ""})", ""},
        {R"({"subnetPrefixLength": 129})", "[dhcp6s][0] invalid [subnetPrefixLength] property"},
        {R"({"subnetPrefixLength": "6a"})", "[dhcp6s][0] invalid [subnetPrefixLength] property"},
        {R"({"subnetPrefixLength": null})", "[dhcp6s][0] missing [subnetPrefixLength] property"},
        {R"({"subnetPrefix": "fd00::zz"})", "[dhcp6s][0] invalid [subnetPrefix]"},
        {R"({"interface": 3})", "[dhcp6s][0] missing [interface] property"},
        {R"({"mode": "stateful"})", "[dhcp6s][0] invalid [mode] property"},
        {R"({"modeRA": ["SLAAC"]})", "[dhcp6s][0] invalid [modeRA] property"},
        {R"({"rangeStart": "fd00::10", "rangeEnd": "fd00::1:2:3:4:5:6:7"})", "[dhcp6s][0] invalid [rangeEnd] property"},
        {R"({"rangeStart": null, "mode": null, "modeRA": null})", ""},
        {R"({"maxLeases": "many"})", "[dhcp6s][0] invalid [maxLeases] property"},
        {R"({"options": [1]})", "[options][0] "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.changes);
        Json::Value data = collection();
        data["dhcp6s"][0] = patched(data["dhcp6s"][0], parseJson(c.changes));
        Dhcp model(data);
        EXPECT_EQ(c.text[0] == '\0', model.isValid());
        if (c.text[0] != '\0') {
            EXPECT_EQ(c.text, model.getError());
        }
    }
}

TEST(DhcpModel, EmptyListsAreValidAndBothListsAreRequired) {
    // Empty server lists are valid, but both lists must be present; the missing `dhcp6s` is
    // reported on its own.
    Dhcp empty(parseJson(R"({"dhcps": [], "dhcp6s": []})"));
    EXPECT_TRUE(empty.isValid());
    Dhcp withoutV6(parseJson(R"({"dhcps": []})"));
    EXPECT_FALSE(withoutV6.isValid());
    EXPECT_EQ("[dhcp6s] property is not set", withoutV6.getError());
}

TEST(DhcpModel, FixedAddressEditsRefuseDuplicatesAndBadEntries) {
    Dhcp model(collection());
    Json::Value& server = model["dhcps"][0];
    // Adding refuses a MAC already fixed, an IP already fixed and an entry without an IP, and in
    // each case the list keeps its one entry.
    EXPECT_FALSE(model.addFixedAddress(server, parseJson(R"({"mac": "00:11:22:33:44:55", "ip": "192.168.2.20"})")));
    EXPECT_EQ("MAC Address is already fixed", model.getError());
    EXPECT_FALSE(model.addFixedAddress(server, parseJson(R"({"mac": "00:11:22:33:44:66", "ip": "192.168.2.10"})")));
    EXPECT_EQ("IP Address is already fixed", model.getError());
    EXPECT_FALSE(model.addFixedAddress(server, parseJson(R"({"mac": "00:11:22:33:44:66"})")));
    EXPECT_EQ("missing [ip] property", model.getError());
    EXPECT_EQ(1u, server["fixedAddresses"].size());

    // The accepted entry lands at index 1.
    ASSERT_TRUE(model.addFixedAddress(server, parseJson(R"({"mac": "00:11:22:33:44:66", "ip": "192.168.2.11"})")));
    // An entry may keep its own values; a clash with another one is refused.
    EXPECT_TRUE(model.editFixedAddress(server, 1, parseJson(R"({"mac": "00:11:22:33:44:66", "ip": "192.168.2.12"})")));
    // A clash with another entry names that entry's index, here 0 for the MAC and 1 for the IP.
    EXPECT_FALSE(model.editFixedAddress(server, 1, parseJson(R"({"mac": "00:11:22:33:44:55", "ip": "192.168.2.13"})")));
    EXPECT_EQ("MAC Address is already fixed at index [0]", model.getError());
    EXPECT_FALSE(model.editFixedAddress(server, 0, parseJson(R"({"mac": "00:11:22:33:44:77", "ip": "192.168.2.12"})")));
    EXPECT_EQ("IP Address is already fixed at index [1]", model.getError());
    EXPECT_FALSE(model.editFixedAddress(server, 5, parseJson(R"({"mac": "00:11:22:33:44:77", "ip": "192.168.2.77"})")));
    EXPECT_EQ("192.168.2.12", server["fixedAddresses"][1]["ip"].asString());

    // Only indexes 0 and 1 exist, so removing 2 fails. Removing 0 shifts the remaining entry down
    // to index 0.
    EXPECT_FALSE(model.removeFixedAddress(server, 2));
    EXPECT_TRUE(model.removeFixedAddress(server, 0));
    ASSERT_EQ(1u, server["fixedAddresses"].size());
    EXPECT_EQ("00:11:22:33:44:66", server["fixedAddresses"][0]["mac"].asString());
}

TEST(DhcpModel, RetainsOnlyServersOfKnownInterfaces) {
    Json::Value data = collection();
    // Adds servers on `swi1`, `br0`, `swi2` and `swi1` after the original `br0` one.
    for (const char* name : {"swi1", "br0", "swi2", "swi1"}) {
        data["dhcps"].append(patched(parseJson(SERVER), parseJson(std::string(R"({"interface": ")") + name + "\"}")));
    }
    data["dhcp6s"].append(patched(parseJson(SERVER6), parseJson(R"({"interface": "swi2"})")));
    Dhcp model(data);
    // Servers whose interface is not in the set are dropped and the rest keep their order. For
    // example, five IPv4 servers leave `br0 br0 swi2`, while both IPv6 servers, on `br0` and
    // `swi2`, stay.
    EXPECT_TRUE(model.retainInterfaces({"br0", "swi2", "eth0"}));
    std::string names;
    for (const Json::Value& server : model["dhcps"]) names += server["interface"].asString() + " ";
    EXPECT_EQ("br0 br0 swi2 ", names);
    EXPECT_EQ(2u, model["dhcp6s"].size());

    // An empty set drops every server of both families.
    EXPECT_TRUE(model.retainInterfaces({}));
    EXPECT_EQ(0u, model["dhcps"].size());
    EXPECT_EQ(0u, model["dhcp6s"].size());
}

TEST(DhcpModel, FindsSwitchesOffAndReGatewaysTheServerOfAnInterface) {
    Json::Value data = collection();
    data["dhcps"][0]["enabled"] = false;
    data["dhcps"].append(patched(parseJson(SERVER), parseJson(R"({"subnetAddress": "10.0.0.0"})")));
    Dhcp model(data);
    // No server serves `eth0`; -1 means not found.
    EXPECT_EQ(-1, model.findEnabledServer("eth0"));
    ASSERT_EQ(1, model.findEnabledServer("br0"));
    EXPECT_EQ("10.0.0.0", model.getServerSubnetAddress(1));
    // The gateway goes into `defaultGateway`, and switching off makes the server disappear from
    // `findEnabledServer`.
    model.setServerGateway(1, "10.0.0.1");
    model.switchOffServer(1);
    EXPECT_EQ("10.0.0.1", model["dhcps"][1]["defaultGateway"].asString());
    EXPECT_EQ(-1, model.findEnabledServer("br0"));
    // Positions that name no server change nothing.
    model.switchOffServer(7);
    model.setServerGateway(-1, "1.2.3.4");
    EXPECT_EQ(2u, model["dhcps"].size());
}

TEST(DhcpLeases, ParsesLeaseLinesUntilAnIncompleteOrEmptyLine) {
    // Expiration is the end time minus `now`: 1700000600 gives 600, 1699999990 gives -10, and an
    // end time of 0 gives "infinite".
    const int64_t now = 1700000000;
    const struct {
        const char* file;
        const char* leases;
    } cases[] = {
        {"1700000600 00:11:22:33:44:55 192.168.2.100 laptop 01:00:11:22:33:44:55\n",
         R"([{"mac": "00:11:22:33:44:55", "ip": "192.168.2.100", "hostName": "laptop", "expiration": 600}])"},
        {"0 00:11:22:33:44:55 192.168.2.100 laptop *\n",
         R"([{"mac": "00:11:22:33:44:55", "ip": "192.168.2.100", "hostName": "laptop", "expiration": "infinite"}])"},
        // Several host-name words; a single word is the host name alone.
        {"1699999990 00:11:22:33:44:55 192.168.2.100  my  old pc id\n0 00:11:22:33:44:56 192.168.2.101 alone",
         R"([{"mac": "00:11:22:33:44:55", "ip": "192.168.2.100", "hostName": "my old pc", "expiration": -10},
             {"mac": "00:11:22:33:44:56", "ip": "192.168.2.101", "hostName": "alone", "expiration": "infinite"}])"},
        // Three fields end the parse; so does an empty line.
        {"0 00:11:22:33:44:55 192.168.2.100 a *\n0 00:11:22:33:44:56 192.168.2.101\n0 00:11:22:33:44:57 "
         "192.168.2.102 c *\n",
         R"([{"mac": "00:11:22:33:44:55", "ip": "192.168.2.100", "hostName": "a", "expiration": "infinite"}])"},
        {"0 00:11:22:33:44:55 192.168.2.100 a *\n\n0 00:11:22:33:44:57 192.168.2.102 c *\n",
         R"([{"mac": "00:11:22:33:44:55", "ip": "192.168.2.100", "hostName": "a", "expiration": "infinite"}])"},
        // Bad MAC or IP: the line is skipped, the parse goes on.
        {"0 00:11:22:33:44 192.168.2.100 a *\n0 00:11:22:33:44:56 192.168.2.300 b *\n"
         "0 00:11:22:33:44:57 192.168.2.102 c *\n",
         R"([{"mac": "00:11:22:33:44:57", "ip": "192.168.2.102", "hostName": "c", "expiration": "infinite"}])"},
        // An end time that is no number: already over.
        {"soon 00:11:22:33:44:57 192.168.2.102 c *\n",
         R"([{"mac": "00:11:22:33:44:57", "ip": "192.168.2.102", "hostName": "c", "expiration": 0}])"},
        {"", "[]"},
    };
    // Each line reads end time, MAC, IP, then host-name words and a client id. With several words
    // the last is the id and the others are joined by single spaces, so "my  old pc id" gives "my
    // old pc". A line of three fields or an empty line ends the parse, a bad MAC or IP skips only
    // its line, and a non-numeric end time gives expiration 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(compactJson(parseJson(c.leases)), compactJson(NRV::GWX::parseLeases(c.file, now)));
    }
}

// Each test clears the recorded calls and the `br0` lease file and installs a recording
// `dhcp_release`. It then stores the collection plus a second IPv4 server whose interface name is
// a relative path, `../../etc/x`.
class DhcpControllerPaths : public ::testing::Test {
protected:
    void SetUp() override {
        NRV::System::runShell("rm -rf " + NRV::System::shellQuote(NRV::Paths::map("/calls")) + " " +
                              NRV::System::shellQuote(NRV::Paths::map("/var/config/dnsmasq_dhcp_br0.leases")));
        NRV::Testing::installRecordingTool("/usr/bin/dhcp_release");
        Json::Value data = collection();
        data["dhcps"].append(patched(parseJson(SERVER), parseJson(R"({"interface": "../../etc/x"})")));
        store(data);
    }

    // Maps an HTTP method onto the controller's operation as admin; an empty body becomes null
    // data.
    const NRV::API::Response& call(const std::string& method, const std::string& path, const std::string& body = "") {
        const Json::Value data = body.empty() ? Json::Value() : parseJson(body);
        const Json::Value request(Json::objectValue);
        if (method == "GET") return controller.get(UserRole::admin(), path, request);
        if (method == "PUT") return controller.edit(UserRole::admin(), path, data, request);
        if (method == "POST") return controller.add(UserRole::admin(), path, data, request);
        return controller.remove(UserRole::admin(), path, request);
    }

    DhcpController controller;
};

// Every refused request must leave the stored database unchanged and must never call the release
// tool.
TEST_F(DhcpControllerPaths, RefusesPathsPositionsAndDataWithTheirTextsAndStoresNothing) {
    const Json::Value before = stored();
    const std::string entry = SERVER;
    const struct {
        const char* method;
        const char* path;
        std::string body;
        int code;
        const char* text;
    } cases[] = {
        {"PUT", "dhcp", entry, 404, "path not found"},
        {"PUT", "dhcp/servers/0", entry, 404, "path not found"},
        {"PUT", "dhcp/dhcps/0/leases/1", entry, 404, "path not found"},
        {"PUT", "dhcp/dhcps/7", entry, 404, "incorrect index"},
        {"PUT", "dhcp/dhcps/abc", entry, 404, "incorrect index"},
        {"PUT", "dhcp/dhcps/-0", entry, 404, "incorrect index"},
        {"PUT", "dhcp/dhcps/0", "[1, 2]", 400, "Dhcp [dhcp/dhcps/0] data must be a JSON object"},
        {"PUT", "dhcp/dhcps/0", R"({"interface": "br0"})", 400, "[dhcps][0] [enabled] property is not set"},
        {"PUT", "dhcp/dhcps/0/fixedAddresses/3", R"({"mac": "00:11:22:33:44:77", "ip": "192.168.2.7"})", 404,
         "incorrect data"},
        {"PUT", "dhcp/dhcps/0/fixedAddresses/x", R"({"mac": "00:11:22:33:44:77", "ip": "192.168.2.7"})", 404,
         "incorrect data"},
        {"POST", "dhcp", "", 404, "data is NULL"},
        {"POST", "dhcp/dhcps/0/fixedAddresses", R"({"mac": "00:11:22:33:44:55", "ip": "192.168.2.7"})", 404,
         "incorrect data"},
        {"POST", "dhcp/dhcp6s/0/fixedAddresses", R"({"mac": "00:11:22:33:44:77", "ip": "192.168.2.7"})", 404,
         "incorrect data"},
        {"POST", "dhcp/nothing/0/fixedAddresses", R"({"mac": "00:11:22:33:44:77", "ip": "192.168.2.7"})", 404,
         "incorrect index"},
        {"POST", "dhcp/dhcps/0", entry, 404, "data not found"},
        {"POST", "dhcp/dhcps", R"({"interface": "br0", "enabled": true})", 400,
         "[dhcps][2] [subnetAddress] is not a valid ip address"},
        {"DELETE", "dhcp", "", 404, "path not found"},
        {"DELETE", "dhcp/dhcps/0/fixedAddresses", "", 404, "path not found"},
        {"DELETE", "dhcp/dhcps/9", "", 404, "incorrect index"},
        {"DELETE", "dhcp/dhcps/0/fixedAddresses/4", "", 404, "incorrect data"},
        {"DELETE", "dhcp/dhcps/0/leases/192.168.2.100/00-11-22-33-44-55", "", 400,
         "Dhcp [dhcp/dhcps/0/leases/192.168.2.100/00-11-22-33-44-55] MAC address is not valid"},
        {"DELETE", "dhcp/dhcps/0/leases/192.168.2/00:11:22:33:44:55", "", 400,
         "Dhcp [dhcp/dhcps/0/leases/192.168.2/00:11:22:33:44:55] IP address is not valid"},
        // The stored interface name never reaches the release tool unchecked.
        {"DELETE", "dhcp/dhcps/1/leases/192.168.2.100/00:11:22:33:44:55", "", 404,
         "Dhcp [dhcp/dhcps/1/leases/192.168.2.100/00:11:22:33:44:55] data not found"},
        {"GET", "dhcp/dhcps", "", 404, "Dhcp [dhcp/dhcps] data not found"},
        {"GET", "dhcp/leases", "", 404, "Dhcp [dhcp/leases] data not found"},
    };
    // Notable cases: "-0" and "abc" are no index. A partial server fails the model check,
    // reporting [dhcps][2] for a POST, since two servers are stored. A fixed address under
    // `dhcp6s` or with a MAC already fixed is "incorrect data". A lease release for server 1 finds
    // no data, because of its interface name.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        const NRV::API::Response& answer = call(c.method, c.path, c.body);
        // The response is read as JSON members: `code` and `error`.
        EXPECT_EQ(c.code, answer["code"].asInt());
        EXPECT_EQ(c.text, answer["error"].asString());
    }
    EXPECT_EQ(before, stored());
    EXPECT_EQ("", recordedCalls("dhcp_release"));
}

TEST_F(DhcpControllerPaths, ChangesServersAndFixedAddressesAndReleasesLeases) {
    // A PUT replaces the whole server, so `maxLeases`, left out of the body, disappears.
    EXPECT_EQ(200, call("PUT", "dhcp/dhcps/0", R"({"interface": "br0", "enabled": false, "subnetAddress": "",
        "subnetMask": "", "defaultGateway": "", "leaseTime": 60, "rangeStart": "10.0.0.5", "rangeEnd": "10.0.0.9",
        "options": [], "fixedAddresses": []})")["code"].asInt());
    // Replaced whole: the keys left out are gone.
    EXPECT_FALSE(stored()["dhcps"][0].isMember("maxLeases"));
    // A fixed address is added, edited at index 0 and removed again, each change saved at once.
    EXPECT_EQ(200, call("POST", "dhcp/dhcps/0/fixedAddresses", R"({"mac": "00:11:22:33:44:55", "ip": "10.0.0.6"})")
                       ["code"].asInt());
    EXPECT_EQ(200, call("PUT", "dhcp/dhcps/0/fixedAddresses/0", R"({"mac": "00:11:22:33:44:56", "ip": "10.0.0.7"})")
                       ["code"].asInt());
    EXPECT_EQ("10.0.0.7", stored()["dhcps"][0]["fixedAddresses"][0]["ip"].asString());
    EXPECT_EQ(200, call("DELETE", "dhcp/dhcps/0/fixedAddresses/0")["code"].asInt());
    EXPECT_EQ(0u, stored()["dhcps"][0]["fixedAddresses"].size());

    // A POST of a server to `dhcp` adds an IPv4 server, giving 3 with the two from `SetUp`.
    // `dhcp/dhcp6s` adds an IPv6 one, giving 2.
    EXPECT_EQ(200, call("POST", "dhcp", SERVER)["code"].asInt());
    EXPECT_EQ(200, call("POST", "dhcp/dhcp6s", SERVER6)["code"].asInt());
    EXPECT_EQ(3u, stored()["dhcps"].size());
    EXPECT_EQ(2u, stored()["dhcp6s"].size());
    EXPECT_EQ(200, call("DELETE", "dhcp/dhcp6s/0")["code"].asInt());
    EXPECT_EQ(1u, stored()["dhcp6s"].size());

    const Json::Value before = stored();
    // The release calls the tool with interface, IP and MAC on one line, in that order.
    EXPECT_EQ(200, call("DELETE", "dhcp/dhcps/0/leases/192.168.2.100/00:11:22:33:44:55")["code"].asInt());
    EXPECT_EQ("br0 192.168.2.100 00:11:22:33:44:55\n", recordedCalls("dhcp_release"));
    // With the tool reinstalled with these arguments, the same release answers 404 and the stored
    // data stays unchanged.
    NRV::Testing::installRecordingTool("/usr/bin/dhcp_release", "", 1);
    EXPECT_EQ(404, call("DELETE", "dhcp/dhcps/0/leases/192.168.2.100/00:11:22:33:44:55")["code"].asInt());
    EXPECT_EQ(before, stored());
}

TEST_F(DhcpControllerPaths, GetAddsEachServersLeases) {
    // Without a lease file a server's `leases` is an empty list, and `__v` comes back with the
    // result.
    const Json::Value& empty = call("GET", "dhcp")["result"];
    EXPECT_EQ("[]", compactJson(empty["dhcps"][0]["leases"]));
    EXPECT_EQ(2, empty["__v"].asInt());

    // The `br0` lease file's two entries are appended in file order to server 0. IPv6 servers get
    // no `leases` member, and `dhcp/leases` lists the same two.
    writeBoardFile("/var/config/dnsmasq_dhcp_br0.leases",
                   "0 00:11:22:33:44:55 192.168.2.100 laptop *\n0 00:11:22:33:44:56 192.168.2.101 phone *\n");
    const Json::Value result = call("GET", "dhcp")["result"];
    ASSERT_EQ(2u, result["dhcps"][0]["leases"].size());
    EXPECT_EQ("phone", result["dhcps"][0]["leases"][1]["hostName"].asString());
    EXPECT_FALSE(result["dhcp6s"][0].isMember("leases"));
    const Json::Value all = call("GET", "dhcp/leases")["result"];
    EXPECT_EQ(2u, all.size());
    // Leases are added to the answer only, never to the stored database.
    EXPECT_FALSE(stored()["dhcps"][0].isMember("leases"));
}

TEST_F(DhcpControllerPaths, ALeaseFileThatCannotBeOpenedIsMissing) {
    // A socket is there but cannot be opened for reading.
    const std::string path = NRV::Paths::map("/var/config/dnsmasq_dhcp_br0.leases");
    NRV::Paths::makeDirectories(NRV::Paths::map("/var/config"));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zero-initialised address keeps a terminating zero only if the path is shorter than
    // `sun_path`.
    ASSERT_LT(path.size(), sizeof(address.sun_path));
    path.copy(address.sun_path, path.size());
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // Binding creates a socket file at the lease path: the file exists but cannot be read as a
    // lease file.
    ASSERT_EQ(0, ::bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof(address)));

    LogCapture log;
    const Json::Value result = call("GET", "dhcp")["result"];
    ::close(server);
    ::unlink(path.c_str());
    // The unreadable file is reported as missing, and the server answers with no leases.
    EXPECT_EQ("[]", compactJson(result["dhcps"][0]["leases"]));
    EXPECT_TRUE(log.contains("[DHCPCTRL] missing [/var/config/dnsmasq_dhcp_br0.leases]")) << log.text();
    EXPECT_FALSE(log.contains("[DHCPCTRL] found [")) << log.text();
}

TEST(DhcpMigration, CopiesTheServerListsOfTheDeltaAndMovesEth0ToTheBridge) {
    const struct {
        const char* delta;
        const char* dhcp;  // the destination's "dhcp" afterwards
    } cases[] = {
        {R"({})", R"({"dhcps": [{"interface": "br0"}], "dhcp6s": [{"interface": "br0"}], "__v": 2})"},
        {R"({"dhcp": {"dhcps": [{"interface": "eth0"}]}})",
         R"({"dhcps": [{"interface": "eth0"}], "dhcp6s": [{"interface": "br0"}], "__v": 2})"},
        {R"({"dhcp": {"dhcps": [], "dhcp6s": [], "__v": 1}})", R"({"dhcps": [], "dhcp6s": [], "__v": 2})"},
        {R"({"dhcp": {"interface": "eth0"}})",
         R"({"dhcps": [{"interface": "br0"}], "dhcp6s": [{"interface": "br0"}], "__v": 2})"},
    };
    // Migration copies the server lists present in the delta's `dhcp` and keeps the destination's
    // other list. It does not rename `eth0` in a copied list, raises `__v` 1 to 2, and ignores a
    // `dhcp` member without lists.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delta);
        Json::Value destination = parseJson(R"({"dhcp": {"dhcps": [{"interface": "br0"}],
                                                 "dhcp6s": [{"interface": "br0"}], "__v": 2}})");
        DhcpController controller;
        EXPECT_TRUE(controller.migrate(destination, parseJson(c.delta)));
        EXPECT_EQ(compactJson(parseJson(c.dhcp)), compactJson(destination["dhcp"]));
    }

    Json::Value root = parseJson(R"({"dhcp": {"dhcps": [{"interface": "br0"}, {"interface": "eth0"},
                                                      {"interface": "eth0"}]}})");
    // Only the first `eth0` server is renamed, to `br1`; the second keeps `eth0`.
    EXPECT_TRUE(DhcpController::renameServerInterface(root, "br1"));
    EXPECT_EQ(R"([{"interface":"br0"},{"interface":"br1"},{"interface":"eth0"}])", compactJson(root["dhcp"]["dhcps"]));
    Json::Value none = parseJson(R"({"dhcp": {"dhcps": [{"interface": "br0"}]}})");
    // With no `eth0` server there is nothing to rename, and the call returns false.
    EXPECT_FALSE(DhcpController::renameServerInterface(none, "br1"));
}

}  // namespace
