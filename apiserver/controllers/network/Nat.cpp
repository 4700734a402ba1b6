/*
 * Defines the NAT rule model. Rules are checked and stored as elements of an array collection
 * keyed by "guid", and that GUID is always rebuilt from the rule's name and its type member rather
 * than taken from the caller. The member that names the translation is "type" below version 2 and
 * "target" from version 2 on, so derivedGuid, update and doValidate each pick it through the
 * rule's version before reading it. doValidate sends a rule to one of two validators by version.
 * rewriteNatRuleV1 maps a version 1 rule onto the version 2 members so it can be stored as version
 * 2.
 */
#include "controllers/network/Nat.h"

#include "controllers/network/FirewallFields.h"
#include "controllers/network/FirewallRuleMigration.h"
#include "core/Database.h"
#include "core/FieldValidators.h"
#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

namespace {

// Rules below this version use the version 1 layout; getSupportedVersion reports it and
// rewriteNatRuleV1 stamps it on every rewritten rule.
const unsigned SUPPORTED_VERSION = 2;

const char KEY_GUID[] = "guid";
const char KEY_NAME[] = "name";
const char KEY_TYPE[] = "type";
const char KEY_TARGET[] = "target";
const char KEY_CHAIN[] = "chain";
const char KEY_TO_ADDR[] = "toAddr";
const char KEY_TO_PORT[] = "toPort";
const char KEY_SRC_MAC[] = "srcMac";
const char KEY_LOOPBACK[] = "enableNatLoopback";
// Accepted translation values: version 2 takes all three, while a version 1 type takes only DNAT
// and SNAT.
const char DNAT[] = "DNAT";
const char SNAT[] = "SNAT";
const char MASQUERADE[] = "MASQUERADE";
// POSTROUTING is the chain in which MAC filtering is refused, and ANY is the wildcard text that
// rewritten rules fill in and the MAC check accepts.
const char POSTROUTING[] = "POSTROUTING";
const char ANY[] = "ANY";

// Keys the array collection by "guid" and passes each listed member name to allowKey. name, target
// and type are not in the list; the validators check them.
Model::Builder& natBuilder(Model::Builder&& builder) {
    builder.setArrayCollection(KEY_GUID);
    for (const char* key : {"description", "networkInterface", "enableNatLoopback", "srcAddr", "srcPort", "srcMask",
                            "srcMac", "srcInterface", "srcSpecInterface", "dstAddr", "dstPort", "dstMask",
                            "dstInterface", "dstSpecInterface", "toAddr", "toPort", "chain"}) {
        builder.allowKey(key);
    }
    return builder;
}

// True when the member exists, whatever its value type, so a member holding a number still counts
// as present.
bool has(const Json::Value& node, const char* key) { return NRV::API::findMember(node, key) != nullptr; }

// Gives an empty string when the member is absent or not a string, so callers can compare without
// their own type checks; a numeric name reads as "".
std::string textOf(const Json::Value& node, const char* key) {
    const Json::Value* member = NRV::API::findMember(node, key);
    return member != nullptr && member->isString() ? member->asString() : std::string();
}

// Versions 0 and 1 read "type"; every later version reads "target".
const char* typeKeyOf(unsigned version) { return version < SUPPORTED_VERSION ? KEY_TYPE : KEY_TARGET; }

// Builds a throwaway Nat around the rule, so a bare request body gets its version by the same
// rules as a stored rule.
unsigned versionOf(const Json::Value& rule) {
    Nat probe(rule);
    return probe.getVersion();
}

}  // namespace

Nat::Nat() : Model(natBuilder(Builder("nat", "nat")).resolveDefaults()) {}

Nat::Nat(const Json::Value& data) : Model(natBuilder(Builder("nat", "nat")).setDefaults(data).resolveDefaults()) {}

unsigned Nat::getSupportedVersion() const { return SUPPORTED_VERSION; }

// Checks name and the type member with checkString and drops its code and message; guid is written
// only on success. For example, name "web" with target "DNAT" gives "web-DNAT".
bool Nat::derivedGuid(const Json::Value& rule, std::string& guid) {
    int32_t code = 0;
    std::string text;
    const char* typeKey = typeKeyOf(versionOf(rule));
    if (!NRV::API::checkString(rule, KEY_NAME, MAX_STRING_LENGTH, code, text) ||
        !NRV::API::checkString(rule, typeKey, MAX_STRING_LENGTH, code, text)) {
        return false;
    }
    guid = textOf(rule, KEY_NAME) + "-" + textOf(rule, typeKey);
    return true;
}

// Name and type member must already be valid strings before the merge, and the GUID is built from
// those pre-merge values. A request that renames the rule therefore keeps the old GUID.
bool Nat::update(const std::string& path, const Json::Value& data) {
    const char* typeKey = typeKeyOf(getVersion());
    if (!validateString(KEY_NAME, MAX_STRING_LENGTH) || !validateString(typeKey, MAX_STRING_LENGTH)) return false;
    const std::string guid = textOf(*this, KEY_NAME) + "-" + textOf(*this, typeKey);
    (*this)[KEY_GUID] = guid;
    // On a failed merge this returns at once, and the derived GUID stays set on the model.
    if (!Model::update(path, data)) return false;
    // The identity stays the derived one: a "guid" in the request cannot
    // detach the rule from its stored element.
    if (isObject()) (*this)[KEY_GUID] = guid;
    return true;
}

