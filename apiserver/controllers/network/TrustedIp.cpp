/*
 * Model of the single trusted-IP settings object. doValidate checks "enabled", a "mode" of
 * whitelist or blacklist, and every element of "rules", prefixing a failing rule's message with
 * its index. validateRule checks the rule's texts, then runs the subnet or range check chosen by
 * "ipMode", then the protocol and destination ports. The static helpers turn dotted addresses into
 * numbers and check masks without needing a model.
 */
#include "controllers/network/TrustedIp.h"

#include <nrv/Text.h>

#include "controllers/network/FirewallFields.h"
#include "core/JsonPath.h"
#include "core/TextValidators.h"

namespace NRV {
namespace GWX {

namespace {

std::string textOf(const Json::Value& node, const char* key) {
    // A missing member and a non-string member both read as an empty string, so later comparisons
    // treat them alike.
    const Json::Value* member = NRV::API::findMember(node, key);
    return member != nullptr && member->isString() ? member->asString() : std::string();
}

bool isEmptyOrAny(const std::string& text) { return text.empty() || text == "ANY"; }

}  // namespace

TrustedIp::TrustedIp() : Model(Builder("trustedIp", "trustedIp").resolveDefaults()) {}

TrustedIp::TrustedIp(const Json::Value& data)
    : Model(Builder("trustedIp", "trustedIp").setDefaults(data).resolveDefaults()) {}

bool TrustedIp::addressToNumber(const std::string& text, uint32_t& number) {
    if (!NRV::API::isValidIpv4(text)) return false;
    uint32_t value = 0;
    for (const std::string& part : NRV::Text::split(text, '.')) {
        uint32_t octet = 0;
        if (!NRV::Text::parse(octet, part)) return false;
        value = (value << 8) | octet;
    }
    number = value;
    return true;
}

bool TrustedIp::isValidMask(const std::string& text) {
    uint32_t prefix = 0;
    // Plain numbers are tried first as prefix lengths: "24" and "0" pass, "33" fails.
    if (NRV::Text::parse(prefix, text)) return prefix <= 32;
    uint32_t mask = 0;
    if (!addressToNumber(text, mask)) return false;
    // Contiguous ones from the top: the inverted mask plus one is a power of two.
    const uint64_t inverted = static_cast<uint64_t>(~mask) + 1;
    return (inverted & (inverted - 1)) == 0;
}

bool TrustedIp::doValidate() {
    // Clears what an earlier run left, since errorText is copied into rule messages below.
    errorText.clear();
    errorCode = 0;
    if (!validateBool("enabled")) return false;
    if (!validateString("mode", MAX_STRING_LENGTH)) return false;
    const std::string mode = textOf(*this, "mode");
    if (mode != "whitelist" && mode != "blacklist") {
        return fail("[mode] is not valid. Options: [whitelist, blacklist]");
    }
    if (!validateArray("rules")) return false;
    const Json::Value& rules = (*this)["rules"];
    // E.g. a bad third rule reports "[rules][2] - check failed. " followed by the rule's own
    // message, which is read before fail replaces it.
    for (Json::ArrayIndex index = 0; index < rules.size(); ++index) {
        const std::string prefix = "[rules][" + NRV::Text::format(static_cast<uint32_t>(index)) + "] - ";
        if (!rules[index].isObject()) return fail(prefix + "must be an object.");
        if (!validateRule(rules[index])) return fail(prefix + "check failed. " + errorText);
    }
    return true;
}

bool TrustedIp::validateRule(const Json::Value& rule) {
    if (!validateStringIn(rule, "name", MAX_STRING_LENGTH) || !validateStringIn(rule, "ipMode", MAX_STRING_LENGTH)) {
        return false;
    }
    const std::string ipMode = textOf(rule, "ipMode");
    if (ipMode != "subnet" && ipMode != "range") return fail("[ipMode] is not valid. Options: [subnet, range]");
    // All four address members must be strings in both modes, including the ones that must be
    // empty.
    for (const char* key : {"subnetSrcAddr", "subnetSrcMask", "rangeSrcAddrStart", "rangeSrcAddrEnd"}) {
        if (!validateStringIn(rule, key, MAX_STRING_LENGTH)) return false;
    }
    if (!(ipMode == "subnet" ? validateSubnetMode(rule) : validateRangeMode(rule))) return false;
    if (!validateStringIn(rule, "protocol", MAX_STRING_LENGTH)) return false;
    const std::string protocol = textOf(rule, "protocol");
    if (protocol != "TCP" && protocol != "UDP" && protocol != "TCP/UDP" && protocol != "ANY") {
        return fail("[protocol] is not valid. Options: [TCP, UDP, TCP/UDP, ANY]");
    }
    // Ports are checked last by the shared firewall helper, which writes the model's error fields
    // directly.
    return checkRulePortList(rule, "dstPort", errorCode, errorText);
}

bool TrustedIp::validateSubnetMode(const Json::Value& rule) {
    const std::string address = textOf(rule, "subnetSrcAddr");
    const std::string mask = textOf(rule, "subnetSrcMask");
    // An empty or "ANY" address means any source and forbids a mask; a real address may carry a
    // mask or none.
    if (!isEmptyOrAny(address)) {
        if (!NRV::API::isValidIpv4(address)) {
            return fail("[subnetSrcAddr] is not a valid ip address. This field can be set to 'ANY'");
        }
        if (!mask.empty() && !isValidMask(mask)) {
            return fail("[subnetSrcMask] is not a valid mask. Expecting 0-32 or IP notation (255.255.255.0)");
        }
    } else if (!mask.empty()) {
        return fail("[subnetSrcMask] must be empty if IP address is not specified.");
    }
    // The range members must be empty here; "ANY" is not accepted for them.
    if (!textOf(rule, "rangeSrcAddrStart").empty()) {
        return fail("[rangeSrcAddrStart] must be empty in subnet ip mode.");
    }
    if (!textOf(rule, "rangeSrcAddrEnd").empty()) return fail("[rangeSrcAddrEnd] must be empty in subnet ip mode.");
    return true;
}

bool TrustedIp::validateRangeMode(const Json::Value& rule) {
    uint32_t start = 0;
    uint32_t end = 0;
    // Both ends are required; e.g. an empty end fails as an invalid address.
    if (!addressToNumber(textOf(rule, "rangeSrcAddrStart"), start)) {
        return fail("[rangeSrcAddrStart] is not a valid ip address.");
    }
    if (!addressToNumber(textOf(rule, "rangeSrcAddrEnd"), end)) {
        return fail("[rangeSrcAddrEnd] is not a valid ip address.");
    }
    if (start > end) return fail("[rangeSrcAddrStart] cannot be greater than [rangeSrcAddrEnd].");
    if (!isEmptyOrAny(textOf(rule, "subnetSrcAddr"))) {
        return fail("[subnetSrcAddr] must be empty or 'ANY' in range ip mode.");
    }
    if (!textOf(rule, "subnetSrcMask").empty()) return fail("[subnetSrcMask] must be empty in range ip mode.");
    return true;
}

}  // namespace GWX
}  // namespace NRV
