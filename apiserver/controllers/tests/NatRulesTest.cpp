// NAT rules: the version 2 checks (some messages follow a GUID note, some
// replace it), the version 1 checks with the HTTPS port conflict read from
// the stored remote-access settings, the GUID the model derives, the rewrite
// of version 1 rules and the migration of a layer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../core/tests/JsonFixture.h"
#include "LogCapture.h"
#include "TestRoot.h"
#include "controllers/network/Nat.h"
#include "controllers/network/NatController.h"
#include "core/ConfigurationDatabase.h"

using NRV::Testing::compactJson;
using NRV::Testing::LogCapture;
using NRV::Testing::parseJson;

namespace {

// Shallow merge of a JSON patch into a copy of the rule: a null value removes that top-level key
// and any other value replaces it. For example, {"toAddr":null} drops toAddr and leaves every
// other field as it was.
Json::Value patched(Json::Value rule, const std::string& changes) {
    const Json::Value patch = parseJson(changes);
    for (const std::string& key : patch.getMemberNames()) {
        if (patch[key].isNull()) rule.removeMember(key);
        else rule[key] = patch[key];
    }
    return rule;
}

// The base version 2 rule is a valid DNAT whose guid already equals name-target ("web-DNAT"), so
// the "{}" case passes with no message.
Json::Value ruleV2(const std::string& changes) {
    return patched(parseJson(R"({"__v":2,"guid":"web-DNAT","name":"web","enabled":true,"target":"DNAT",
        "chain":"PREROUTING","protocol":"TCP","srcInterface":"WAN","dstPort":"8080","toAddr":"192.168.2.10",
        "toPort":"80"})"),
                   changes);
}

Json::Value ruleV1(const std::string& changes) {
    return patched(parseJson(R"({"guid":"cam-DNAT","name":"cam","description":"camera","enabled":true,
        "direction":"INGRESS","protocol":"TCP","type":"DNAT","lanIp":"192.168.2.20","lanPortStart":"554",
        "lanPortEnd":"554","wanIp":"ANY","wanPortStart":"8000","wanPortEnd":"8010"})"),
                   changes);
}

// Writes a stored configuration with HTTPS on port 443, the given WAN flag and an empty NAT list,
// then reloads the database singleton. Because this helper returns void, a failed ASSERT_TRUE here
// returns from the helper only and the calling test goes on.
void storeRemoteAccess(bool httpsWan) {
    Json::Value root(Json::objectValue);
    root["remoteAccess"]["https"]["port"] = 443;
    root["remoteAccess"]["https"]["wan"] = httpsWan;
    root["nat"] = Json::Value(Json::arrayValue);
    NRV::Testing::writeBoardFile("/var/config/db.json", compactJson(root), 0600);
    ASSERT_TRUE(NRV::GWX::Database::instance().reload());
}

