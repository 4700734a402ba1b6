// Packet-filter rules: the version 2 checks on their edge cases, the version
// 1 checks that migration relies on, the rewrite of version 1 rules and the
// migration that keeps, rewrites or drops each rule of a layer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../core/tests/JsonFixture.h"
#include "LogCapture.h"
#include "controllers/network/Filter.h"
#include "controllers/network/FiltersController.h"

using NRV::Testing::compactJson;
using NRV::Testing::LogCapture;
using NRV::Testing::parseJson;

namespace {

// A valid version 2 rule with `changes` merged in (a null member removes the key).
Json::Value ruleV2(const std::string& changes) {
    // Every key that ties to another is set (address with mask, port with protocol), so removing
    // one key trips exactly the check that links them.
    Json::Value rule = parseJson(R"({"__v":2,"name":"ssh","enabled":true,"chain":"INPUT","target":"ACCEPT",
        "srcInterface":"WAN","srcAddr":"10.0.0.0","srcMask":"8","dstPort":"22","protocol":"TCP"})");
    const Json::Value patch = parseJson(changes);
    // A null member removes the key and any other value replaces it, so a case can take a key out
    // or change its type.
    for (const std::string& key : patch.getMemberNames()) {
        if (patch[key].isNull()) rule.removeMember(key);
        else rule[key] = patch[key];
    }
    return rule;
}

Json::Value ruleV1() {
    // The version 1 layout: no __v, direction and action in place of chain and target, separate
    // port starts and ends, and dstMask as a number.
    return parseJson(R"({"name":"old","description":"web","enabled":true,"direction":"EGRESS","action":"DROP",
        "srcIp":"ANY","srcMask":"","dstIp":"192.168.2.1","dstMask":24,"protocol":"TCP",
        "srcPortStart":"80","srcPortEnd":"80","dstPortStart":"1000","dstPortEnd":"2000"})");
}

TEST(FilterRules, Version2ChecksStopAtTheFirstRefusal) {
    struct Case {
        const char* changes;
        const char* error;  // empty: accepted
    };
    // Each refused rule records only the message of the first failing check. srcMac ANY passes in
    // OUTPUT, protocol is case-sensitive here, and an unknown key such as srcNetwork is accepted.
    const std::vector<Case> cases = {
        {"{}", ""},
        {R"({"chain":"OUTPUT","srcMac":"AB:CD:EF:FE:DC:BA"})",
         " MAC address filtering cannot be used in the  OUTPUT chain."},
        {R"({"chain":"OUTPUT","srcMac":"ANY"})", ""},
        {R"({"chain":"INPUT","srcMac":"AB:CD:EF"})",
         "[srcMac] is not a valid MAC address (Ex: AB:CD:EF:FE:DC:BA). This field can be empty or set to 'ANY'"},
        {R"({"protocol":null})", "[protocol] must be set to TCP or UDP or both when specifying ports"},
        {R"({"target":"REJECT"})", ""},
        {R"({"target":"QUEUE"})", "[target] is invalid. Options: [ACCEPT, DROP, LOG, REJECT]"},
        {R"({"chain":"PREROUTING"})", "[chain] must be equal to either INPUT, OUTPUT, or FORWARD"},
        {R"({"chain":null})", "[chain] property is not set"},
        {R"({"enabled":"yes"})", "[enabled] must be a boolean"},
        {R"({"name":null})", "[name] property is not set"},
        {R"({"srcAddr":null})", "[srcMask] requires [srcAddr] be set"},
        {R"({"dstInterface":"OPENVPN"})", "[dstSpecInterface] is required with this [dstInterface] value"},
        {R"({"protocol":"tcp"})", "[protocol] is not a valid. Options: [TCP, UDP, TCP/UDP, ANY]"},
        {R"({"srcNetwork":{"any":"thing"}})", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.changes);
        NRV::GWX::Filter filter(ruleV2(c.changes));
        // isValid is true exactly when getError is empty.
        EXPECT_EQ(std::string(c.error).empty(), filter.isValid());
        EXPECT_EQ(c.error, filter.getError());
    }
}

TEST(FilterRules, Version1RulesAreCheckedByTheirOwnLayout) {
    // A rule without __v is checked by the version 1 checks.
    NRV::GWX::Filter valid(ruleV1());
    EXPECT_TRUE(valid.isValid()) << valid.getError();

    Json::Value noDescription = ruleV1();
    noDescription.removeMember("description");
    NRV::GWX::Filter refused(noDescription);
    EXPECT_FALSE(refused.isValid());
    // The version 1 checks want description, which the version 2 rule above can leave out and
    // still pass.
    EXPECT_EQ("[description] property is not set", refused.getError());
}

