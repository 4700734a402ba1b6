/*
 * Model of one packet-filter rule in the "filters" array, keyed by "name". filterBuilder sets up
 * both constructors the same way. doValidate picks the layout check from the rule's version, and
 * the field checks are the shared firewall-field functions, which write into errorCode and
 * errorText. rewriteFilterRuleV1 turns a version 1 rule into the version 2 layout for migration.
 */
#include "controllers/network/Filter.h"

#include "controllers/network/FirewallFields.h"
#include "controllers/network/FirewallRuleMigration.h"
#include "core/Database.h"
#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

namespace {

const unsigned SUPPORTED_VERSION = 2;
const char ANY[] = "ANY";

// The allowed keys are the optional members of either layout. Both constructors pass through here,
// so a rule built from data gets the same settings as the stored one.
Model::Builder& filterBuilder(Model::Builder&& builder) {
    builder.setArrayCollection("name");
    for (const char* key : {"description", "dstNetwork", "srcMac", "srcNetwork", "networkInterface", "srcAddr",
                            "srcPort", "srcMask", "srcInterface", "srcSpecInterface", "dstAddr", "dstPort", "dstMask",
                            "dstInterface", "dstSpecInterface", "chain"}) {
        builder.allowKey(key);
    }
    return builder;
}

bool has(const Json::Value& node, const char* key) { return NRV::API::findMember(node, key) != nullptr; }

std::string textOf(const Json::Value& node, const char* key) {
    const Json::Value* member = NRV::API::findMember(node, key);
    return member != nullptr && member->isString() ? member->asString() : std::string();
}

// A mask as text; no mask at all is the empty text.
std::string maskText(const Json::Value& rule, const char* key) {
    // A present mask becomes text through numberToString. An absent one gives "", so the rewritten
    // rule always holds a text mask.
    return has(rule, key) ? NRV::API::Model::numberToString(rule[key]) : std::string();
}

}  // namespace

Filter::Filter() : Model(filterBuilder(Builder("filter", "filters")).resolveDefaults()) {}

Filter::Filter(const Json::Value& data)
    : Model(filterBuilder(Builder("filter", "filters")).setDefaults(data).resolveDefaults()) {}

unsigned Filter::getSupportedVersion() const { return SUPPORTED_VERSION; }

bool Filter::doValidate() {
    // Each check starts afresh: the text is exactly the refusing check's.
    errorText.clear();
    errorCode = 0;
    // A rule below version 2, such as version 1, is checked by the old layout; any other version
    // by the current one.
    return getVersion() < SUPPORTED_VERSION ? validateRuleV1() : validateRuleV2();
}

bool Filter::validateRuleV2() {
    const Json::Value& rule = *this;
    if (!validateString("name", MAX_STRING_LENGTH)) return false;
    if (has(rule, "description") && !validateString("description", MAX_STRING_LENGTH)) return false;
    if (!validateBool("enabled")) return false;
    // The order is name, description, enabled, source interface and endpoint, target, destination
    // interface and endpoint, protocol, chain, then source MAC. Each step returns at once, so the
    // first refusal is the one reported.
    if (!checkRuleInterface(rule, "srcInterface", "srcSpecInterface", errorCode, errorText)) return false;
    if (!checkRuleEndpoint(rule, "srcAddr", "srcMask", "srcPort", errorCode, errorText)) return false;
    if (has(rule, "target")) {
        if (!validateString("target", MAX_STRING_LENGTH)) return false;
        const std::string target = textOf(rule, "target");
        if (target != "ACCEPT" && target != "DROP" && target != "LOG" && target != "REJECT") {
            return fail("[target] is invalid. Options: [ACCEPT, DROP, LOG, REJECT]");
        }
    }
    if (!checkRuleInterface(rule, "dstInterface", "dstSpecInterface", errorCode, errorText)) return false;
    if (!checkRuleEndpoint(rule, "dstAddr", "dstMask", "dstPort", errorCode, errorText)) return false;
    if (has(rule, "protocol") && !checkRuleProtocol(rule, errorCode, errorText)) return false;
    if (!validateString("chain", MAX_STRING_LENGTH)) return false;
    const std::string chain = textOf(rule, "chain");
    if (chain != "INPUT" && chain != "OUTPUT" && chain != "FORWARD") {
        return fail("[chain] must be equal to either INPUT, OUTPUT, or FORWARD");
    }
    // In the OUTPUT chain only an empty or "ANY" MAC passes. In every chain the MAC format check
    // runs afterwards.
    if (has(rule, "srcMac")) {
        const Json::Value& mac = rule["srcMac"];
        const bool anyMac = mac.isString() && (mac.asString().empty() || mac.asString() == ANY);
        if (chain == "OUTPUT" && !anyMac) return fail(" MAC address filtering cannot be used in the  OUTPUT chain.");
        if (!checkRuleMac(rule, "srcMac", errorCode, errorText)) return false;
    }
    return true;
}