// The GUID must pass validateString before guidQuery uses it; a database failure is reported with
// status 500.
bool Nat::destroy() {
    if (!validateString(KEY_GUID, MAX_STRING_LENGTH)) return false;
    if (!getDatabase().remove(collection, guidQuery())) return fail("Could not remove from database", 500);
    return true;
}

// Starts from a clean error state, because checkGuid and the validators append to errorText rather
// than replace it.
bool Nat::doValidate() {
    errorText.clear();
    errorCode = 0;
    return getVersion() < SUPPORTED_VERSION ? validateRuleV1() : validateRuleV2();
}

// Returns false only when "guid" fails validateString. The expected value goes through textOf, so
// a non-string name or type member would count as empty; both validators check those members
// before calling this.
bool Nat::checkGuid(const std::string& typeKey) {
    if (!validateString(KEY_GUID, MAX_STRING_LENGTH)) return false;
    const std::string expected = textOf(*this, KEY_NAME) + "-" + textOf(*this, typeKey.c_str());
    const std::string guid = textOf(*this, KEY_GUID);
    if (guid != expected) {
        errorText += "GUID is not set correctly: [" + guid + "] != [" + expected + "]";
        errorCode = 400;
    }
    return true;
}

// Checks a version 2 rule in a fixed order and returns false at the first failure, so only one
// problem is reported after any GUID note. description and protocol are optional here.
bool Nat::validateRuleV2() {
    const Json::Value& rule = *this;
    if (!validateString(KEY_NAME, MAX_STRING_LENGTH)) return false;
    if (has(rule, "description") && !validateString("description", MAX_STRING_LENGTH)) return false;
    if (has(rule, "protocol") && !checkRuleProtocol(rule, errorCode, errorText)) return false;
    if (!validateString(KEY_TARGET, MAX_STRING_LENGTH)) return false;
    const std::string target = textOf(rule, KEY_TARGET);
    // validateString has already passed, so target is known to be a string here.
    if (target != DNAT && target != SNAT && target != MASQUERADE) {
        errorText += "[target] is not a valid. Options: [DNAT, SNAT, MASQUERADE]";
        errorCode = 400;
        return false;
    }
    // A wrong GUID alone does not refuse the rule; its note stays in front
    // of a later refusal's message.
    if (!checkGuid(KEY_TARGET)) return false;
    if (!checkRuleInterface(rule, "srcInterface", "srcSpecInterface", errorCode, errorText)) return false;
    if (!checkRuleEndpoint(rule, "srcAddr", "srcMask", "srcPort", errorCode, errorText)) return false;
    if (!checkRuleInterface(rule, "dstInterface", "dstSpecInterface", errorCode, errorText)) return false;
    if (!checkRuleEndpoint(rule, "dstAddr", "dstMask", "dstPort", errorCode, errorText)) return false;
    // toAddr is optional. MASQUERADE tolerates it only when its text is empty, so "" passes and
    // any address is refused.
    if (has(rule, KEY_TO_ADDR)) {
        if (!checkRuleAddress(rule, KEY_TO_ADDR, errorCode, errorText)) return false;
        if (target == MASQUERADE && !textOf(rule, KEY_TO_ADDR).empty()) {
            return fail("target [MASQUERADE] does not accept [toAddr] as it SNATs using the destination interface IP "
                        "address");
        }
    }
    // toPort must be a string port list; any other type, arrays included, goes to
    // rejectArrayField.
    if (has(rule, KEY_TO_PORT)) {
        if (rule[KEY_TO_PORT].isString()) {
            if (!checkRulePortList(rule, KEY_TO_PORT, errorCode, errorText)) return false;
        } else {
            return rejectArrayField(KEY_TO_PORT, errorCode, errorText);
        }
    }
    // DNAT and SNAT need at least one translation member. Presence alone is enough, so an empty
    // toAddr still meets the rule.
    if ((target == DNAT || target == SNAT) && !has(rule, KEY_TO_ADDR) && !has(rule, KEY_TO_PORT)) {
        return fail("DNAT and SNAT rules must contain [toAddr] and/or [toPort]");
    }
    // A specific MAC is refused in POSTROUTING before its format is checked; a string that is
    // empty or "ANY" counts as no filter. For example, chain POSTROUTING with srcMac "ANY" goes on
    // to checkRuleMac.
    if (has(rule, KEY_SRC_MAC)) {
        const std::string mac = textOf(rule, KEY_SRC_MAC);
        const bool anyMac = rule[KEY_SRC_MAC].isString() && (mac.empty() || mac == ANY);
        if (textOf(rule, KEY_CHAIN) == POSTROUTING && !anyMac) {
            return fail("Mac address filtering can not be used in POSTROUTING chain");
        }
        if (!checkRuleMac(rule, KEY_SRC_MAC, errorCode, errorText)) return false;
    }
    // Loopback must be a bool and is allowed only on DNAT rules.
    if (has(rule, KEY_LOOPBACK)) {
        if (!validateBool(KEY_LOOPBACK)) return false;
        if (target != DNAT) {
            errorText += "[enableNatLoopback] only applies to DNAT rules";
            errorCode = 400;
            return false;
        }
    }
    return true;
}

