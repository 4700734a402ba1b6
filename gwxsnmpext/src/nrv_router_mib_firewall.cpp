#include "nrv_router_mib_firewall.h"

#include <stdexcept>

#include "NrvJsonDb.h"
#include "NrvRouterMib.h"

namespace gwxsnmp {
namespace firewallmib {

bool fetch(Answer& result) {
    static NrvCachedData cache("?fields=filters,nat");
    return cache.get(result);
}

namespace {

// Enabled rules of `list` whose `key` member is exactly one of `words`.
// Throws on an element it cannot read; a missing list counts 0.
long countEnabledRules(const Json::Value& list, const char* key, const std::vector<std::string>& words) {
    if (list.isNull()) return 0;
    if (!list.isArray()) throw std::runtime_error("rule list is not an array");
    long enabled = 0;
    for (Json::ArrayIndex position = 0; position < list.size(); ++position) {
        const Json::Value& rule = list[position];
        if (!rule.isObject()) throw std::runtime_error("rule is not an object");
        const std::string word = rule[key].asString();
        bool wanted = false;
        for (const std::string& candidate : words) wanted = wanted || word == candidate;
        // Only a counted rule's "enabled" has to be readable.
        if (wanted && rule["enabled"].asBool()) ++enabled;
    }
    return enabled;
}

ScalarSpec count(const char* name, oid n, const char* list, const char* key, std::vector<std::string> words) {
    return ScalarSpec{name, {16, 1, n},
                      [list, key, words](const Json::Value& result) {
                          return MibValue::integer(countEnabledRules(result[list], key, words));
                      },
                      MibValue::noSuchInstance()};
}

}  // namespace

const std::vector<ScalarSpec>& scalars() {
    static const std::vector<ScalarSpec> list = {
        count("nrvFirewallPreroutingRulesNumEnabled", 1, "nat", "target", {"DNAT"}),
        count("nrvFirewallInputFilterRulesNumEnabled", 2, "filters", "chain", {"INPUT"}),
        count("nrvFirewallForwardFilterRulesNumEnabled", 3, "filters", "chain", {"FORWARD"}),
        count("nrvFirewallOutputFilterRulesNumEnabled", 4, "filters", "chain", {"OUTPUT"}),
        // A masquerading rule source-translates in the same chain.
        count("nrvFirewallPostroutingRulesNumEnabled", 5, "nat", "target", {"SNAT", "MASQUERADE"}),
    };
    return list;
}

}  // namespace firewallmib

void RegisterRouterFirewallMib() { registerScalars(firewallmib::fetch, firewallmib::scalars()); }

}  // namespace gwxsnmp
