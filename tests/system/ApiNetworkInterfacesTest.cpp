// The network interfaces through the web server as a logged-in
// administrator: the live state a GET shows next to the stored settings,
// interface and switch changes with the DHCP servers and both WAN lists
// following them.
#include <json/json.h>

#include <gtest/gtest.h>

#include <string>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "TestRoot.h"

namespace {
namespace ApiNetworkInterfacesCases {

using namespace NRV::Testing;

// The ipv6 block that every entry starts from; entry() parses it anew for each interface and
// changes only the mode for WAN. The member test below expects a bridge member's ipv6 to come back
// equal to exactly this block.
const char* const IPV6_DEFAULTS =
    R"({"enabled": false, "mode": "DELEGATED", "ip": [], "fixedIp": [], "linkLocalIp": [], "gateway": "",
        "dns1": "", "dns2": "", "prefixDelegationEnabled": false, "delegatedPrefixLength": 64})";

Json::Value ipv4(const std::string& mode, const std::string& ip = "", const std::string& mask = "") {
    Json::Value value(Json::objectValue);
    value["mode"] = mode;
    value["ip"] = ip;
    value["mask"] = mask;
    for (const char* key : {"gateway", "dns1", "dns2"}) value[key] = "";
    value["wanMasquerade"] = true;
    return value;
}

// The kind goes into "nitype", and "available" is false as in storage. WAN entries get ipv6 mode
// AUTO because a WAN port accepts only AUTO or AUTO-ADDRESSES-ONLY. The default DELEGATED is one
// of the two modes a LAN accepts.
Json::Value entry(const std::string& name, const std::string& type, const std::string& kind,
                  const std::string& bridge, const Json::Value& addressing) {
    Json::Value value(Json::objectValue);
    value["name"] = name;
    value["type"] = type;
    value["nitype"] = kind;
    value["available"] = false;
    value["bridge"] = bridge;
    value["ipv4"] = addressing;
    value["ipv6"] = parseJsonBody(IPV6_DEFAULTS);
    if (type == "WAN") value["ipv6"]["mode"] = "AUTO";
    return value;
}

// The element of `list` whose `key` is `name` (start-up may have merged the
// stored list onto the default layer's, so positions are not fixed).
Json::Value named(const Json::Value& list, const std::string& key, const std::string& name) {
    // A linear search that returns the first element whose `key` matches, as a copy.
    for (const Json::Value& each : list) {
        if (each[key].asString() == name) return each;
    }
    // ADD_FAILURE fails the test but lets it go on. The caller gets a null value, whose lookups
    // give empty strings and false instead of stopping the test.
    ADD_FAILURE() << "no " << key << " " << name;
    return Json::Value();
}

// A switch virtual interface stored as a LAN member of br0 with no ipv4 mode, marked by the
// switchVirtualIface flag.
Json::Value virtualEntry(const std::string& name) {
    Json::Value value = entry(name, "LAN", "ETHER", "br0", ipv4(""));
    value["switchVirtualIface"] = true;
    return value;
}

