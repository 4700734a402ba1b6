// Packet-filter rules and trusted addresses as an administrator edits them
// through lighttpd and the real apiserver: the version gate of single rules
// and of whole-array replacements, a rule stored and listed, the rule-field
// messages, and the trusted-address checks as one table of requests.
#include <json/json.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LoggedInApi.h"
#include "TestJson.h"

namespace {
namespace ApiFiltersCases {

using namespace NRV::Testing;

using TestJson::compact;

// One request and what its envelope must hold. error stays empty for a success because asString of
// a missing member returns an empty string.
struct Step {
    const char* method;
    const char* path;
    std::string body;
    int code;
    std::string error;  // empty for a success
};

class ApiFilters : public LoggedInApi {
protected:
    // Sends the steps in order, so later steps see what earlier ones stored; SCOPED_TRACE labels
    // any failure with its request.
    void run(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.method) + " " + step.path + " " + step.body);
            const ApiReply answer = send(step.method, step.path, step.body);
            // The code is read from the envelope, not from the HTTP status.
            EXPECT_EQ(step.code, answer.envelope["code"].asInt()) << compact(answer.envelope);
            EXPECT_EQ(step.error, answer.envelope["error"].asString());
        }
    }

    Json::Value stored(const std::string& path) { return send("GET", path).envelope["result"]; }
};

// A version 2 rule named `name`, with the members of `changes` (a JSON
// object text) put over the ordinary ones.
std::string rule(const std::string& name, const std::string& changes = "{}") {
    // Base members of a valid version 2 rule. __v must be a number, because the version test shows
    // the string "2" is refused.
    Json::Value rule = TestJson::parseJson(R"({"__v": 2, "enabled": true, "chain": "INPUT", "target": "ACCEPT",
        "srcInterface": "WAN", "dstPort": "22", "protocol": "TCP"})");
    rule["name"] = name;
    const Json::Value patch = TestJson::parseJson(changes);
    // Each top-level member of the patch replaces or adds the member of the same name; there is no
    // deeper merge.
    for (const std::string& key : patch.getMemberNames()) rule[key] = patch[key];
    return compact(rule);
}

TEST_F(ApiFilters, SingleRulesMustCarryTheCurrentVersion) {
    // A missing version, a string version and version 1 are all refused, and a partial PUT of one
    // rule must carry __v as well.
    run({
        {"POST", "filters", R"({"name": "ssh", "enabled": true, "chain": "INPUT"})", 400,
         "Rule version is not defined."},
        {"POST", "filters", R"({"__v": "2", "name": "ssh", "enabled": true, "chain": "INPUT"})", 400,
         "Rule version is not defined."},
        {"POST", "filters", R"({"__v": 1, "name": "ssh", "enabled": true, "chain": "INPUT"})", 400,
         "Rule version [1] is not supported."},
        {"POST", "filters", rule("ssh"), 200, ""},
        {"PUT", "filters/ssh", R"({"target": "DROP"})", 400, "Rule version is not defined."},
        {"PUT", "filters/ssh", R"({"__v": 2, "target": "DROP"})", 200, ""},
    });
    // The update replaced target and kept the rule's other members, including its name.
    const Json::Value filters = stored("filters");
    ASSERT_EQ(1u, filters.size()) << compact(filters);
    EXPECT_EQ("ssh", filters[0]["name"].asString());
    EXPECT_EQ("DROP", filters[0]["target"].asString());
    EXPECT_EQ(2, filters[0]["__v"].asInt());
}

TEST_F(ApiFilters, RuleFieldsAreRefusedWithTheirMessages) {
    // The expected texts are matched byte for byte, including their stray spaces.
    run({
        {"POST", "filters", rule("mac", R"({"chain": "OUTPUT", "srcMac": "AB:CD:EF:FE:DC:BA"})"), 400,
         " MAC address filtering cannot be used in the  OUTPUT chain."},
        {"POST", "filters", rule("mac", R"({"chain": "OUTPUT", "srcMac": "ANY"})"), 200, ""},
        {"POST", "filters", rule("macIn", R"({"srcMac": "AB:CD:EF"})"), 400,
         "[srcMac] is not a valid MAC address (Ex: AB:CD:EF:FE:DC:BA). This field can be empty or set to 'ANY'"},
        {"POST", "filters", R"({"__v": 2, "name": "np", "enabled": true, "chain": "INPUT", "dstPort": "22"})", 400,
         "[protocol] must be set to TCP or UDP or both when specifying ports"},
        {"POST", "filters", rule("reject", R"({"target": "REJECT"})"), 200, ""},
        {"POST", "filters", rule("queue", R"({"target": "QUEUE"})"), 400,
         "[target] is invalid. Options: [ACCEPT, DROP, LOG, REJECT]"},
        {"POST", "filters", rule("vpn", R"({"srcInterface": "OPENVPN"})"), 400,
         "[srcSpecInterface] is required with this [srcInterface] value"},
        {"POST", "filters", rule("range", R"({"dstPort": "80,2000:1000"})"), 400,
         "[dstPort] contains an invalid port range order at csv index [1]"},
    });
    // Only the rule with srcMac ANY in the OUTPUT chain and the REJECT rule were stored.
    EXPECT_EQ(2u, stored("filters").size());
}