TEST(NatRules, Version2Checks) {
    // The note pairs the sent guid "x" with the one derived from name and target.
    const std::string guidNote = "GUID is not set correctly: [x] != [web-DNAT]";
    struct Case {
        const char* changes;
        bool valid;
        std::string error;
    };
    // The MASQUERADE cases show that toAddr must be absent rather than "ANY". SNAT also needs
    // toAddr or toPort. srcMac "ANY" is allowed in POSTROUTING, but a real MAC is not.
    // enableNatLoopback is rejected on SNAT even when false. The last three cases show the guid
    // note being kept before an appended message and dropped when a message replaces it.
    const std::vector<Case> cases = {
        {"{}", true, ""},
        {R"({"target":"MASQUERADE","guid":"web-MASQUERADE","chain":"POSTROUTING","toAddr":null,"toPort":null})",
         true, ""},
        {R"({"target":"MASQUERADE","guid":"web-MASQUERADE","toAddr":"ANY","toPort":null})", false,
         "target [MASQUERADE] does not accept [toAddr] as it SNATs using the destination interface IP address"},
        {R"({"toAddr":null})", true, ""},
        {R"({"target":"SNAT","guid":"web-SNAT","toAddr":null,"toPort":null})", false,
         "DNAT and SNAT rules must contain [toAddr] and/or [toPort]"},
        {R"({"chain":"POSTROUTING","srcMac":"ANY"})", true, ""},
        {R"({"chain":"POSTROUTING","srcMac":"AB:CD:EF:FE:DC:BA"})", false,
         "Mac address filtering can not be used in POSTROUTING chain"},
        {R"({"target":"SNAT","guid":"web-SNAT","enableNatLoopback":false})", false,
         "[enableNatLoopback] only applies to DNAT rules"},
        {R"({"enableNatLoopback":true})", true, ""},
        {R"({"target":"ACCEPT"})", false, "[target] is not a valid. Options: [DNAT, SNAT, MASQUERADE]"},
        {R"({"toPort":[80]})", false, "[toPort] does not support arrays at this time"},
        // A wrong GUID is a note: the rule passes, and a later appending
        // message follows it while a replacing one takes its place.
        {R"({"guid":"x"})", true, guidNote},
        {R"({"guid":"x","srcAddr":"10.0.0.300"})", false,
         guidNote + "[srcAddr] is not a valid ip address. This field can be set to 'ANY'"},
        {R"({"guid":"x","toAddr":null,"toPort":null})", false,
         "DNAT and SNAT rules must contain [toAddr] and/or [toPort]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.changes);
        // A new Nat is built from each patched rule, so no error text carries over between cases.
        NRV::GWX::Nat nat(ruleV2(c.changes));
        EXPECT_EQ(c.valid, nat.isValid());
        EXPECT_EQ(c.error, nat.getError());
    }
}

// The stored HTTPS port is 443: only the range 400 to 500 contains it, and that range fails only
// while HTTPS is open on the WAN and only for a DNAT rule, since the SNAT case passes.
TEST(NatRules, Version1DnatMeetsTheHttpsPortOnlyWhileHttpsIsOpenOnTheWan) {
    struct Case {
        const char* ports;
        bool httpsWan;
        bool valid;
    };
    const std::vector<Case> cases = {
        {R"({"wanPortStart":"80","wanPortEnd":"90"})", true, true},
        {R"({"wanPortStart":"400","wanPortEnd":"500"})", true, false},
        {R"({"wanPortStart":"ANY","wanPortEnd":"ANY"})", true, true},
        {R"({"wanPortStart":"400","wanPortEnd":"500"})", false, true},
        {R"({"wanPortStart":"400","wanPortEnd":"500","type":"SNAT","guid":"cam-SNAT"})", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.ports) + (c.httpsWan ? " https on the wan" : " https closed"));
        // The remote-access settings are stored before the rule is built and checked, because the
        // conflict depends on them.
        storeRemoteAccess(c.httpsWan);
        NRV::GWX::Nat nat(ruleV1(c.ports));
        // The error text is streamed on failure so an unexpected result shows which message was
        // produced.
        EXPECT_EQ(c.valid, nat.isValid()) << nat.getError();
        if (!c.valid) {
            EXPECT_EQ("Port(s) conflicts with HTTPS WAN port", nat.getError());
        }
    }
}

TEST(NatRules, TheGuidIsDerivedFromNameAndTarget) {
    std::string guid;
    // The derived value ignores the sent guid: name "web" and target "DNAT" give "web-DNAT", and
    // for a version 1 rule the type is used, giving "cam-DNAT".
    EXPECT_TRUE(NRV::GWX::Nat::derivedGuid(ruleV2(R"({"guid":"sent"})"), guid));
    EXPECT_EQ("web-DNAT", guid);
    EXPECT_TRUE(NRV::GWX::Nat::derivedGuid(ruleV1("{}"), guid));
    EXPECT_EQ("cam-DNAT", guid);
    // A target that is the number 7 makes derivation fail; the output string is not checked after
    // that.
    EXPECT_FALSE(NRV::GWX::Nat::derivedGuid(ruleV2(R"({"target":7})"), guid));

    // Adding sets the data and merges it: the sent GUID does not survive.
    NRV::GWX::Nat nat(ruleV2(R"({"guid":"sent"})"));
    // setData merges the new data, and the stored guid is replaced by the derived one.
    ASSERT_TRUE(nat.setData(ruleV2(R"({"guid":"sent"})")));
    EXPECT_EQ("web-DNAT", nat["guid"].asString());
}

