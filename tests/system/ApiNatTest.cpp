// NAT rules as an administrator edits them through lighttpd and the real
// apiserver: the version gate (also for a PUT asking for the defaults), the
// GUID the server derives from name and target and refuses twice, the
// target-specific messages, and removal by GUID.
#include <json/json.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LoggedInApi.h"
#include "TestJson.h"
#include "TestRoot.h"

namespace {
namespace ApiNatCases {

using namespace NRV::Testing;

using TestJson::compact;

// body is a std::string so rule()'s output can be used directly.
struct Step {
    const char* method;
    const char* path;
    std::string body;
    int code;
    // Compared exactly, so a success must come back with no error text at all.
    std::string error;  // empty for a success
};

class ApiNat : public LoggedInApi {
protected:
    void run(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            // Labels every failure with the request that caused it.
            SCOPED_TRACE(std::string(step.method) + " " + step.path + " " + step.body);
            const ApiReply answer = send(step.method, step.path, step.body);
            EXPECT_EQ(step.code, answer.envelope["code"].asInt()) << compact(answer.envelope);
            // A missing error field reads as "", which is what a success step expects.
            EXPECT_EQ(step.error, answer.envelope["error"].asString());
        }
    }

    Json::Value stored() { return send("GET", "nat").envelope["result"]; }
};

// Builds a version-2 rule body. extra is pasted in as JSON members after srcInterface, so it must
// be valid member text without a leading comma.
std::string rule(const std::string& name, const std::string& target, const std::string& extra) {
    return R"({"__v": 2, "name": ")" + name + R"(", "target": ")" + target +
           R"(", "enabled": true, "protocol": "TCP", "srcInterface": "WAN")" + (extra.empty() ? "" : ", " + extra) +
           "}";
}

// A missing __v, or __v given as the string "2", counts as not defined. __v 1 is not supported,
// and a PUT asking for defaults is gated the same way. The stored GUID is name, dash, target,
// whatever GUID the body sent.
TEST_F(ApiNat, RulesPassTheVersionGateAndGetTheirDerivedGuid) {
    run({
        {"POST", "nat", R"({"name": "web", "target": "DNAT", "toPort": "80"})", 400, "Rule version is not defined."},
        {"POST", "nat", R"({"__v": "2", "name": "web", "target": "DNAT", "toPort": "80"})", 400,
         "Rule version is not defined."},
        {"POST", "nat", R"({"__v": 1, "name": "web", "type": "DNAT"})", 400, "Rule version [1] is not supported."},
        {"PUT", "nat", R"({"default": true})", 400, "Rule version is not defined."},
        {"POST", "nat",
         rule("web", "DNAT", R"("guid": "whatever", "chain": "PREROUTING", "dstPort": "8080", "toAddr": "192.168.2.10")"),
         200, ""},
        // The derived GUID is taken, whatever GUID the second request sends.
        {"POST", "nat", rule("web", "DNAT", R"("guid": "other", "toPort": "81")"), 405,
         "Can not add model [nat] because it already exists with GUID [guid] == [web-DNAT]"},
        {"PUT", "nat/web-DNAT", R"({"__v": 2, "toPort": "8081"})", 200, ""},
    });
    // One rule, holding the toPort from the PUT made by GUID.
    const Json::Value nat = stored();
    ASSERT_EQ(1u, nat.size()) << compact(nat);
    EXPECT_EQ("web-DNAT", nat[0]["guid"].asString());
    EXPECT_EQ("8081", nat[0]["toPort"].asString());
    run({{"DELETE", "nat/web-DNAT", "", 200, ""}});
    EXPECT_EQ(0u, stored().size());
}