TEST_F(ApiFilters, AWholeArrayIsReplacedOnlyWhenEveryElementPasses) {
    run({{"POST", "filters", rule("first"), 200, ""}});
    // The message names the index of the failing element. Element 0 passed but was not stored
    // either.
    run({
        {"PUT", "filters", "[" + rule("a") + R"(, {"name": "b", "enabled": true, "chain": "INPUT"}])", 400,
         "An error occurred during array collection replacement of [filters] at index [1] : Rule version is not "
         "defined."},
    });
    const Json::Value unchanged = stored("filters");
    ASSERT_EQ(1u, unchanged.size());
    EXPECT_EQ("first", unchanged[0]["name"].asString());

    // A fully valid array replaces the list and keeps its order.
    run({{"PUT", "filters", "[" + rule("a") + ", " + rule("b") + "]", 200, ""}});
    const Json::Value replaced = stored("filters");
    ASSERT_EQ(2u, replaced.size());
    EXPECT_EQ("a", replaced[0]["name"].asString());
    EXPECT_EQ("b", replaced[1]["name"].asString());
}

TEST_F(ApiFilters, TrustedAddresses) {
    const std::string failed = "[rules][0] - check failed. ";
    // Builds trustedIp settings holding one whitelist rule for TCP port 22, plus the given
    // members.
    const auto settings = [](const std::string& ruleMembers) {
        return R"({"enabled": true, "mode": "whitelist", "rules": [{"name": "r", "protocol": "TCP", "dstPort": "22", )" +
               ruleMembers + "}]}";
    };
    // Each mode blanks the address fields that belong to the other mode.
    const std::string subnet = R"("ipMode": "subnet", "rangeSrcAddrStart": "", "rangeSrcAddrEnd": "", )";
    const std::string range = R"("ipMode": "range", "subnetSrcAddr": "", "subnetSrcMask": "", )";
    // Masks run from 0 to 32 and a mask needs an address. A range may be a single address but may
    // not be reversed. mode is case-sensitive, and each rule must be an object.
    run({
        {"GET", "trustedIp", "", 200, ""},
        {"PUT", "trustedIp", settings(subnet + R"("subnetSrcAddr": "192.168.1.0", "subnetSrcMask": "24")"), 200, ""},
        {"PUT", "trustedIp", settings(subnet + R"("subnetSrcAddr": "192.168.1.0", "subnetSrcMask": "33")"), 400,
         failed + "[subnetSrcMask] is not a valid mask. Expecting 0-32 or IP notation (255.255.255.0)"},
        {"PUT", "trustedIp", settings(subnet + R"("subnetSrcAddr": "ANY", "subnetSrcMask": "24")"), 400,
         failed + "[subnetSrcMask] must be empty if IP address is not specified."},
        {"PUT", "trustedIp",
         settings(range + R"("rangeSrcAddrStart": "10.0.0.20", "rangeSrcAddrEnd": "10.0.0.10")"), 400,
         failed + "[rangeSrcAddrStart] cannot be greater than [rangeSrcAddrEnd]."},
        {"PUT", "trustedIp",
         settings(range + R"("rangeSrcAddrStart": "10.0.0.10", "rangeSrcAddrEnd": "10.0.0.10")"), 200, ""},
        {"PUT", "trustedIp", R"({"mode": "WHITELIST"})", 400, "[mode] is not valid. Options: [whitelist, blacklist]"},
        {"PUT", "trustedIp", R"({"rules": [5]})", 400, "[rules][0] - must be an object."},
    });
    // The last accepted request was the single-address range, and the refused requests after it
    // left it stored.
    const Json::Value trusted = stored("trustedIp");
    EXPECT_EQ("range", trusted["rules"][0]["ipMode"].asString());
}

}  // namespace ApiFiltersCases
}  // namespace