bool Filter::validateRuleV1() {
    const Json::Value& rule = *this;
    // The && chain stops at the first failing check, so errorText holds only that check's message.
    // srcMac and networkInterface are checked only when present.
    return validateString("name", MAX_STRING_LENGTH) && validateBool("enabled") &&
           checkRuleDirection(rule, errorCode, errorText) &&
           checkRuleAddressAndMask(rule, "srcIp", "srcMask", errorCode, errorText) &&
           (!has(rule, "srcMac") || checkRuleMac(rule, "srcMac", errorCode, errorText)) &&
           checkRuleAction(rule, errorCode, errorText) &&
           checkRuleAddressAndMask(rule, "dstIp", "dstMask", errorCode, errorText) &&
           checkRuleProtocol(rule, errorCode, errorText) &&
           checkRulePortRange(rule, "srcPortStart", "srcPortEnd", errorCode, errorText) &&
           checkRulePortRange(rule, "dstPortStart", "dstPortEnd", errorCode, errorText) &&
           validateString("description", MAX_STRING_LENGTH) &&
           (!has(rule, "networkInterface") || validateString("networkInterface", MAX_STRING_LENGTH));
}

Json::Value rewriteFilterRuleV1(const Json::Value& rule) {
    // An INGRESS rule gets source interface "WAN" and destination "ANY"; any other direction gets
    // the reverse. For example, {direction:"EGRESS", srcPortStart:1, srcPortEnd:80} becomes
    // srcInterface "ANY" and dstInterface "WAN", with srcPort built by portPairText from 1 and 80.
    const bool ingress = textOf(rule, "direction") == "INGRESS";
    Json::Value rewritten(Json::objectValue);
    // The rule is stamped version 2, so it is then checked by validateRuleV2. "action" becomes
    // "target", srcIp and dstIp become srcAddr and dstAddr, and both spec interfaces are empty.
    rewritten[NRV::API::VERSION_KEY] = static_cast<Json::Int>(SUPPORTED_VERSION);
    rewritten["chain"] = "FORWARD";
    rewritten["description"] = has(rule, "description") ? rule["description"] : Json::Value("");
    rewritten["dstAddr"] = rule["dstIp"];
    rewritten["dstInterface"] = ingress ? ANY : "WAN";
    rewritten["srcInterface"] = ingress ? "WAN" : ANY;
    rewritten["dstMask"] = maskText(rule, "dstMask");
    rewritten["dstPort"] = portPairText(rule["dstPortStart"], rule["dstPortEnd"]);
    rewritten["dstSpecInterface"] = "";
    rewritten["enabled"] = rule["enabled"];
    rewritten["name"] = rule["name"];
    rewritten["protocol"] = rule["protocol"];
    rewritten["srcAddr"] = rule["srcIp"];
    // A rule without srcMac gets "ANY", which the version 2 checks accept in every chain.
    rewritten["srcMac"] = has(rule, "srcMac") ? rule["srcMac"] : Json::Value(ANY);
    rewritten["srcMask"] = maskText(rule, "srcMask");
    rewritten["srcPort"] = portPairText(rule["srcPortStart"], rule["srcPortEnd"]);
    rewritten["srcSpecInterface"] = "";
    rewritten["target"] = rule["action"];
    return rewritten;
}

}  // namespace GWX
}  // namespace NRV