TEST(FilterRules, Version1RewriteFollowsTheOldDirectionAndPorts) {
    struct Case {
        const char* name;
        const char* changes;
        const char* expected;
    };
    // EGRESS gives dstInterface WAN and srcInterface ANY, INGRESS the reverse; both go to FORWARD.
    // Equal text ends merge ("80"), a text and a number do not ("80:80"), and 1000 to 2000 becomes
    // "1000:2000". The number mask becomes "24", a missing description becomes "", and srcMac is
    // ANY unless given.
    const std::vector<Case> cases = {
        {"egress", "{}",
         R"({"__v":2,"chain":"FORWARD","description":"web","dstAddr":"192.168.2.1","dstInterface":"WAN",
            "dstMask":"24","dstPort":"1000:2000","dstSpecInterface":"","enabled":true,"name":"old","protocol":"TCP",
            "srcAddr":"ANY","srcInterface":"ANY","srcMac":"ANY","srcMask":"","srcPort":"80","srcSpecInterface":"",
            "target":"DROP"})"},
        {"ingress, a text and a number as ends, a MAC kept",
         R"({"direction":"INGRESS","srcPortEnd":80,"srcMac":"AB:CD:EF:FE:DC:BA","description":null})",
         R"({"__v":2,"chain":"FORWARD","description":"","dstAddr":"192.168.2.1","dstInterface":"ANY",
            "dstMask":"24","dstPort":"1000:2000","dstSpecInterface":"","enabled":true,"name":"old","protocol":"TCP",
            "srcAddr":"ANY","srcInterface":"WAN","srcMac":"AB:CD:EF:FE:DC:BA","srcMask":"","srcPort":"80:80",
            "srcSpecInterface":"","target":"DROP"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Json::Value rule = ruleV1();
        const Json::Value patch = parseJson(c.changes);
        for (const std::string& key : patch.getMemberNames()) {
            if (patch[key].isNull()) rule.removeMember(key);
            else rule[key] = patch[key];
        }
        // Both sides go through compactJson, so equal values give equal text.
        EXPECT_EQ(compactJson(parseJson(c.expected)), compactJson(NRV::GWX::rewriteFilterRuleV1(rule)));
    }
}

TEST(FilterRules, MigrationKeepsRewritesAndDrops) {
    Json::Value anyTo80 = ruleV1();
    anyTo80["name"] = "anyTo80";
    // A start of ANY with end 80 rewrites to srcPort "ANY:80".
    anyTo80["srcPortStart"] = "ANY";
    Json::Value badV1 = ruleV1();
    badV1["name"] = "bad";
    // The lower-case action fails the version 1 action check, so this rule is dropped.
    badV1["action"] = "drop";
    Json::Value version3 = ruleV2("{}");
    version3["name"] = "future";
    // A rule marked version 3 is neither kept nor rewritten.
    version3["__v"] = 3;

    Json::Value delta(Json::objectValue);
    delta["filters"].append(ruleV1());
    delta["filters"].append(badV1);
    delta["filters"].append(ruleV2("{}"));
    delta["filters"].append(version3);
    delta["filters"].append(anyTo80);
    // The stale rule is not in the result: the migrated delta replaces the destination's list.
    Json::Value destination = parseJson(R"({"filters":[{"name":"stale"}]})");

    LogCapture log;
    NRV::GWX::FiltersController controller;
    // doMigrate returns true although two of the five rules are dropped.
    ASSERT_TRUE(controller.doMigrate(destination, delta));

    const Json::Value& filters = destination["filters"];
    // Three rules remain, in delta order: the rewritten version 1 rule, the version 2 rule
    // unchanged, and anyTo80.
    ASSERT_EQ(3u, filters.size()) << compactJson(filters);
    EXPECT_EQ(compactJson(NRV::GWX::rewriteFilterRuleV1(ruleV1())), compactJson(filters[0]));
    EXPECT_EQ(compactJson(ruleV2("{}")), compactJson(filters[1]));
    // Kept as rewritten although the current checks refuse ANY:80; the log says so.
    EXPECT_EQ("ANY:80", filters[2]["srcPort"].asString());
    // The refused rule is named by its index in the delta, [filters][1].
    EXPECT_TRUE(log.contains("[FILTERCONTROLLER][MIGRATION] model [filter] migration failed in array collection "
                             "[filters][1]"));
    EXPECT_TRUE(log.contains("[FILTERCONTROLLER][MIGRATION] [[action] is invalid. Options: [ACCEPT, DROP, LOG, "
                             "REJECT]] [400] DUMP: *"));
    EXPECT_TRUE(log.contains("rule [anyTo80] rewritten to version 2 does not pass its checks: [srcPort] contains an "
                             "invalid starting port range setting [ANY]"));
}

TEST(FilterRules, MigrationRefusesADeltaThatIsNoArrayAndSkipsAMissingOne) {
    NRV::GWX::FiltersController controller;
    Json::Value destination = parseJson(R"({"filters":[{"name":"kept"}]})");
    // A delta without filters succeeds and leaves the destination alone.
    EXPECT_TRUE(controller.doMigrate(destination, parseJson(R"({"nat":[]})")));
    EXPECT_EQ(1u, destination["filters"].size());
    // A filters member that is no array fails the migration and leaves the destination unchanged.
    EXPECT_FALSE(controller.doMigrate(destination, parseJson(R"({"filters":{}})")));
    EXPECT_EQ(1u, destination["filters"].size());
}

}  // namespace