TEST(NatRules, Version1RewriteByType) {
    // A version 1 DNAT becomes a PREROUTING rule. The WAN range 8000 and 8010 is joined as
    // "8000:8010" into dstPort, lanIp becomes toAddr, and the equal LAN start and end collapse to
    // toPort "554". Both sides go through compactJson, so only keys and values are compared.
    EXPECT_EQ(compactJson(parseJson(R"({"__v":2,"chain":"PREROUTING","description":"camera","dstAddr":"ANY",
        "dstInterface":"ANY","dstMask":"","dstPort":"8000:8010","dstSpecInterface":"","enabled":true,"guid":"cam-DNAT",
        "name":"cam","protocol":"TCP","srcAddr":"ANY","srcInterface":"WAN","srcMac":"ANY","srcMask":"","srcPort":"ANY",
        "srcSpecInterface":"","target":"DNAT","toAddr":"192.168.2.20","toPort":"554"})")),
              compactJson(NRV::GWX::rewriteNatRuleV1(ruleV1("{}"))));
    // A version 1 SNAT becomes a POSTROUTING rule. wanIp and wanMask become srcAddr and srcMask,
    // the WAN range goes to srcPort, dstPort becomes "ANY", and enableNatLoopback is carried over
    // as given.
    EXPECT_EQ(compactJson(parseJson(R"({"__v":2,"chain":"POSTROUTING","description":"camera","dstAddr":"ANY",
        "dstInterface":"ANY","dstMask":"","dstPort":"ANY","dstSpecInterface":"","enableNatLoopback":false,
        "enabled":true,"guid":"cam-SNAT","name":"cam","protocol":"TCP","srcAddr":"10.1.1.1","srcInterface":"WAN",
        "srcMac":"ANY","srcMask":"16","srcPort":"8000:8010","srcSpecInterface":"","target":"SNAT",
        "toAddr":"192.168.2.20","toPort":"554"})")),
              compactJson(NRV::GWX::rewriteNatRuleV1(ruleV1(
                  R"({"type":"SNAT","guid":"cam-SNAT","wanIp":"10.1.1.1","wanMask":"16","enableNatLoopback":false})"))));
}

TEST(NatRules, MigrationConvertsKeepsAndDrops) {
    // Remote-access settings are stored first so the version 1 rule can be checked during
    // migration.
    storeRemoteAccess(false);
    Json::Value delta(Json::objectValue);
    // Three rules: a version 1 rule that is expected to be rewritten, a version 2 rule with the
    // target LOG that is expected to be dropped, and a valid version 2 rule expected to be kept
    // unchanged.
    delta["nat"].append(ruleV1("{}"));
    delta["nat"].append(ruleV2(R"({"target":"LOG"})"));
    delta["nat"].append(ruleV2("{}"));
    Json::Value destination = parseJson(R"({"nat":[]})");

    LogCapture log;
    NRV::GWX::NatController controller;
    ASSERT_TRUE(controller.doMigrate(destination, delta));
    ASSERT_EQ(2u, destination["nat"].size());
    EXPECT_EQ(compactJson(NRV::GWX::rewriteNatRuleV1(ruleV1("{}"))), compactJson(destination["nat"][0]));
    EXPECT_EQ(compactJson(ruleV2("{}")), compactJson(destination["nat"][1]));
    // The dropped rule is reported by its position in the delta, [nat][1], even though only two
    // rules remain.
    EXPECT_TRUE(log.contains("[NATCONTROLLER][MIGRATION] model [nat] migration failed in array collection [nat][1]"));

    // An empty list still succeeds and empties the destination, while a string in place of the
    // list makes doMigrate return false.
    EXPECT_TRUE(controller.doMigrate(destination, parseJson(R"({"nat":[]})")));
    EXPECT_EQ(0u, destination["nat"].size());
    EXPECT_FALSE(controller.doMigrate(destination, parseJson(R"({"nat":"x"})")));
}

}  // namespace
