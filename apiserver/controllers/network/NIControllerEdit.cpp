// PUT of one network interface: the DHCP server on it follows the change, and
// the values the system reports are never taken from a client.
#include <cstdint>

#include <nrv/Logger.h>
#include <nrv/Text.h>

#include "controllers/network/Dhcp.h"
#include "controllers/network/NIController.h"
#include "controllers/network/NetworkInterfaces.h"
#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

using namespace NiKeys;
using NRV::API::findMember;

namespace {

// Compared exactly against the ipv4/ipv6 "mode" members; a mode not listed here, STATIC for IPv4
// included, leaves that section as sent in normaliseInterface.
const std::string MODE_STATIC = "STATIC";
const std::string MODE_DHCP = "DHCP";
const std::string MODE_DHCP_ADDRESSES_ONLY = "DHCP-ADDRESSES-ONLY";
const std::string MODE_AUTO = "AUTO";
const std::string MODE_AUTO_ADDRESSES_ONLY = "AUTO-ADDRESSES-ONLY";
const std::string MODE_DELEGATED = "DELEGATED";
// Written over each non-empty secret string by maskSecrets.
const std::string MASKED = "********";

// Gives an empty string for a non-object node, a missing key or a non-string value, so callers
// compare against constants without type checks.
std::string textOf(const Json::Value& node, const std::string& key) {
    const Json::Value* member = node.isObject() ? findMember(node, key) : nullptr;
    return member != nullptr && member->isString() ? member->asString() : std::string();
}

// a.b.c.d as a 32-bit number; a text without "." (or with a part that is no
// number) gives 0.
uint32_t dottedToNumber(const std::string& text) {
    if (text.find('.') == std::string::npos) return 0;
    const std::vector<std::string> parts = Text::split(text, '.');
    if (parts.size() != 4) return 0;
    uint32_t number = 0;
    for (const std::string& part : parts) {
        uint8_t octet = 0;
        if (!Text::parse(octet, part)) return 0;
        number = (number << 8) | octet;
    }
    return number;
}

// Resets the listed members of `node` to the template's values.
void resetMembers(Json::Value& node, const Json::Value& from, std::initializer_list<const char*> keys) {
    for (const char* key : keys) node[key] = from[key];
}

}  // namespace

bool NIController::isIpInSubnet(const std::string& address, const std::string& mask, const std::string& subnet) {
    const uint32_t ip = dottedToNumber(address);
    const uint32_t net = dottedToNumber(subnet);
    uint32_t bits = dottedToNumber(mask);
    if (bits == 0) {
        uint32_t prefixLength = 0;
        // A text that is no prefix length counts as 0, as a dotted 0.0.0.0.
        if (!Text::parse(prefixLength, mask)) prefixLength = 0;
        if (prefixLength > 32) {
            NRV_LOG_INFO("[NI]ip=%u mask=%s subnet=%u in %d", ip, mask.c_str(), net, 0);
            return false;
        }
        bits = prefixLength == 0 ? 0 : static_cast<uint32_t>(UINT32_MAX << (32 - prefixLength));
    }
    const bool inside = (ip & bits) == net;
    NRV_LOG_INFO("[NI]ip=%u mask=%u subnet=%u in %d", ip, bits, net, inside ? 1 : 0);
    return inside;
}

// Works on a copy and puts back template values (NI::defaultIpv4/defaultIpv6) for the members the
// system fills in the entry's mode. A WAN entry's IPv6 template carries mode AUTO.
Json::Value NIController::normaliseInterface(const Json::Value& entry) {
    Json::Value normal = entry;
    const std::string name = textOf(entry, NAME);
    const std::string bridge = textOf(entry, BRIDGE);
    const Json::Value ipv4Template = NI::defaultIpv4();
    Json::Value ipv6Template = NI::defaultIpv6();
    if (textOf(entry, TYPE) == TYPE_WAN) ipv6Template["mode"] = MODE_AUTO;

    // An entry bridged to itself, or with NO_BRIDGE, keeps its own addressing; only a bridge
    // naming another interface loses both sections to the templates.
    if (bridge != NO_BRIDGE && bridge != name) {
        // A bridge member carries no addresses of its own.
        normal[IPV4] = ipv4Template;
        normal[IPV6] = ipv6Template;
        return normal;
    }
    Json::Value* ipv4 = findMember(normal, IPV4);
    if (ipv4 != nullptr && ipv4->isObject()) {
        const std::string mode = textOf(*ipv4, "mode");
        // DHCP resets addresses and DNS servers; DHCP-ADDRESSES-ONLY keeps dns1 and dns2 as sent.
        if (mode == MODE_DHCP) {
            resetMembers(*ipv4, ipv4Template, {"ip", "mask", "gateway", "dns1", "dns2"});
        } else if (mode == MODE_DHCP_ADDRESSES_ONLY) {
            resetMembers(*ipv4, ipv4Template, {"ip", "mask", "gateway"});
        }
    }
    Json::Value* ipv6 = findMember(normal, IPV6);
    if (ipv6 == nullptr || !ipv6->isObject()) return normal;
    const Json::Value* enabled = findMember(*ipv6, "enabled");
    // An explicit false replaces the whole section, mode included, with the template. A missing or
    // non-bool enabled falls through to the mode rules.
    if (enabled != nullptr && enabled->isBool() && !enabled->asBool()) {
        *ipv6 = ipv6Template;
        return normal;
    }
    const std::string mode = textOf(*ipv6, "mode");
    // STATIC resets ip, linkLocalIp and the delegation members. Both AUTO modes also reset fixedIp
    // and gateway, and AUTO alone the DNS servers. DELEGATED resets the AUTO list plus
    // prefixDelegationEnabled.
    if (mode == MODE_STATIC) {
        resetMembers(*ipv6, ipv6Template, {"ip", "linkLocalIp", "prefixDelegationEnabled", "delegatedPrefixLength"});
    } else if (mode == MODE_AUTO) {
        resetMembers(*ipv6, ipv6Template, {"ip", "fixedIp", "linkLocalIp", "gateway", "dns1", "dns2"});
    } else if (mode == MODE_AUTO_ADDRESSES_ONLY) {
        resetMembers(*ipv6, ipv6Template, {"ip", "fixedIp", "linkLocalIp", "gateway"});
    } else if (mode == MODE_DELEGATED) {
        resetMembers(*ipv6, ipv6Template,
                     {"ip", "fixedIp", "linkLocalIp", "gateway", "dns1", "dns2", "prefixDelegationEnabled"});
    }
    return normal;
}

