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
#include "nrv/System.h"

using namespace NRV::Testing;

namespace {

using TestJson::compact;

const std::string ROUTER_MIB = ".1.3.6.1.4.1.59317.15";

class SnmpAgent : public LoggedInApi {
protected:
    void startAgent() {
        ASSERT_TRUE(agent.start("dlmod gwxsnmpext " + builtProgram("gwxsnmpext/gwxsnmpext.so")))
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
        std::vector<std::string> argv = {"-v2c", "-c", "public", "-On", "-t", "3", "-r", "0",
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

    SnmpdRig agent;
};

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
    EXPECT_EQ("INTEGER: 1", value(".16.1.1.0"));  // prerouting: the enabled DNAT rule
    EXPECT_EQ("INTEGER: 1", value(".16.1.2.0"));  // input
    EXPECT_EQ("INTEGER: 0", value(".16.1.3.0"));  // forward
    EXPECT_EQ("INTEGER: 2", value(".16.1.5.0"));  // postrouting: SNAT and MASQUERADE
}

TEST_F(SnmpAgent, ServiceSettings) {
    change("PUT", "ipPipes/SERIAL2IP",
           R"({"enabled": true, "mode": "CLIENT", "protocol": "SSL/TLS", "ip": "192.0.2.7", "port": 4000})");
    change("PUT", "syslog", R"({"ipAddress": "logs.example.org", "enabled": true, "logLevel": 35, "port": 601})");
    change("PUT", "sntp", R"({"servers": ["time.example.org", "192.0.2.123"]})");
    startAgent();

    EXPECT_EQ("INTEGER: 1", value(".14.1.1.0"));
    EXPECT_EQ("INTEGER: 2", value(".14.1.2.0"));
    EXPECT_EQ("INTEGER: 3", value(".14.1.3.0"));
    EXPECT_EQ("Gauge32: 4000", value(".14.1.4.0"));

    // The syslog destination is one row: alias, enabled, host, port, INFO.
    const std::string syslog = walk(".15.1.1");
    EXPECT_NE(std::string::npos, syslog.find(ROUTER_MIB + ".15.1.1.1.2.1 = STRING: \"remote\"")) << syslog;
    EXPECT_NE(std::string::npos, syslog.find(ROUTER_MIB + ".15.1.1.1.3.1 = INTEGER: 1")) << syslog;
    EXPECT_NE(std::string::npos, syslog.find(ROUTER_MIB + ".15.1.1.1.4.1 = INTEGER: 16")) << syslog;
    EXPECT_NE(std::string::npos, syslog.find(ROUTER_MIB + ".15.1.1.1.5.1 = STRING: \"logs.example.org\"")) << syslog;
    EXPECT_NE(std::string::npos, syslog.find(ROUTER_MIB + ".15.1.1.1.6.1 = Gauge32: 601")) << syslog;
    EXPECT_NE(std::string::npos, syslog.find(ROUTER_MIB + ".15.1.1.1.7.1 = INTEGER: 6")) << syslog;
    EXPECT_EQ(std::string::npos, syslog.find(".15.1.1.1.2.2 ")) << syslog;

    // The time servers sit at .3 of their group, in list order.
    const std::string servers = walk(".19.1.3");
    EXPECT_NE(std::string::npos, servers.find(ROUTER_MIB + ".19.1.3.1.2.1 = INTEGER: 16")) << servers;
    EXPECT_NE(std::string::npos, servers.find(ROUTER_MIB + ".19.1.3.1.3.1 = STRING: \"time.example.org\"")) << servers;
    EXPECT_NE(std::string::npos, servers.find(ROUTER_MIB + ".19.1.3.1.2.2 = INTEGER: 1")) << servers;
}

}  // namespace
