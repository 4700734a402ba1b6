/*
 * Tests the field validators in three forms. The first is a free check function that takes a node,
 * a member name, an error code and error text. The other two are a model's validate...In(node,
 * key) method and its validate...(key) method on its own data. A rule table maps each rule name to
 * its three forms, and a case table gives the expected message for each rule and node, empty when
 * the node passes. Each case runs all three forms and checks the outcome, the appended message,
 * code 400 on failure and that the data is unchanged. Separate tests cover the prefix length from
 * the mask check and validateAllSet.
 */
#include "core/FieldValidators.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "JsonFixture.h"
#include "TestModel.h"

namespace {
namespace FieldValidatorsCases {

using NRV::API::checkArray;
using NRV::API::checkBool;
using NRV::API::checkDomainName;
using NRV::API::checkDouble;
using NRV::API::checkInt;
using NRV::API::checkInterfaceName;
using NRV::API::checkIpAddress;
using NRV::API::checkIpv6Address;
using NRV::API::checkIpv6InterfaceAddress;
using NRV::API::checkIpOrDomain;
using NRV::API::checkMacAddress;
using NRV::API::checkMask;
using NRV::API::checkMaskZero;
using NRV::API::checkObject;
using NRV::API::checkPort;
using NRV::API::checkSet;
using NRV::API::checkString;
using NRV::API::checkUInt;
using NRV::API::Model;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;
using NRV::Testing::TestModel;

// One rule in its three forms: the checker, the model's node form and the
// model's own-data form.
struct Rule {
    // Free checker. Judging by the case loop, it writes the code and appends to the text only when
    // the check fails.
    std::function<bool(const Json::Value&, const std::string&, int32_t&, std::string&)> check;
    // Model method that checks a member of a node it is given.
    std::function<bool(Model&, const Json::Value&, const std::string&)> nodeForm;
    // Model method that checks a member of the model's own data.
    std::function<bool(Model&, const std::string&)> ownForm;
};

// Builds one table entry keyed by the rule's name. It pairs checkName with lambdas calling
// validateNameIn and validateName, so it fits only rules that take no extra argument.
#define PLAIN_RULE(Name)                                                                                  \
    {                                                                                                     \
        #Name, {                                                                                          \
            check##Name, [](Model& m, const Json::Value& n, const std::string& k) { return m.validate##Name##In(n, k); }, \
                [](Model& m, const std::string& k) { return m.validate##Name(k); }                        \
        }                                                                                                 \
    }

const std::map<std::string, Rule>& rules() {
    // Shared output slot for the Mask rule. The table test never reads it;
    // MaskGivesItsPrefixLength uses a local variable of its own.
    static uint32_t prefix = 0;
    // Built once on first call. String32 and Mask are written out by hand because they need a
    // length limit or a prefix output.
    static const std::map<std::string, Rule> table = {
        PLAIN_RULE(Set), PLAIN_RULE(Object), PLAIN_RULE(Array), PLAIN_RULE(Bool), PLAIN_RULE(Int),
        PLAIN_RULE(UInt), PLAIN_RULE(Double), PLAIN_RULE(MaskZero), PLAIN_RULE(IpAddress),
        PLAIN_RULE(Ipv6Address), PLAIN_RULE(Ipv6InterfaceAddress), PLAIN_RULE(DomainName),
        PLAIN_RULE(IpOrDomain), PLAIN_RULE(Port), PLAIN_RULE(MacAddress), PLAIN_RULE(InterfaceName),
        {"String32",
         {[](const Json::Value& n, const std::string& k, int32_t& c, std::string& e) { return checkString(n, k, 32, c, e); },
          [](Model& m, const Json::Value& n, const std::string& k) { return m.validateStringIn(n, k, 32); },
          [](Model& m, const std::string& k) { return m.validateString(k, 32); }}},
        {"Mask",
         {[](const Json::Value& n, const std::string& k, int32_t& c, std::string& e) { return checkMask(n, k, prefix, c, e); },
          [](Model& m, const Json::Value& n, const std::string& k) { return m.validateMaskIn(n, k, prefix); },
          [](Model& m, const std::string& k) { return m.validateMask(k, prefix); }}},
    };
    return table;
}

// {"m": value} for a JSON text of the value.
std::string member(const std::string& value) { return "{\"m\": " + value + "}"; }
// Wraps text in double quotes to make a JSON string literal. Nothing is escaped, so callers pass
// text without quotes or backslashes.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// "abcde." repeats until the name reaches 252 bytes (42 copies) and is then cut to 251. The
// 250-byte prefix passes DomainName and the full 251 bytes fail, so the length limit falls between
// them.
const std::string LONG_DOMAIN = [] {
    std::string name;
    while (name.size() < 251) name += "abcde.";  // 250 and 251 bytes both end inside a label
    return name.substr(0, 251);
}();

TEST(FieldValidators, RulesAndTheirMessages) {
    // Message used by several rules when the member is missing from an object node.
    const std::string notSet = "[m] property is not set";
    // String32 counts bytes, not characters: 16 two-byte "é" (32 bytes) pass, but 17 (34 bytes)
    // fail. Int accepts 5.0 and -2147483648 but not 2147483648, and UInt rejects 2147483648 as
    // well. Mask rejects 0 while MaskZero accepts it, and a missing member gives the mask message
    // rather than notSet. The address and domain rules accept an empty string, while Port,
    // MacAddress and InterfaceName reject it.
    const struct {
        // Key into rules(); an unknown name makes map::at throw, which fails the test.
        std::string rule;
        // JSON text of the whole node, often built by member() as {"m": value}. Messages are
        // compared exactly, including Mask's double space before "Expecting".
        std::string node;
        std::string message;  // empty when the member passes
    } cases[] = {
        {"Set", "null", "node is not an object, cannot check [m] property."},
        {"Set", "[1]", "node is not an object, cannot check [m] property."},
        {"Set", "{}", notSet},
        {"Set", member("null"), ""},
        {"Object", member("null"), "[m] must be an object"},
        {"Object", member("{}"), ""},
        {"Object", "{}", notSet},
        {"Array", member("{}"), "[m] must be an array"},
        {"Array", member("[]"), ""},
        {"Bool", "{}", notSet},
        {"Bool", "null", "node is not an object, cannot check [m] property."},
        {"Bool", member(quoted("true")), "[m] must be a boolean"},
        {"Bool", member("false"), ""},
        {"String32", member(quoted(std::string(32, 'x'))), ""},
        {"String32", member(quoted(std::string(33, 'x'))), "[m] can be a maximum of 32 characters"},
        {"String32", member(quoted([] { std::string t; for (int i = 0; i < 16; ++i) t += "\xc3\xa9"; return t; }())), ""},
        {"String32", member(quoted([] { std::string t; for (int i = 0; i < 17; ++i) t += "\xc3\xa9"; return t; }())),
         "[m] can be a maximum of 32 characters"},
        {"String32", member("5"), "[m] must be a string"},
        {"String32", "{}", notSet},
        {"Int", member("7.5"), "[m] must be an integer"},
        {"Int", member("5.0"), ""},
        {"Int", member("-2147483648"), ""},
        {"Int", member("2147483648"), "[m] must be an integer"},
        {"Int", member(quoted("5")), "[m] must be an integer"},
        {"UInt", member("2147483648"), "[m] must be an unsigned integer"},
        {"UInt", member("-1"), "[m] must be an unsigned integer"},
        {"UInt", member("0"), ""},
        {"UInt", member("7.0"), ""},
        {"Double", member("7"), ""},
        {"Double", member("7.5"), ""},
        {"Double", member(quoted("7")), "[m] must be a float or double"},
        {"Double", member("true"), "[m] must be a float or double"},
        {"Mask", member("24"), ""},
        {"Mask", member(quoted("24")), ""},
        {"Mask", member(quoted("255.255.255.0")), ""},
        {"Mask", member(quoted("255.0.255.0")), ""},
        {"Mask", member("0"), "[m] is not a valid mask.  Expecting 1-32 or IP notation (255.255.255.0)"},
        {"Mask", member("33"), "[m] is not a valid mask.  Expecting 1-32 or IP notation (255.255.255.0)"},
        {"Mask", member(quoted("99999999999999999999")), "[m] is not a valid mask.  Expecting 1-32 or IP notation (255.255.255.0)"},
        {"Mask", member(quoted("abc")), "[m] is not a valid mask.  Expecting 1-32 or IP notation (255.255.255.0)"},
        {"Mask", "{}", "[m] is not a valid mask.  Expecting 1-32 or IP notation (255.255.255.0)"},
        {"MaskZero", member("0"), ""},
        {"MaskZero", member(quoted("0.0.0.0")), ""},
        {"MaskZero", member(quoted("32")), ""},
        {"MaskZero", member(quoted("255.0.255.0")), "[m] is not a valid mask. Expecting 0-32 or IP notation (255.255.255.0)"},
        {"MaskZero", member("33"), "[m] is not a valid mask. Expecting 0-32 or IP notation (255.255.255.0)"},
        {"MaskZero", member("true"), "[m] is not a valid mask. Expecting 0-32 or IP notation (255.255.255.0)"},
        {"IpAddress", member(quoted("")), ""},
        {"IpAddress", member(quoted("10.0.0.1")), ""},
        {"IpAddress", member(quoted("256.1.1.1")), "[m] is not a valid ip address"},
        {"IpAddress", member("5"), "[m] is not a valid ip address"},
        {"IpAddress", "{}", "[m] is not a valid ip address"},
        {"Ipv6Address", member(quoted("")), ""},
        {"Ipv6Address", member(quoted("fe80::1")), ""},
        {"Ipv6Address", member(quoted("10.0.0.1")), "[m] is not a valid IPv6 address"},
        {"Ipv6InterfaceAddress", member(quoted("")), ""},
        {"Ipv6InterfaceAddress", member(quoted("2001:db8::1/64")), ""},
        {"Ipv6InterfaceAddress", member(quoted("2001:db8::1")), "[m] is not a valid IPv6 interface address"},
        {"Ipv6InterfaceAddress", member(quoted("2001:db8::1/129")), "[m] is not a valid IPv6 interface address"},
        {"DomainName", member(quoted("")), ""},
        {"DomainName", member(quoted("gw.example.com")), ""},
        {"DomainName", member(quoted("-gw.example.com")), "[m] is not a valid domain name"},
        {"DomainName", member(quoted(LONG_DOMAIN.substr(0, 250))), ""},
        {"DomainName", member(quoted(LONG_DOMAIN)), "[m] is not a valid domain name"},
        {"IpOrDomain", member(quoted("")), ""},
        {"IpOrDomain", member(quoted("10.0.0.1")), ""},
        {"IpOrDomain", member(quoted("gw.example.com")), ""},
        {"IpOrDomain", member(quoted("not valid!")), "[m] is not a valid ip address or domain name"},
        {"IpOrDomain", member(quoted(LONG_DOMAIN)), "[m] is not a valid ip address or domain name"},
        {"Port", member("1"), ""},
        {"Port", member(quoted("65535")), ""},
        {"Port", member("65535"), ""},
        {"Port", member("0"), "[m] is not a valid port. This field can be set to a value between 1 and 65535"},
        {"Port", member("65536"), "[m] is not a valid port. This field can be set to a value between 1 and 65535"},
        {"Port", member("-1"), "[m] is not a valid port. This field can be set to a value between 1 and 65535"},
        {"Port", member(quoted("")), "[m] is not a valid port. This field can be set to a value between 1 and 65535"},
        {"Port", member(quoted("http")), "[m] is not a valid port. This field can be set to a value between 1 and 65535"},
        {"Port", "{}", "[m] is not a valid port. This field can be set to a value between 1 and 65535"},
        {"MacAddress", member(quoted("00:1a:2B:3c:4D:5e")), ""},
        {"MacAddress", member(quoted("")), "[m] is not a valid mac address"},
        {"MacAddress", member(quoted("00-1a-2B-3c-4D-5e")), "[m] is not a valid mac address"},
        {"InterfaceName", member(quoted("eth0")), ""},
        {"InterfaceName", member(quoted("")), "[m] is not a valid interface name"},
        {"InterfaceName", member(quoted(std::string(16, 'e'))), "[m] is not a valid interface name"},
        {"InterfaceName", member(quoted("eth 0")), "[m] is not a valid interface name"},
    };
    // Used only to build each TestModel; its path is not read or checked here.
    NRV::API::JsonDatabase database("/var/config/validators.json");
    for (const auto& c : cases) {
        // A misspelled rule name in the table surfaces here as a thrown std::out_of_range.
        const Rule& rule = rules().at(c.rule);
        const Json::Value node = parseJson(c.node);
        // Cut to 80 bytes so the long-domain cases do not flood the failure output.
        const std::string label = c.rule + " " + c.node.substr(0, 80);
        // A failure appends to what the text already holds.
        int32_t code = 7;
        std::string error = "earlier;";
        EXPECT_EQ(c.message.empty(), rule.check(node, "m", code, error)) << label;
        EXPECT_EQ("earlier;" + c.message, error) << label;
        // The code starts at 7, so a passing check that wrote the code would show up; every
        // failure must set 400.
        EXPECT_EQ(c.message.empty() ? 7 : 400, code) << label;

        // The node is also the model's own data, so ownForm checks the same member that nodeForm
        // is given.
        TestModel model(database, false, "x", "", node);
        EXPECT_EQ(c.message.empty(), rule.nodeForm(model, node, "m")) << label;
        EXPECT_EQ(c.message.empty(), rule.ownForm(model, "m")) << label;
        // The model's error text builds up: both forms fail on the same cases, so the message
        // appears twice with no separator, and passing cases leave it empty.
        EXPECT_EQ(c.message + c.message, model.getError()) << label;
        // A model whose checks all passed still reports code 0.
        EXPECT_EQ(c.message.empty() ? 0 : 400, model.getErrorCode()) << label;
        // The model converts to its JSON data, which must equal the node it was built from.
        EXPECT_EQ(node, static_cast<const Json::Value&>(model)) << label;  // checks never change the data
    }
}

TEST(FieldValidators, MaskGivesItsPrefixLength) {
    const struct {
        std::string value;
        uint32_t prefix;
    } cases[] = {{"24", 24}, {"\"24\"", 24}, {"\"255.255.255.0\"", 24}, {"\"255.0.255.0\"", 16}, {"32", 32}, {"1", 1}};
    for (const auto& c : cases) {
        uint32_t prefix = 0;
        int32_t code = 0;
        std::string error;
        EXPECT_TRUE(checkMask(parseJson(member(c.value)), "m", prefix, code, error)) << c.value;
        EXPECT_EQ(c.prefix, prefix) << c.value;
    }
    // Starts at 9 to show that a failed check leaves the prefix unwritten.
    uint32_t prefix = 9;
    int32_t code = 0;
    std::string error;
    // 40 is above 32, so the check fails.
    EXPECT_FALSE(checkMask(parseJson(member("40")), "m", prefix, code, error));
    EXPECT_EQ(9u, prefix);
}

TEST(FieldValidators, AllSetStopsAtTheFirstMissingMember) {
    NRV::API::JsonDatabase database("/var/config/validators.json");
    TestModel model(database, false, "x", "", parseJson(R"({"a": 1, "c": 3})"));
    // An empty list passes trivially.
    EXPECT_TRUE(model.validateAllSet({}));
    EXPECT_TRUE(model.validateAllSet({"a", "c"}));
    EXPECT_FALSE(model.validateAllSet({"a", "b", "d"}));
    // The check stops at "b", so missing "d" is never reported and the error holds a single
    // message.
    EXPECT_EQ("[b] property is not set", model.getError());
}

}  // namespace FieldValidatorsCases
}  // namespace
