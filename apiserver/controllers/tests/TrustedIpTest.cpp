// Trusted source addresses: the settings and rule checks with their edge
// cases, and the mask test that accepts 0-32 and contiguous dotted masks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../core/tests/JsonFixture.h"
#include "controllers/network/TrustedIp.h"

using NRV::Testing::parseJson;

namespace {

// Builds valid whitelist settings with one subnet rule and patches that rule from changes. Each
// key replaces the rule's member, and a JSON null removes it, so a case can test a missing member.
Json::Value settingsWithRule(const std::string& changes) {
    Json::Value settings = parseJson(R"({"enabled":true,"mode":"whitelist","rules":[{"name":"office",
        "ipMode":"subnet","subnetSrcAddr":"192.168.1.0","subnetSrcMask":"24","rangeSrcAddrStart":"",
        "rangeSrcAddrEnd":"","protocol":"TCP","dstPort":"22,443"}]})");
    const Json::Value patch = parseJson(changes);
    Json::Value& rule = settings["rules"][0];
    for (const std::string& key : patch.getMemberNames()) {
        if (patch[key].isNull()) rule.removeMember(key);
        else rule[key] = patch[key];
    }
    return settings;
}

// Switches the rule to range mode and empties the subnet fields, as range mode needs. Cases splice
// this inside their braces and then add the range addresses.
const std::string RANGE = R"("ipMode":"range","subnetSrcAddr":"","subnetSrcMask":"")";

TEST(TrustedIp, RuleChecks) {
    // Rule errors carry the rule's index and "check failed" in front of the specific message.
    const std::string failed = "[rules][0] - check failed. ";
    struct Case {
        std::string changes;
        std::string error;  // empty: accepted
    };
    const std::vector<Case> cases = {
        {"{}", ""},
        {R"({"subnetSrcMask":"33"})",
         failed + "[subnetSrcMask] is not a valid mask. Expecting 0-32 or IP notation (255.255.255.0)"},
        {R"({"subnetSrcMask":"255.0.255.0"})",
         failed + "[subnetSrcMask] is not a valid mask. Expecting 0-32 or IP notation (255.255.255.0)"},
        {R"({"subnetSrcMask":"0.0.0.0"})", ""},
        {R"({"subnetSrcAddr":"ANY"})", failed + "[subnetSrcMask] must be empty if IP address is not specified."},
        {R"({"subnetSrcAddr":"ANY","subnetSrcMask":""})", ""},
        {R"({"rangeSrcAddrEnd":"10.0.0.1"})", failed + "[rangeSrcAddrEnd] must be empty in subnet ip mode."},
        {"{" + RANGE + R"(,"rangeSrcAddrStart":"10.0.0.20","rangeSrcAddrEnd":"10.0.0.10"})",
         failed + "[rangeSrcAddrStart] cannot be greater than [rangeSrcAddrEnd]."},
        {"{" + RANGE + R"(,"rangeSrcAddrStart":"10.0.0.10","rangeSrcAddrEnd":"10.0.0.10"})", ""},
        // Compared as numbers, not octet by octet.
        {"{" + RANGE + R"(,"rangeSrcAddrStart":"10.0.0.200","rangeSrcAddrEnd":"10.0.1.1"})", ""},
        {"{" + RANGE + R"(,"subnetSrcAddr":"ANY","rangeSrcAddrStart":"10.0.0.1","rangeSrcAddrEnd":"10.0.0.9"})",
         ""},
        {"{" + RANGE + R"(,"subnetSrcAddr":"10.0.0.1","rangeSrcAddrStart":"10.0.0.1","rangeSrcAddrEnd":"10.0.0.9"})",
         failed + "[subnetSrcAddr] must be empty or 'ANY' in range ip mode."},
        {"{" + RANGE + R"(,"rangeSrcAddrStart":"10.0.0","rangeSrcAddrEnd":"10.0.0.9"})",
         failed + "[rangeSrcAddrStart] is not a valid ip address."},
        {R"({"rangeSrcAddrEnd":null})", failed + "[rangeSrcAddrEnd] property is not set"},
        {R"({"protocol":"ANY","dstPort":"22"})",
         failed + "[protocol] must be set to TCP or UDP or both when specifying ports"},
        {R"({"protocol":"ANY","dstPort":"ANY"})", ""},
        {R"({"ipMode":"cidr"})", failed + "[ipMode] is not valid. Options: [subnet, range]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.changes);
        NRV::GWX::TrustedIp trusted(settingsWithRule(c.changes));
        // An empty expected text means the settings are valid and getError returns nothing.
        EXPECT_EQ(c.error.empty(), trusted.isValid());
        EXPECT_EQ(c.error, trusted.getError());
    }
}

// Errors at the settings level carry no rule prefix. The mode is case sensitive, so WHITELIST is
// rejected.
TEST(TrustedIp, SettingsChecks) {
    struct Case {
        const char* settings;
        const char* error;
    };
    const std::vector<Case> cases = {
        {R"({"enabled":true,"mode":"blacklist","rules":[]})", ""},
        {R"({"enabled":true,"mode":"WHITELIST","rules":[]})", "[mode] is not valid. Options: [whitelist, blacklist]"},
        {R"({"enabled":true,"mode":"whitelist","rules":[7]})", "[rules][0] - must be an object."},
        {R"({"enabled":true,"mode":"whitelist","rules":{}})", "[rules] must be an array"},
        {R"({"enabled":"on","mode":"whitelist","rules":[]})", "[enabled] must be a boolean"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        NRV::GWX::TrustedIp trusted(parseJson(c.settings));
        EXPECT_EQ(std::string(c.error).empty(), trusted.isValid());
        EXPECT_EQ(c.error, trusted.getError());
    }
}

// Accepted masks are prefix lengths from 0 to 32 and dotted masks whose one bits run unbroken from
// the left, for example 255.128.0.0. Rejected are 33, -1, the empty string, three octets, and
// masks with gaps such as 255.0.255.0.
TEST(TrustedIp, MasksAndAddressNumbers) {
    for (const char* mask : {"0", "32", "0.0.0.0", "255.255.255.0", "255.255.255.255", "255.128.0.0"})
        EXPECT_TRUE(NRV::GWX::TrustedIp::isValidMask(mask)) << mask;
    for (const char* mask : {"33", "255.0.255.0", "0.255.255.255", "-1", "", "255.255.255"})
        EXPECT_FALSE(NRV::GWX::TrustedIp::isValidMask(mask)) << mask;
    uint32_t number = 0;
    ASSERT_TRUE(NRV::GWX::TrustedIp::addressToNumber("10.0.1.2", number));
    // The first octet is the most significant: 10<<24 | 0<<16 | 1<<8 | 2 gives 0x0A000102.
    EXPECT_EQ(0x0A000102u, number);
    // An address with only three octets is refused.
    EXPECT_FALSE(NRV::GWX::TrustedIp::addressToNumber("10.0.1", number));
}

}  // namespace
