// The router MIB as a manager reads it: the real snmpd with the plug-in
// loaded, answering from lighttpd and the real apiserver, with the settings
// put through the API as an administrator would.
#include <json/json.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LoggedInApi.h"
#include "ServiceRig.h"
#include "TestJson.h"
#include "TestRoot.h"
#include "nrv/System.h"

namespace {
namespace SnmpAgentCases {

using namespace NRV::Testing;

using TestJson::compact;

const std::string ROUTER_MIB = ".1.3.6.1.4.1.59317.15";
const std::string NO_SUCH_INSTANCE = "No Such Instance currently exists at this OID";
// Long enough for every module's cached answer to expire.
const int CACHE_EXPIRY_WAIT_MS = 20000;
// How long a tool waits for the agent's answer, with no retry: the agent
// answers a walk from the API, which on a loaded machine takes far longer
// than on a quiet one. Only a failure waits this long.
const char* const TOOL_TIMEOUT_SECONDS = "60";
// The plug-in gives up on an API answer after a few seconds and asks again
// at the next read; on a loaded machine the API can take longer than that.
// Reads that need the API's answer are repeated until they have it.
const int API_ANSWER_WAIT_MS = 120000;

class SnmpAgent : public LoggedInApi {
protected:
    // The board's Ethernet and Bluetooth ports are there; it has neither a
    // cellular radio nor Wi-Fi, so ppp0, wlan0 and wlan1 are not available.
    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        if (HasFatalFailure()) return;
        removeBoardPath("/sys/class/net");
        writeBoardFile("/sys/class/net/eth0/address", "00:08:00:4a:01:02\n");
        writeBoardFile("/sys/class/net/bnep0/address", "00:08:00:4a:01:03\n");
    }

    // snmpd with the plug-in; the community "private" may write, so that a
    // refused write is the plug-in's own refusal.
    void startAgent() {
        ASSERT_TRUE(agent.start("rwcommunity private 127.0.0.1\ndlmod gwxsnmpext " +
                                builtProgram("gwxsnmpext/gwxsnmpext.so")))
            << "snmpd did not answer";
    }

    // A change through the API that must pass.
    void change(const std::string& method, const std::string& path, const std::string& body) {
        const ApiReply answer = send(method, path, body);
        ASSERT_EQ(200, answer.envelope["code"].asInt()) << method << " " << path << ": " << compact(answer.envelope);
    }

    // One snmp tool run against the agent: its output, numeric OIDs, one
    // line per variable; "" when the tool fails.
    std::string run(const std::string& tool, std::vector<std::string> arguments) {
        std::vector<std::string> argv = {"-v2c", "-c", "public", "-On", "-t", TOOL_TIMEOUT_SECONDS, "-r", "0",
                                         "127.0.0.1:" + std::to_string(agent.port())};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::string output;
        if (NRV::System::execute(tool, argv, output) != 0) return "";
        return output;
    }
    std::string get(const std::string& oid) { return run("snmpget", {ROUTER_MIB + oid}); }
    std::string walk(const std::string& oid) { return run("snmpwalk", {ROUTER_MIB + oid}); }

    // The value part of one variable line ("INTEGER: 3"), "" when absent.
    std::string value(const std::string& oid) {
        const std::string line = get(oid);
        const std::size_t equals = line.find(" = ");
        if (equals == std::string::npos) return "";
        std::string text = line.substr(equals + 3);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        return text;
    }

    // The value of `oid` once the plug-in had the API's answer for it.
    std::string answeredValue(const std::string& oid) {
        std::string seen;
        waitFor([&] { return !(seen = value(oid)).empty() && seen != NO_SUCH_INSTANCE; }, API_ANSWER_WAIT_MS);
        return seen;
    }
    // A walk of `oid` repeated until `complete` holds for it; the last walk.
    template <typename Complete>
    std::string answeredWalk(const std::string& oid, Complete complete) {
        std::string seen;
        waitFor([&] { return complete(seen = walk(oid)); }, API_ANSWER_WAIT_MS);
        return seen;
    }

    // Polls `oid` until its value is `expected`; the last value seen.
    std::string valueOnceCacheExpired(const std::string& oid, const std::string& expected) {
        std::string seen;
        waitFor([&] { return (seen = value(oid)) == expected; }, CACHE_EXPIRY_WAIT_MS);
        return seen;
    }