// The stored entry is found by the name in the body; the path only has to resolve in the read
// database. The entry is replaced by its normalised form and validated. The DHCP change is saved
// before the NI model, so a failed NI save leaves the DHCP change in place.
bool NIController::editInterface(const std::string& path, const Json::Value& entry) {
    if (!entry.isObject()) {
        response.setError("A network interface must be sent as a JSON object", 400);
        return false;
    }
    const std::string name = textOf(entry, NAME);
    const std::string type = textOf(entry, TYPE);
    const Json::Value* ipv4 = findMember(entry, IPV4);
    const std::string address = ipv4 != nullptr ? textOf(*ipv4, "ip") : std::string();
    const std::string mask = ipv4 != nullptr ? textOf(*ipv4, "mask") : std::string();
    const std::string mode = ipv4 != nullptr ? textOf(*ipv4, "mode") : std::string();

    // The DHCP server on this interface: off when the interface no longer
    // has a fixed address, else re-gatewayed. Saved only with the change.
    Dhcp dhcp;
    const int server = dhcp.findEnabledServer(name);
    bool dhcpChanged = false;
    if (server >= 0 && type == TYPE_LAN) {
        if (mode != MODE_STATIC) {
            dhcp.switchOffServer(server);
        } else {
            dhcp.setServerGateway(server, address);
            if (!isIpInSubnet(address, mask, dhcp.getServerSubnetAddress(server))) dhcp.switchOffServer(server);
        }
        dhcpChanged = true;
    }

    if (getReadDatabase().get(path, Json::Value::nullSingleton()).isNull()) {
        response.setError("data not found", 404);
        return false;
    }
    NI model;
    Json::Value* nis = findMember(model, NIS);
    Json::ArrayIndex index = 0;
    bool found = false;
    if (nis != nullptr && nis->isArray()) {
        for (; index < nis->size(); ++index) {
            // The first entry with the same name wins; later duplicates stay unchanged.
            if (textOf((*nis)[index], NAME) == name) {
                found = true;
                break;
            }
        }
    }
    if (!found) {
        response.setError("data not found", 404);
        return false;
    }
    (*nis)[index] = normaliseInterface(entry);
    if (!model.isValid()) {
        response.setError(model.getError(), static_cast<uint32_t>(model.getErrorCode()));
        return false;
    }
    // A DHCP save failure is only logged; the interface change still proceeds and can answer
    // success.
    if (dhcpChanged && !dhcp.validateAndSave()) {
        NRV_LOG_WARNING("[NI] DHCP server of %s not updated: %s", name.c_str(), dhcp.getError().c_str());
    }
    if (!model.save()) {
        response.setError(model.getError(), static_cast<uint32_t>(model.getErrorCode()));
        return false;
    }
    response.setSuccess();
    return true;
}

// Works on a copy. Empty or non-string secrets are left as they are, so the log still shows
// whether a secret is set.
Json::Value NIController::maskSecrets(const Json::Value& entry) {
    Json::Value masked = entry;
    Json::Value* dot1x = masked.isObject() ? findMember(masked, DOT1X) : nullptr;
    Json::Value* params = dot1x != nullptr && dot1x->isObject() ? findMember(*dot1x, "params") : nullptr;
    if (params == nullptr || !params->isObject()) return masked;
    for (const char* key : {"password", "privateKey", "privateKeyPassword"}) {
        Json::Value* secret = findMember(*params, key);
        if (secret != nullptr && secret->isString() && !secret->asString().empty()) *secret = MASKED;
    }
    return masked;
}

}  // namespace GWX
}  // namespace NRV