class ApiNetworkInterfaces : public LoggedInApi {
protected:
    // eth0 a DHCP WAN port, br0 the LAN bridge with a DHCP server, ppp0 on a
    // device without radio, a switch with swi1 (lan1, lan2) and swi2 (lan3).
    void prepareRoot() override {
        // The base class writes the stored configuration and logs in. A fatal failure there leaves
        // nothing to edit.
        LoggedInApi::prepareRoot();
        if (HasFatalFailure()) return;
        Json::Value configuration = parseJsonBody(readBoardFile("/var/config/db.json"));
        Json::Value ni(Json::objectValue);
        ni["__v"] = 3;
        // The order eth0, br0, ppp0, swi1, swi2 gives indexes 0 to 4, which the PUT paths and the
        // "[nis][n]" refusal texts below use. eth0 alone has ipv6 enabled.
        ni["nis"].append(entry("eth0", "WAN", "ETHER", "--", ipv4("DHCP")));
        ni["nis"][0]["ipv6"]["enabled"] = true;
        ni["nis"].append(entry("br0", "LAN", "BRIDGE", "br0", ipv4("STATIC", "192.168.2.1", "255.255.255.0")));
        ni["nis"].append(entry("ppp0", "WAN", "PPP", "--", ipv4("PPP", "10.9.9.9", "255.255.255.255")));
        ni["nis"].append(virtualEntry("swi1"));
        ni["nis"].append(virtualEntry("swi2"));
        // The switch ports must match the ethSwitch ports declared under "system" below, and every
        // port but CPU lies in one virtual interface.
        ni["switch"] = parseJsonBody(R"({"ifaceData": "sw0", "ports": ["CPU", "lan1", "lan2", "lan3"],
            "virtualIfaces": {"swi1": {"ports": ["lan1", "lan2"]}, "swi2": {"ports": ["lan3"]}}})");
        configuration["ni"] = ni;
        Json::Value server = configuration["dhcp"]["dhcps"][0];
        server["interface"] = "swi2";
        server["enabled"] = true;
        server["subnetAddress"] = "192.168.3.0";
        server["defaultGateway"] = "192.168.3.1";
        server["rangeStart"] = "192.168.3.100";
        server["rangeEnd"] = "192.168.3.250";
        configuration["dhcp"]["dhcps"].append(server);
        Json::Value& system = configuration["system"];
        // With no cellular capability ppp0 is not live and keeps its stored values. The switch
        // capability lets the switch layout be changed.
        system["capabilities"]["cell"] = false;
        system["capabilities"]["ethSwitch"] = true;
        system["ethSwitch"] = parseJsonBody(R"({"chip": "nrv-switch", "ports": {"CPU": {"id": 0, "mac": ""},
            "lan1": {"id": 1, "mac": ""}, "lan2": {"id": 2, "mac": ""}, "lan3": {"id": 3, "mac": ""}}})");
        writeBoardFile("/var/config/db.json", configuration.toStyledString(), 0600);

        // The example eth0 block, with its routes and resolver file.
        removeBoardPath("/sys/class/net");
        writeBoardFile("/sys/class/net/eth0/address", "00:08:00:4a:01:02\n");
        writeBoardFile("/sys/class/net/eth0/flags", "0x1043\n");
        writeBoardFile("/sys/class/net/eth0/ipv4", "addr=192.168.1.20\nbcast=192.168.1.255\nmask=255.255.255.0\n");
        writeBoardFile("/sys/class/net/eth0/ipv6", "fe80::208:ff:fe4a:102/64 Link\n2001:db8::20/64 Global\n");
        writeBoardFile("/sys/class/net/eth0/route-table", "default via 192.168.1.1 dev eth0\n");
        writeBoardFile("/sys/class/net/eth0/route6", "default via fe80::1 dev eth0 proto ra\n");
        writeBoardFile("/var/run/resolv_eth0.conf", "nameserver 192.168.1.1\nnameserver 8.8.8.8\n");
        writeBoardFile("/var/run/resolv_ipv6_eth0.conf", "nameserver 2001:db8::53\n");
        // br0 gets only an address and ipv4, with no routes or resolver files.
        writeBoardFile("/sys/class/net/br0/address", "00:08:00:4a:01:99\n");
        writeBoardFile("/sys/class/net/br0/ipv4", "addr=192.168.2.1\nmask=255.255.255.0\n");
        // With no exit file `ifconfig` works. Set to "1" the GET answers the stored values, and
        // set to "0" it answers 500.
        removeBoardPath("/calls/ifconfig-all.exit");
    }

    Json::Value envelope(const std::string& method, const std::string& path, const std::string& body = "") {
        return send(method, path, body).envelope;
    }
    // Only the result member, with no check of the status code.
    Json::Value result(const std::string& path) { return envelope("GET", path)["result"]; }
    // The stored interfaces as the device's own programs read them when
    // `ifconfig` is not there to ask.
    Json::Value storedInterfaces() {
        // The file is removed right after, so later GETs show the live state again.
        writeBoardFile("/calls/ifconfig-all.exit", "1");
        Json::Value stored = result("ni");
        removeBoardPath("/calls/ifconfig-all.exit");
        return stored;
    }
    // Joins each element's `key` with a trailing space, e.g. "eth0 br0 ppp0 swi1 swi2 ". Callers
    // search for " swi1 " with spaces around it so that one name cannot match inside another.
    std::string interfacesOf(const std::string& path, const std::string& list, const std::string& key) {
        std::string names;
        const Json::Value answer = envelope("GET", path);
        EXPECT_EQ(200, answer["code"].asInt()) << answer.toStyledString();
        for (const Json::Value& each : answer["result"][list]) names += each[key].asString() + " ";
        return names;
    }
};