    SnmpdRig agent;
};

TEST_F(SnmpAgent, DeviceAndInterfaces) {
    writeBoardFile("/proc/uptime", "4242.5 16000.02\n");
    const Json::Value system = send("GET", "system").envelope["result"];
    ASSERT_FALSE(system["productId"].asString().empty()) << compact(system);
    // eth0 leaves the LAN bridge to be a WAN port of its own.
    const Json::Value nis = send("GET", "ni").envelope["result"]["nis"];
    Json::ArrayIndex eth0 = 0;
    while (eth0 < nis.size() && nis[eth0]["name"].asString() != "eth0") ++eth0;
    ASSERT_LT(eth0, nis.size()) << compact(nis);
    Json::Value port = nis[eth0];
    port["type"] = "WAN";
    port["bridge"] = "--";
    port["ipv4"]["mode"] = "DHCP";
    port["ipv6"]["mode"] = "AUTO";
    change("PUT", "ni/nis/" + std::to_string(eth0), compact(port));
    startAgent();

    EXPECT_EQ("STRING: \"" + system["productId"].asString() + "\"", answeredValue(".1.1.1.0"));
    const std::string uptime = answeredValue(".1.1.4.0");
    EXPECT_EQ(0u, uptime.rfind("Timeticks: (424250)", 0)) << uptime;

    // Rows: eth0, br0, bnep0 (the others are not available).
    const std::string row = ROUTER_MIB + ".4.1.1.1.";
    const std::string table =
        answeredWalk(".4.1.1", [&](const std::string& rows) { return rows.find(row + "2.1 = ") != std::string::npos; });
    for (const std::string& expected : {
             row + "2.1 = STRING: \"eth0\"", row + "3.1 = INTEGER: 2", row + "5.1 = \"\"",  // "--": no bridge
             row + "7.1 = INTEGER: 3",  // its own mode, DHCP
             row + "2.2 = STRING: \"br0\"", row + "3.2 = INTEGER: 1", row + "7.2 = INTEGER: 2",
             row + "9.2 = Hex-STRING: C0 A8 02 01 ",
             row + "2.3 = STRING: \"bnep0\"", row + "3.3 = INTEGER: 1", row + "5.3 = STRING: \"br0\"",
             row + "7.3 = INTEGER: 1",  // a bridge member
         }) {
        EXPECT_NE(std::string::npos, table.find(expected + "\n")) << expected << " in\n" << table;
    }
    EXPECT_EQ(std::string::npos, table.find(row + "2.4 ")) << table;
}

TEST_F(SnmpAgent, AWalkVisitsTheGroupsInNumericOrderAndWritesAreRefused) {
    startAgent();
    const std::string prefix = ROUTER_MIB + ".";
    const std::vector<int> expectedGroups = {1, 2, 3, 4, 5, 8, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
    const std::string all = answeredWalk("", [&](const std::string& walked) {
        for (int group : expectedGroups)
            if (walked.find(prefix + std::to_string(group) + ".") == std::string::npos) return false;
        return true;
    });
    ASSERT_FALSE(all.empty()) << "snmpwalk failed";
    std::vector<int> groups;
    std::size_t offset = 0;
    while ((offset = all.find(prefix, offset)) != std::string::npos) {
        offset += prefix.size();
        const int group = std::stoi(all.substr(offset));
        if (groups.empty() || groups.back() != group) groups.push_back(group);
    }
    // System, capabilities, cellular radio, interfaces, ...: each group once,
    // in increasing order.
    for (std::size_t i = 1; i < groups.size(); ++i) EXPECT_LT(groups[i - 1], groups[i]) << all;
    for (int group : expectedGroups) {
        EXPECT_NE(std::string::npos, all.find(prefix + std::to_string(group) + ".")) << "group " << group;
    }
    EXPECT_EQ(std::string::npos, all.find("Error")) << all;

    const auto set = [this](const std::string& oid, const std::string& type, const std::string& value) {
        return NRV::System::execute("snmpset", {"-v2c", "-c", "private", "-t", TOOL_TIMEOUT_SECONDS, "-r", "0",
                                                "127.0.0.1:" + std::to_string(agent.port()), oid, type, value});
    };
    ASSERT_EQ(0, set(".1.3.6.1.2.1.1.6.0", "s", "lab")) << "the agent's own writable object";
    EXPECT_NE(0, set(ROUTER_MIB + ".18.1.1.0", "i", "1"));
    EXPECT_NE(0, set(ROUTER_MIB + ".19.1.3.1.3.1", "s", "time.example.org"));
    EXPECT_EQ("INTEGER: 2", answeredValue(".18.1.1.0"));
}

TEST_F(SnmpAgent, WithoutTheApiScalarsHaveNoInstanceAndTablesNoRows) {
    change("PUT", "sntp", R"({"servers": ["time.example.org"]})");
    startAgent();
    ASSERT_EQ("INTEGER: 2", answeredValue(".18.1.1.0"));
    const std::string server = ROUTER_MIB + ".19.1.3.1.2.1 = ";
    ASSERT_NE(std::string::npos, answeredWalk(".19.1.3", [&](const std::string& rows) {
                                     return rows.find(server) != std::string::npos;
                                 }).find(server));
    rig.lighttpd()->stop();

    for (const char* scalar : {".1.1.1.0", ".16.1.1.0", ".18.1.1.0", ".19.1.1.0", ".20.1.2.0"}) {
        EXPECT_EQ(NO_SUCH_INSTANCE, valueOnceCacheExpired(scalar, NO_SUCH_INSTANCE)) << scalar;
    }
    for (const char* table : {".4.1.1", ".9.1.1", ".15.1.1", ".19.1.3"}) {
        std::string rows;
        waitFor([&] { return (rows = walk(table)).find(ROUTER_MIB + table + ".1.") == std::string::npos; },
                CACHE_EXPIRY_WAIT_MS);
        EXPECT_EQ(std::string::npos, rows.find(ROUTER_MIB + table + ".1.")) << rows;
        EXPECT_EQ(std::string::npos, rows.find("Error")) << rows;
    }
}

TEST_F(SnmpAgent, FirewallCountsIncludeMasqueradingRules) {
    const auto nat = [](const std::string& name, const std::string& target, bool enabled, const std::string& extra) {
        return R"({"__v": 2, "name": ")" + name + R"(", "target": ")" + target + R"(", "enabled": )" +
               (enabled ? "true" : "false") + R"(, "protocol": "TCP", "srcInterface": "WAN", )" + extra + "}";
    };
    change("POST", "nat", nat("web", "DNAT", true, R"("chain": "PREROUTING", "dstPort": "8080", "toAddr": "192.168.2.10")"));
    change("POST", "nat", nat("mail", "DNAT", false, R"("chain": "PREROUTING", "dstPort": "25", "toAddr": "192.168.2.11")"));
    change("POST", "nat", nat("out", "SNAT", true, R"("chain": "POSTROUTING", "toAddr": "10.0.0.1")"));
    change("POST", "nat", nat("masq", "MASQUERADE", true, R"("chain": "POSTROUTING")"));
    change("POST", "filters", R"({"__v": 2, "name": "ssh", "enabled": true, "chain": "INPUT", "target": "ACCEPT",
                                   "srcInterface": "WAN", "dstPort": "22", "protocol": "TCP"})");
    startAgent();
    EXPECT_EQ("INTEGER: 1", answeredValue(".16.1.1.0"));  // prerouting: the enabled DNAT rule
    EXPECT_EQ("INTEGER: 1", answeredValue(".16.1.2.0"));  // input
    EXPECT_EQ("INTEGER: 0", answeredValue(".16.1.3.0"));  // forward
    EXPECT_EQ("INTEGER: 2", answeredValue(".16.1.5.0"));  // postrouting: SNAT and MASQUERADE
}

TEST_F(SnmpAgent, ServiceSettings) {
    change("PUT", "ipPipes/SERIAL2IP",
           R"({"enabled": true, "mode": "CLIENT", "protocol": "SSL/TLS", "ip": "192.0.2.7", "port": 4000})");
    change("PUT", "syslog", R"({"ipAddress": "logs.example.org", "enabled": true, "logLevel": 35, "port": 601})");
    change("PUT", "sntp", R"({"servers": ["time.example.org", "192.0.2.123"]})");
    startAgent();

    EXPECT_EQ("INTEGER: 1", answeredValue(".14.1.1.0"));
    EXPECT_EQ("INTEGER: 2", answeredValue(".14.1.2.0"));
    EXPECT_EQ("INTEGER: 3", answeredValue(".14.1.3.0"));
    EXPECT_EQ("Gauge32: 4000", answeredValue(".14.1.4.0"));

    // The syslog destination is one row: alias, enabled, host, port, INFO.
    const std::string syslog = answeredWalk(".15.1.1", [&](const std::string& rows) {
        return rows.find(ROUTER_MIB + ".15.1.1.1.2.1 = ") != std::string::npos;
    });
    EXPECT_NE(std::string::npos, syslog.find(ROUTER_MIB + ".15.1.1.1.2.1 = STRING: \"remote\"")) << syslog;
    EXPECT_NE(std::string::npos, syslog.find(ROUTER_MIB + ".15.1.1.1.3.1 = INTEGER: 1")) << syslog;
    EXPECT_NE(std::string::npos, syslog.find(ROUTER_MIB + ".15.1.1.1.4.1 = INTEGER: 16")) << syslog;
    EXPECT_NE(std::string::npos, syslog.find(ROUTER_MIB + ".15.1.1.1.5.1 = STRING: \"logs.example.org\"")) << syslog;
    EXPECT_NE(std::string::npos, syslog.find(ROUTER_MIB + ".15.1.1.1.6.1 = Gauge32: 601")) << syslog;
    EXPECT_NE(std::string::npos, syslog.find(ROUTER_MIB + ".15.1.1.1.7.1 = INTEGER: 6")) << syslog;
    EXPECT_EQ(std::string::npos, syslog.find(".15.1.1.1.2.2 ")) << syslog;

    // The time servers sit at .3 of their group, in list order.
    const std::string servers = answeredWalk(".19.1.3", [&](const std::string& rows) {
        return rows.find(ROUTER_MIB + ".19.1.3.1.2.1 = ") != std::string::npos;
    });
    EXPECT_NE(std::string::npos, servers.find(ROUTER_MIB + ".19.1.3.1.2.1 = INTEGER: 16")) << servers;
    EXPECT_NE(std::string::npos, servers.find(ROUTER_MIB + ".19.1.3.1.3.1 = STRING: \"time.example.org\"")) << servers;
    EXPECT_NE(std::string::npos, servers.find(ROUTER_MIB + ".19.1.3.1.2.2 = INTEGER: 1")) << servers;
}

}  // namespace SnmpAgentCases
}  // namespace
