/*
 * Checks how ApplyRules turns a collection change into a list of services. Each table case diffs
 * two versions with DbChanges::diff and walks the diff with a rule tree through traverse(). A
 * change no rule covers yields "_system", and an unchanged collection yields nothing. The second
 * test calls the rule lookup and service gathering helpers one by one. The service lists are
 * expected sorted and without duplicates.
 */
#include "core/ApplyRules.h"

#include <gtest/gtest.h>

#include "JsonFixture.h"
#include "core/DbChanges.h"

namespace {
namespace ApplyRulesCases {

using NRV::GWX::ApplyRules;
using NRV::GWX::DbChanges;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;

struct RuleCase {
    const char* what;
    const char* oldCollection;
    const char* newCollection;
    // Parsed with parseJson, so the text "null" gives a null rule tree.
    const char* rule;  // the collection's rule tree; "null" for none
    ApplyRules::ServiceList expected;
};

// Each case diffs one collection and walks the diff with the rule, as a
// controller does after a save.
TEST(ApplyRulesTest, ServicesFollowTheDeepestRuleOnTheChangedPath) {
    // routesRule has "_index_" for any array element and "_1" for the element at index 1.
    const char* const dnsmasqRule = R"({"_services_": ["dnsmasq"]})";
    const char* const routesRule = R"({"_index_": {"_services_": ["routes"]}, "_1": {"_services_": ["special"]}})";
    const char* const lanRule = R"({"ip": {"_services_": ["network"]},
                                     "dhcp": {"_default_": {"_services_": ["dnsmasq"]},
                                              "leases": {"_services_": ["dhcpd", "dnsmasq"]}}})";
    // The expected lists are in sorted order: the several-rules case merges "dhcpd" and "dnsmasq"
    // from leases, "dnsmasq" from the default, and "network" from ip. A change of "__v" alone
    // yields no service.
    const RuleCase cases[] = {
        {"collection rule covers any change", R"({"a": 1, "b": {"c": 2}})", R"({"a": 2, "b": {"c": 3}})", dnsmasqRule,
         {"dnsmasq"}},
        {"no rule tree restarts the system", R"({"a": 1})", R"({"a": 2})", "null", {"_system"}},
        {"unchanged collection restarts nothing", R"({"a": 1})", R"({"a": 1})", "null", {}},
        {"member without a rule falls to the default rule", R"({"ip": "1", "mtu": 1})", R"({"ip": "1", "mtu": 2})",
         lanRule, {"_system"}},
        {"member rule", R"({"ip": "1", "mtu": 1})", R"({"ip": "2", "mtu": 1})", lanRule, {"network"}},
        {"_default_ of an object", R"({"dhcp": {"start": 1}})", R"({"dhcp": {"start": 2}})", lanRule, {"dnsmasq"}},
        {"services named by several rules are listed once", R"({"ip": "1", "dhcp": {"start": 1, "leases": 1}})",
         R"({"ip": "2", "dhcp": {"start": 2, "leases": 2}})", lanRule, {"dhcpd", "dnsmasq", "network"}},
        {"_index_ for a changed element", R"([{"name": "a", "via": 1}])", R"([{"name": "a", "via": 2}])", routesRule,
         {"routes"}},
        {"an index rule of its own wins", R"([{"v": 1}, {"v": 1}])", R"([{"v": 1}, {"v": 2}])", routesRule,
         {"special"}},
        {"an added element is walked through its members", R"([])", R"([{"name": "a"}])",
         R"({"_index_": {"name": {"_services_": ["named"]}}})", {"named"}},
        {"a removed element with a member lacking a rule", R"([{"name": "a", "x": 1}])", R"([])",
         R"({"_index_": {"name": {"_services_": ["named"]}}})", {"_system", "named"}},
        {"a change of __v alone", R"({"__v": 1, "a": 1})", R"({"__v": 2, "a": 1})", "null", {}},
        {"array element changed without an index rule", "[1]", "[2]", R"({"_default_": {"_services_": ["x"]}})",
         {"_system"}},
        {"an element that changes type is a changed leaf", R"({"a": {"x": 1}})", R"({"a": [1]})",
         R"({"a": {"x": {"_services_": ["x"]}}})", {"_system"}},
        {"only the texts before a non-text are services", R"({"a": 1})", R"({"a": 2})",
         R"({"_services_": ["first", 2, "third"]})", {"first"}},
    };
    for (const RuleCase& c : cases) {
        // The old and new texts are parsed separately, so a case may change a member's type, as
        // the type-change case does.
        const Json::Value diff = DbChanges::diff(parseJson(c.oldCollection), parseJson(c.newCollection));
        // A collection that did not change has no member in the diff.
        const Json::Value node = diff.empty() ? Json::Value() : diff;
        // The diff is printed on failure so a wrong list can be traced to the path that was
        // walked.
        EXPECT_EQ(c.expected, ApplyRules::traverse(node, parseJson(c.rule)))
            << c.what << ": diff " << compactJson(diff);
    }
}

TEST(ApplyRulesTest, RuleSelection) {
    const Json::Value rule = parseJson(R"({"a": {"_services_": ["a"]}, "b": 7,
                                           "_default_": {"_services_": ["d"]}, "_index_": {"_services_": ["i"]}})");
    // A member that is an object rule is chosen for its own name.
    EXPECT_EQ(rule["a"], ApplyRules::selectRule("a", rule, false));
    // A member that is not an object is no rule.
    EXPECT_EQ(rule["_default_"], ApplyRules::selectRule("b", rule, false));
    // With the index flag set, "_4" has no member of its own and takes "_index_".
    EXPECT_EQ(rule["_index_"], ApplyRules::selectRule("_4", rule, true));
    // A null rule tree gives the default rule.
    EXPECT_EQ(ApplyRules::defaultRule(), ApplyRules::selectRule("x", Json::Value(), false));
    // An "_index_" that is not an object is ignored in favour of the default.
    EXPECT_EQ(ApplyRules::defaultRule(), ApplyRules::getIndexRule(parseJson(R"({"_index_": []})")));
    EXPECT_EQ(parseJson(R"({"_services_": ["_system"]})"), ApplyRules::defaultRule());

    ApplyRules::ServiceList services;
    // A text instead of an array is refused and adds nothing to the list.
    EXPECT_FALSE(ApplyRules::addServices(parseJson(R"("one")"), services));
    // Duplicates collapse and the list comes out sorted, as the next line expects.
    EXPECT_TRUE(ApplyRules::addServices(parseJson(R"(["b", "a", "b"])"), services));
    EXPECT_EQ((ApplyRules::ServiceList{"a", "b"}), services);
}

}  // namespace ApplyRulesCases
}  // namespace