TEST_F(ApiNetworkInterfaces, GetShowsTheLiveStateAndStoresNone) {
    // Snapshot of the stored file, to show that a GET writes nothing back.
    const std::string fileBefore = readBoardFile("/var/config/db.json");
    // Cleared so that the log holds exactly the one call this GET makes.
    removeBoardPath("/calls/ifconfig.log");
    const Json::Value answer = envelope("GET", "ni");
    ASSERT_EQ(200, answer["code"].asInt()) << answer.toStyledString();
    EXPECT_EQ("-a\n", readBoardFile("/calls/ifconfig.log"));

    const Json::Value& nis = answer["result"]["nis"];
    const Json::Value eth0 = named(nis, "name", "eth0");
    EXPECT_TRUE(eth0["available"].asBool());
    EXPECT_EQ("00:08:00:4A:01:02", eth0["MAC"].asString());
    EXPECT_EQ("192.168.1.20", eth0["ipv4"]["ip"].asString());
    EXPECT_EQ("255.255.255.0", eth0["ipv4"]["mask"].asString());
    EXPECT_EQ("192.168.1.1", eth0["ipv4"]["gateway"].asString());
    EXPECT_EQ("192.168.1.1", eth0["ipv4"]["dns1"].asString());
    EXPECT_EQ("8.8.8.8", eth0["ipv4"]["dns2"].asString());
    EXPECT_EQ("fe80::208:ff:fe4a:102/64", eth0["ipv6"]["linkLocalIp"][0].asString());
    EXPECT_EQ("2001:db8::20/64", eth0["ipv6"]["ip"][0].asString());
    EXPECT_EQ("fe80::1", eth0["ipv6"]["gateway"].asString());
    EXPECT_EQ("2001:db8::53", eth0["ipv6"]["dns1"].asString());
    const Json::Value br0 = named(nis, "name", "br0");
    EXPECT_TRUE(br0["available"].asBool());
    EXPECT_EQ("00:08:00:4A:01:99", br0["MAC"].asString());
    // Without a cellular radio ppp0 is not there and keeps its stored values.
    const Json::Value ppp0 = named(nis, "name", "ppp0");
    EXPECT_FALSE(ppp0["available"].asBool());
    EXPECT_EQ("10.9.9.9", ppp0["ipv4"]["ip"].asString());

    // Stored, eth0 has an empty ip and is not available, so the live values shown above were never
    // written into the settings.
    const Json::Value stored = storedInterfaces();
    EXPECT_EQ("", named(stored["nis"], "name", "eth0")["ipv4"]["ip"].asString());
    EXPECT_FALSE(named(stored["nis"], "name", "eth0")["available"].asBool());
    EXPECT_EQ(fileBefore, readBoardFile("/var/config/db.json"));

    writeBoardFile("/calls/ifconfig-all.exit", "0");
    const Json::Value broken = envelope("GET", "ni");
    EXPECT_EQ(500, broken["code"].asInt());
    EXPECT_EQ("System error. ifconfig doesn't work properly.", broken["error"].asString());
    removeBoardPath("/calls/ifconfig-all.exit");

    const Json::Value wanExist = envelope("GET", "ni/wanExist");
    EXPECT_TRUE(wanExist["result"].isBool());
    EXPECT_TRUE(wanExist["result"].asBool());
    // Only five interfaces exist, so index 9 gives 404, with the path in the message.
    const Json::Value missing = envelope("GET", "ni/nis/9");
    EXPECT_EQ(404, missing["code"].asInt());
    EXPECT_EQ("NetworkInterface [nis/9] data not found", missing["error"].asString());
}

TEST_F(ApiNetworkInterfaces, Ipv6SwitchedOnWithItsDnsServerIsStoredAndReadBack) {
    // Starts from stored values so that the bodies carry no live addresses.
    const Json::Value nis = storedInterfaces()["nis"];
    // The bridge with fixed addresses, and the WAN port that takes its
    // addresses automatically but its DNS server as configured.
    Json::Value bridge = named(nis, "name", "br0");
    bridge["ipv6"]["enabled"] = true;
    bridge["ipv6"]["mode"] = "STATIC";
    bridge["ipv6"]["fixedIp"].append("2001:db8:2::1/64");
    bridge["ipv6"]["dns1"] = "2001:db8::99";
    Json::Value wan = named(nis, "name", "eth0");
    wan["ipv6"]["mode"] = "AUTO-ADDRESSES-ONLY";
    wan["ipv6"]["dns1"] = "2001:db8::98";
    // Both changes go to ni/nis/0 although br0 sits at index 1, and each must land on the
    // interface its body names.
    for (const Json::Value& change : {bridge, wan}) {
        const std::string name = change["name"].asString();
        SCOPED_TRACE(name);
        const Json::Value answer = envelope("PUT", "ni/nis/0", change.toStyledString());
        ASSERT_EQ(200, answer["code"].asInt()) << answer.toStyledString();
        const Json::Value stored = named(storedInterfaces()["nis"], "name", name)["ipv6"];
        EXPECT_TRUE(stored["enabled"].asBool()) << stored.toStyledString();
        EXPECT_EQ(change["ipv6"]["mode"], stored["mode"]);
        EXPECT_EQ(change["ipv6"]["dns1"], stored["dns1"]);
        // For eth0 the resolver file holds 2001:db8::53. Seeing the configured 2001:db8::98 shows
        // that in AUTO-ADDRESSES-ONLY the DNS server comes from the settings.
        const Json::Value shown = named(result("ni")["nis"], "name", name)["ipv6"];
        EXPECT_TRUE(shown["enabled"].asBool()) << shown.toStyledString();
        EXPECT_EQ(change["ipv6"]["dns1"], shown["dns1"]);
    }
    // br0's fixed address is still stored after the later eth0 change.
    EXPECT_EQ(Json::Value("2001:db8:2::1/64"), named(storedInterfaces()["nis"], "name", "br0")["ipv6"]["fixedIp"][0]);
}