// Version 1 rules carry WAN and LAN addresses and port ranges instead of source and destination
// members. Direction, protocol and description are required here.
bool Nat::validateRuleV1() {
    const Json::Value& rule = *this;
    if (!validateString(KEY_NAME, MAX_STRING_LENGTH)) return false;
    if (!checkRuleDirection(rule, errorCode, errorText)) return false;
    if (!checkRuleProtocol(rule, errorCode, errorText)) return false;
    if (!validateString(KEY_TYPE, MAX_STRING_LENGTH)) return false;
    const std::string type = textOf(rule, KEY_TYPE);
    if (type != DNAT && type != SNAT) {
        errorText += "[type] is not a valid. Options: [DNAT, SNAT]";
        errorCode = 400;
        return false;
    }
    if (!checkGuid(KEY_TYPE)) return false;
    if (!checkRuleAddress(rule, "lanIp", errorCode, errorText)) return false;
    if (!checkRulePortRange(rule, "lanPortStart", "lanPortEnd", errorCode, errorText)) return false;
    if (!checkRuleAddressAndMask(rule, "wanIp", "wanMask", errorCode, errorText)) return false;
    if (!checkRulePortRange(rule, "wanPortStart", "wanPortEnd", errorCode, errorText)) return false;
    if (!validateString("description", MAX_STRING_LENGTH)) return false;
    if (has(rule, "networkInterface") && !validateString("networkInterface", MAX_STRING_LENGTH)) return false;
    if (has(rule, KEY_LOOPBACK)) {
        if (!validateBool(KEY_LOOPBACK)) return false;
        if (type == SNAT) {
            errorText += "[enableNatLoopback] only applies to DNAT rules";
            errorCode = 400;
            return false;
        }
    }
    // conflictsWithHttpsWanPort writes into a copy of errorText, so errorText itself is left alone
    // when there is no conflict.
    std::string conflict = errorText;
    if (conflictsWithHttpsWanPort(rule, conflict)) return fail(conflict);
    return true;
}

// Expects a rule that passed validateRuleV1. A DNAT rule becomes a PREROUTING rule whose
// destination is the WAN address and ports; an SNAT rule becomes a POSTROUTING rule whose source
// they are. In both cases the LAN address and ports become toAddr and toPort.
Json::Value rewriteNatRuleV1(const Json::Value& rule) {
    const bool dnat = textOf(rule, KEY_TYPE) == DNAT;
    // An absent wanMask becomes an empty string rather than null.
    const Json::Value wanMask = has(rule, "wanMask") ? rule["wanMask"] : Json::Value("");
    const std::string wanPorts = portPairText(rule["wanPortStart"], rule["wanPortEnd"]);
    Json::Value rewritten(Json::objectValue);
    rewritten[NRV::API::VERSION_KEY] = static_cast<Json::Int>(SUPPORTED_VERSION);
    rewritten["description"] = rule["description"];
    rewritten[KEY_CHAIN] = dnat ? "PREROUTING" : POSTROUTING;
    rewritten["dstAddr"] = dnat ? rule["wanIp"] : Json::Value(ANY);
    rewritten["dstMask"] = dnat ? wanMask : Json::Value("");
    rewritten["dstPort"] = dnat ? wanPorts : std::string(ANY);
    rewritten["srcAddr"] = dnat ? Json::Value(ANY) : rule["wanIp"];
    rewritten["srcMask"] = dnat ? Json::Value("") : wanMask;
    rewritten["srcPort"] = dnat ? std::string(ANY) : wanPorts;
    rewritten["dstInterface"] = ANY;
    rewritten["dstSpecInterface"] = "";
    if (has(rule, KEY_LOOPBACK)) rewritten[KEY_LOOPBACK] = rule[KEY_LOOPBACK];
    rewritten["enabled"] = rule["enabled"];
    // guid and name are copied unchanged and target takes type's value, so the stored
    // "<name>-<type>" GUID still equals the version 2 "<name>-<target>".
    rewritten[KEY_GUID] = rule[KEY_GUID];
    rewritten[KEY_NAME] = rule[KEY_NAME];
    rewritten["protocol"] = rule["protocol"];
    // Every rewritten rule enters through the WAN interface and matches any source MAC.
    rewritten["srcInterface"] = "WAN";
    rewritten["srcSpecInterface"] = "";
    rewritten[KEY_SRC_MAC] = ANY;
    rewritten[KEY_TARGET] = rule[KEY_TYPE];
    rewritten[KEY_TO_ADDR] = rule["lanIp"];
    rewritten[KEY_TO_PORT] = portPairText(rule["lanPortStart"], rule["lanPortEnd"]);
    return rewritten;
}

}  // namespace GWX
}  // namespace NRV