// Nine POSTs in all. Only masq, only-port, the DNAT loop and the mac rule with ANY succeed, which
// gives the four stored rules.
TEST_F(ApiNat, TargetRules) {
    run({
        {"POST", "nat", rule("masq", "MASQUERADE", R"("chain": "POSTROUTING")"), 200, ""},
        {"POST", "nat", rule("masq2", "MASQUERADE", R"("toAddr": "ANY")"), 400,
         "target [MASQUERADE] does not accept [toAddr] as it SNATs using the destination interface IP address"},
        {"POST", "nat", rule("only-port", "DNAT", R"("toPort": "80")"), 200, ""},
        {"POST", "nat", rule("bare", "SNAT", ""), 400, "DNAT and SNAT rules must contain [toAddr] and/or [toPort]"},
        {"POST", "nat", rule("loop", "SNAT", R"("toAddr": "10.0.0.1", "enableNatLoopback": false)"), 400,
         "[enableNatLoopback] only applies to DNAT rules"},
        {"POST", "nat", rule("loop", "DNAT", R"("toAddr": "10.0.0.1", "enableNatLoopback": true)"), 200, ""},
        {"POST", "nat", rule("mac", "SNAT", R"("chain": "POSTROUTING", "toAddr": "10.0.0.1", "srcMac": "AB:CD:EF:FE:DC:BA")"),
         400, "Mac address filtering can not be used in POSTROUTING chain"},
        {"POST", "nat", rule("mac", "SNAT", R"("chain": "POSTROUTING", "toAddr": "10.0.0.1", "srcMac": "ANY")"), 200,
         ""},
        {"POST", "nat", rule("log", "LOG", ""), 400, "[target] is not a valid. Options: [DNAT, SNAT, MASQUERADE]"},
    });
    // The four successful POSTs above.
    EXPECT_EQ(4u, stored().size());
}

// With the servers stopped, old-format rules go straight into the stored database and the default
// layer's version is changed. Starting again must rewrite them. The camera rule becomes version 2
// with chain PREROUTING, its WAN port range 8000 to 8010 becomes dstPort "8000:8010", and its LAN
// port 554 becomes toPort. The rule lacking those fields is gone. The EGRESS filter becomes a WAN
// dstInterface with its action as the target.
TEST_F(ApiNat, OlderRulesAreRewrittenWhenANewDefaultLayerArrives) {
    rig.stop();
    const char* const current = "/var/config/db.json";
    Json::Value database = parseJsonBody(readBoardFile(current));
    database["nat"] = parseJsonBody(R"([
        {"guid": "cam-DNAT", "name": "cam", "description": "camera", "enabled": true, "direction": "INGRESS",
         "protocol": "TCP", "type": "DNAT", "lanIp": "192.168.2.20", "lanPortStart": "554", "lanPortEnd": "554",
         "wanIp": "ANY", "wanPortStart": "8000", "wanPortEnd": "8010"},
        {"guid": "bad-DNAT", "name": "bad", "type": "DNAT"}])");
    database["filters"] = parseJsonBody(R"([
        {"name": "old", "description": "", "enabled": true, "direction": "EGRESS", "action": "DROP",
         "srcIp": "ANY", "dstIp": "ANY", "protocol": "UDP", "srcPortStart": "ANY", "srcPortEnd": "ANY",
         "dstPortStart": "53", "dstPortEnd": "53"}])");
    // Written back with mode 0600.
    writeBoardFile(current, database.toStyledString(), 0600);
    Json::Value defaults = parseJsonBody(readBoardFile("/etc/db_default.json"));
    // Appending "-next" makes the default layer's version differ from the one stored with the
    // database.
    defaults["databaseInfo"]["version"] = defaults["databaseInfo"]["version"].asString() + "-next";
    writeBoardFile("/etc/db_default.json", defaults.toStyledString());
    // The rewrite must already be on disk when start returns, since the file is read right after.
    ASSERT_TRUE(rig.start());

    const Json::Value migrated = parseJsonBody(readBoardFile(current));
    ASSERT_EQ(1u, migrated["nat"].size()) << compact(migrated["nat"]);
    const Json::Value& nat = migrated["nat"][0];
    EXPECT_EQ(2, nat["__v"].asInt());
    EXPECT_EQ("cam-DNAT", nat["guid"].asString());
    EXPECT_EQ("PREROUTING", nat["chain"].asString());
    EXPECT_EQ("8000:8010", nat["dstPort"].asString());
    EXPECT_EQ("554", nat["toPort"].asString());
    ASSERT_EQ(1u, migrated["filters"].size()) << compact(migrated["filters"]);
    const Json::Value& filter = migrated["filters"][0];
    EXPECT_EQ(2, filter["__v"].asInt());
    EXPECT_EQ("WAN", filter["dstInterface"].asString());
    EXPECT_EQ("53", filter["dstPort"].asString());
    EXPECT_EQ("DROP", filter["target"].asString());
}

}  // namespace ApiNatCases
}  // namespace