TEST_F(ApiNetworkInterfaces, InterfaceChangesAreCheckedAndNormalised) {
    const Json::Value before = storedInterfaces();
    // Snapshot of br0's server, to show that refused changes leave it as it was.
    const Json::Value serverBefore = named(result("dhcp")["dhcps"], "interface", "br0");
    const Json::Value& nis = before["nis"];
    Json::Value bridge = named(nis, "name", "br0");
    // The type is matched case-sensitively, so "lan" is refused.
    bridge["type"] = "lan";
    Json::Value wan = named(nis, "name", "eth0");
    // DELEGATED is a LAN mode and is refused for a WAN port.
    wan["ipv6"]["mode"] = "DELEGATED";
    Json::Value refusedDhcp = bridge;
    refusedDhcp["type"] = "LAN";
    refusedDhcp["ipv4"]["mode"] = "DHCP";
    refusedDhcp["ipv6"]["enabled"] = true;
    refusedDhcp["ipv6"]["mode"] = "AUTO";
    const struct {
        const Json::Value body;
        const char* error;
    } refusals[] = {
        {bridge, "[nis][1][type] is invalid. Options: [LAN, WAN]"},
        {wan, "[nis][0][ipv6][mode] is invalid with WAN interface type. Options: [AUTO, AUTO-ADDRESSES-ONLY]"},
        // Would switch br0's DHCP server off; refused, it leaves it on.
        {refusedDhcp, "[nis][1][ipv6][mode] is invalid with LAN interface type. Options: [STATIC, DELEGATED]"},
        {parseJsonBody(R"(["br0"])"), "A network interface must be sent as a JSON object"},
    };
    // Every body goes to ni/nis/1, yet the eth0 refusal names [nis][0], the index of the interface
    // in the body.
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.error);
        const Json::Value answer = envelope("PUT", "ni/nis/1", c.body.toStyledString());
        EXPECT_EQ(400, answer["code"].asInt());
        EXPECT_EQ(c.error, answer["error"].asString());
    }
    // Whole-document equality: no refused change stored anything.
    EXPECT_EQ(before, storedInterfaces());
    const Json::Value serverAfter = named(result("dhcp")["dhcps"], "interface", "br0");
    EXPECT_TRUE(serverAfter["enabled"].asBool());
    EXPECT_EQ(serverBefore["defaultGateway"], serverAfter["defaultGateway"]);

    // A bridge member keeps no addresses of its own.
    Json::Value member = named(nis, "name", "swi1");
    // swi1 is a member of br0, so the fixed addresses it is sent with must be dropped.
    member["ipv4"] = ipv4("STATIC", "10.1.1.1", "255.0.0.0");
    member["ipv6"]["enabled"] = true;
    member["ipv6"]["mode"] = "STATIC";
    member["ipv6"]["fixedIp"].append("2001:db8::1/64");
    const Json::Value memberAnswer = envelope("PUT", "ni/nis/3", member.toStyledString());
    ASSERT_EQ(200, memberAnswer["code"].asInt()) << memberAnswer.toStyledString();
    const Json::Value afterMember = named(storedInterfaces()["nis"], "name", "swi1");
    EXPECT_EQ(ipv4(""), afterMember["ipv4"]);
    EXPECT_EQ(parseJsonBody(IPV6_DEFAULTS), afterMember["ipv6"]);

    // br0 moves to another address in its subnet: the server follows.
    Json::Value moved = named(nis, "name", "br0");
    moved["ipv4"]["ip"] = "192.168.2.2";
    ASSERT_EQ(200, envelope("PUT", "ni/nis/1", moved.toStyledString())["code"].asInt());
    Json::Value server = named(result("dhcp")["dhcps"], "interface", "br0");
    EXPECT_EQ("192.168.2.2", server["defaultGateway"].asString());
    EXPECT_TRUE(server["enabled"].asBool());
    // Out of the server's subnet it is switched off.
    moved["ipv4"]["ip"] = "192.168.9.1";
    ASSERT_EQ(200, envelope("PUT", "ni/nis/1", moved.toStyledString())["code"].asInt());
    EXPECT_FALSE(named(result("dhcp")["dhcps"], "interface", "br0")["enabled"].asBool());
    // swi2 taking its address from DHCP: its server goes off.
    Json::Value client = named(nis, "name", "swi2");
    // swi2 leaves the bridge and takes DHCP. The sent ip and mask are expected to be dropped from
    // storage.
    client["bridge"] = "--";
    client["ipv4"] = ipv4("DHCP", "1.2.3.4", "8");
    ASSERT_EQ(200, envelope("PUT", "ni/nis/4", client.toStyledString())["code"].asInt());
    EXPECT_FALSE(named(result("dhcp")["dhcps"], "interface", "swi2")["enabled"].asBool());
    EXPECT_EQ(ipv4("DHCP"), named(storedInterfaces()["nis"], "name", "swi2")["ipv4"]);
}

TEST_F(ApiNetworkInterfaces, SwitchChangesAndResetFollowInDhcpAndBothWanLists) {
    // swi2 goes, swi3 takes lan2 and lan3, and swi1 keeps only lan1.
    const Json::Value answer =
        envelope("PUT", "ni/switch", R"({"virtualIfaces": {"swi1": {"ports": ["lan1"]}, "swi3": {"ports": ["lan2", "lan3"]}}})");
    ASSERT_EQ(200, answer["code"].asInt()) << answer.toStyledString();
    const Json::Value stored = storedInterfaces();
    EXPECT_EQ(parseJsonBody(R"({"swi1": {"ports": ["lan1"]}, "swi3": {"ports": ["lan2", "lan3"]}})"),
              stored["switch"]["virtualIfaces"]);
    // The physical interfaces come first, then the virtual ones in layout order.
    const std::string names = interfacesOf("ni", "nis", "name");
    EXPECT_NE(std::string::npos, names.find("eth0 br0 ppp0 ")) << names;
    EXPECT_NE(std::string::npos, names.find(" swi1 swi3 ")) << names;
    EXPECT_EQ(std::string::npos, names.find("swi2")) << names;
    // swi2's DHCP server went with it.
    EXPECT_EQ("br0 ", interfacesOf("dhcp", "dhcps", "interface"));
    // The WAN manager's list follows the switch: swi3 appears and swi2 is gone.
    const std::string managed = interfacesOf("wanmngr", "wans", "interface");
    EXPECT_NE(std::string::npos, managed.find("swi3 ")) << managed;
    EXPECT_EQ(std::string::npos, managed.find("swi2 ")) << managed;

    // This body puts lan2 and lan3 in no virtual interface, while each layout that is accepted
    // here covers lan1 to lan3.
    const Json::Value refused = envelope("PUT", "ni/switch", R"({"virtualIfaces": {"swi1": {"ports": ["lan1"]}}})");
    EXPECT_EQ(400, refused["code"].asInt());
    EXPECT_EQ("Wrong smart switch configuration", refused["error"].asString());
    EXPECT_EQ(400, envelope("PUT", "ni/switch", "[1]")["code"].asInt());

    // The reset needs no body and leaves one swi1 holding all three ports. swi3 disappears from
    // the interfaces and from the WAN manager's list.
    const Json::Value reset = envelope("PUT", "ni/switch?default=true");
    ASSERT_EQ(200, reset["code"].asInt()) << reset.toStyledString();
    EXPECT_EQ(parseJsonBody(R"({"swi1": {"ports": ["lan1", "lan2", "lan3"]}})"),
              storedInterfaces()["switch"]["virtualIfaces"]);
    const std::string namesAfterReset = interfacesOf("ni", "nis", "name");
    EXPECT_NE(std::string::npos, namesAfterReset.find(" swi1 ")) << namesAfterReset;
    EXPECT_EQ(std::string::npos, namesAfterReset.find("swi3")) << namesAfterReset;
    const std::string afterReset = interfacesOf("wanmngr", "wans", "interface");
    EXPECT_EQ(std::string::npos, afterReset.find("swi3 ")) << afterReset;
}

}  // namespace ApiNetworkInterfacesCases
}  // namespace
