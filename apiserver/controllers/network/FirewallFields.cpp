/*
 * Shared field checks for firewall rules. Each takes the rule, the key names, and an error code
 * and text that it fills on refusal, then returns false. Some checks append to the text and others
 * replace it, so a caller that chains them may see several messages or only the last. Text fields
 * go through textField, which refuses a missing member, a non-text member or one longer than the
 * model's limit. The file also holds the rule-version gate for the entry points and the check of
 * port-forward rules against the HTTPS WAN port.
 */
#include "controllers/network/FirewallFields.h"

#include <algorithm>
#include <initializer_list>
#include <vector>

#include <nrv/Text.h>

#include "controllers/network/RemoteAccess.h"
#include "core/Database.h"
#include "core/FieldValidators.h"
#include "core/JsonPath.h"
#include "core/Model.h"
#include "core/TextValidators.h"
#include "session/Response.h"

namespace NRV {
namespace GWX {

namespace {

const uint32_t MAX_TEXT = NRV::API::Model::MAX_STRING_LENGTH;
const char ANY[] = "ANY";
const char PORT_TAIL[] = "] is not a valid port. This field can be set to 'ANY' or a value between 1 and 65535";
const char ADDRESS_TAIL[] = "] is not a valid ip address. This field can be set to 'ANY'";

// Both append and replace set 400 and return false, so `ok || append(...)` reads as "check, or
// refuse".
bool append(int32_t& code, std::string& text, const std::string& message) {
    code = 400;
    text += message;
    return false;
}

bool replace(int32_t& code, std::string& text, const std::string& message) {
    code = 400;
    text = message;
    return false;
}

bool isOneOf(const std::string& value, std::initializer_list<const char*> options) {
    return std::any_of(options.begin(), options.end(), [&value](const char* option) { return value == option; });
}

// The member as a text field: set, a text, at most 250 characters; the text
// check's message is appended otherwise.
bool textField(const Json::Value& node, const std::string& key, int32_t& code, std::string& text,
               std::string& value) {
    if (!NRV::API::checkString(node, key, MAX_TEXT, code, text)) return false;
    // The member is read only after checkString has passed.
    value = NRV::API::findMember(node, key)->asString();
    return true;
}

bool isEmptyOrAny(const std::string& value) { return value.empty() || value == ANY; }

// A text field holding one of `options`; `refusal` is appended otherwise.
bool checkOption(const Json::Value& node, const std::string& key, std::initializer_list<const char*> options,
                 const std::string& refusal, int32_t& code, std::string& text) {
    std::string value;
    if (!textField(node, key, code, text, value)) return false;
    return isOneOf(value, options) || append(code, text, refusal);
}

// The mask as text: a text unchanged, a number as its decimal text, anything
// else (a missing key included) empty.
std::string maskText(const Json::Value& node, const std::string& key) {
    const Json::Value* mask = NRV::API::findMember(node, key);
    if (mask == nullptr) return std::string();
    if (mask->isString()) return mask->asString();
    if (mask->isNumeric()) return NRV::API::Model::numberToString(*mask);
    return std::string();
}

bool isInterfaceName(const std::string& value) {
    // Besides the fixed names, any name starting with "ppp", "wlan", "eth" or "br" passes. So
    // "eth0" and "br-lan" are accepted, but "usb0" is not.
    return isOneOf(value, {"WAN", "CELLULAR", "WIFI", "WIFI_AP", "ETHERNET", "LAN", "OPENVPN", ANY}) ||
           NRV::Text::startsWith(value, "ppp") || NRV::Text::startsWith(value, "wlan") ||
           NRV::Text::startsWith(value, "eth") || NRV::Text::startsWith(value, "br");
}

// A tunnel device name: 1-15 characters, a letter first, then letters,
// digits, "-" and "_".
bool isTunnelDeviceName(const std::string& value) {
    // For example, "tun_0" passes, "0tun" fails on its first character, and a 16-character name
    // fails on length.
    if (value.empty() || value.size() > 15) return false;
    const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!isLetter(value[0])) return false;
    return std::all_of(value.begin(), value.end(), [&isLetter](char c) {
        return isLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// The message of one refused port-list item.
std::string portListMessage(const std::string& key, const std::string& tail, std::size_t index, std::size_t items) {
    // The index is added only when the list has two or more items. For "80,abc" under dstPort, the
    // message reads "[dstPort] contains an invalid port at csv index [1]".
    std::string message = "[" + key + tail;
    if (items >= 2) message += " at csv index [" + NRV::Text::format(static_cast<uint64_t>(index)) + "]";
    return message;
}

}  // namespace

bool checkRuleAction(const Json::Value& node, int32_t& code, std::string& text) {
    return checkOption(node, "action", {"ACCEPT", "DROP", "LOG", "REJECT"},
                       "[action] is invalid. Options: [ACCEPT, DROP, LOG, REJECT]", code, text);
}

bool checkRuleDirection(const Json::Value& node, int32_t& code, std::string& text) {
    return checkOption(node, "direction", {"INGRESS", "EGRESS"}, "[direction] is invalid. Options: [INGRESS, EGRESS]",
                       code, text);
}

bool checkRuleProtocol(const Json::Value& node, int32_t& code, std::string& text) {
    return checkOption(node, "protocol", {"TCP", "UDP", "TCP/UDP", ANY},
                       "[protocol] is not a valid. Options: [TCP, UDP, TCP/UDP, ANY]", code, text);
}

// This always refuses, replacing any earlier text.
bool rejectArrayField(const std::string& key, int32_t& code, std::string& text) {
    return replace(code, text, "[" + key + "] does not support arrays at this time");
}

bool checkRuleAddressAndMask(const Json::Value& node, const std::string& addressKey, const std::string& maskKey,
                             int32_t& code, std::string& text) {
    std::string address;
    if (!textField(node, addressKey, code, text, address)) return false;
    // An empty or "ANY" address ends the check before the mask is looked at.
    if (isEmptyOrAny(address)) return true;
    if (!NRV::API::isValidIpv4(address)) return append(code, text, "[" + addressKey + ADDRESS_TAIL);

    const int32_t savedCode = code;
    const std::string savedText = text;
    uint32_t prefixLength = 0;
    if (NRV::API::checkMask(node, maskKey, prefixLength, code, text)) return true;
    if (isOneOf(maskText(node, maskKey), {"", "0", "0.0.0.0"})) {
        code = savedCode;
        text = savedText;
        return true;
    }
    // Here checkMask refused a real mask, and its message stays in the text.
    return false;
}

bool checkRuleMac(const Json::Value& node, const std::string& key, int32_t& code, std::string& text) {
    std::string mac;
    if (!textField(node, key, code, text, mac)) return false;
    return isEmptyOrAny(mac) || NRV::API::isValidMacAddress(mac) ||
           append(code, text,
                  "[" + key +
                      "] is not a valid MAC address (Ex: AB:CD:EF:FE:DC:BA). This field can be empty or set to 'ANY'");
}

bool checkRuleAddress(const Json::Value& node, const std::string& key, int32_t& code, std::string& text) {
    std::string address;
    if (!textField(node, key, code, text, address)) return false;
    return isEmptyOrAny(address) || NRV::API::isValidIpv4(address) || append(code, text, "[" + key + ADDRESS_TAIL);
}

bool checkRulePort(const Json::Value& node, const std::string& key, int32_t& code, std::string& text,
                   uint64_t& port) {
    // port is reset first, so a refused value or an "ANY" value leaves 0.
    port = 0;
    const std::string refusal = "[" + key + PORT_TAIL;
    // The scratch code and text keep the type probes from adding their messages; only the single
    // port refusal reaches the caller.
    int32_t scratchCode = 0;
    std::string scratchText;
    // A text is parsed as a number, and an empty or "ANY" text means any port, leaving port at 0.
    // A non-text member must be an unsigned integer. Either way the value must lie between 1 and
    // 65535, so "0" and 70000 are both refused.
    if (NRV::API::checkString(node, key, MAX_TEXT, scratchCode, scratchText)) {
        const std::string value = NRV::API::findMember(node, key)->asString();
        if (isEmptyOrAny(value)) return true;
        if (!NRV::Text::parse(port, value)) {
            port = 0;
            return append(code, text, refusal);
        }
    } else {
        if (!NRV::API::checkUInt(node, key, scratchCode, scratchText)) return append(code, text, refusal);
        port = NRV::API::findMember(node, key)->asUInt64();
    }
    return (port >= 1 && port <= 65535) || append(code, text, refusal);
}

bool checkRulePortRange(const Json::Value& node, const std::string& startKey, const std::string& endKey,
                        int32_t& code, std::string& text) {
    uint64_t start = 0;
    uint64_t end = 0;
    if (!checkRulePort(node, startKey, code, text, start)) return false;
    if (!checkRulePort(node, endKey, code, text, end)) return false;
    // Each end is checked on its own first. Then 100 to 80 is refused, while 80 to 80 passes. An
    // "ANY" end counts as 0, so an "ANY" start with a numeric end passes, but a numeric start with
    // an "ANY" end is refused.
    return end >= start ||
           append(code, text, "[" + startKey + "]-[" + endKey + "] is not a valid port range.");
}

bool checkRuleInterface(const Json::Value& node, const std::string& interfaceKey, const std::string& specKey,
                        int32_t& code, std::string& text) {
    // A missing interface is allowed. A present one must be a known name, and its refusal replaces
    // the text.
    const bool hasInterface = NRV::API::findMember(node, interfaceKey) != nullptr;
    std::string interface;
    if (hasInterface) {
        if (!textField(node, interfaceKey, code, text, interface)) return false;
        if (!isInterfaceName(interface)) {
            return replace(code, text, "[" + interfaceKey + "] contains an invalid interface");
        }
    }
    // Only OPENVPN needs the spec interface, and it must then be a tunnel device name. With any
    // other interface, or none, the spec may be present only as an empty text.
    const bool isOpenVpn = hasInterface && interface == "OPENVPN";
    if (NRV::API::findMember(node, specKey) != nullptr) {
        std::string device;
        if (!textField(node, specKey, code, text, device)) return false;
        if (isOpenVpn) {
            if (!isTunnelDeviceName(device)) {
                return replace(code, text,
                               "[" + specKey +
                                   "] must start with a letter, may only contain alpha-numberyc, hyphen and underscore "
                                   "characters, and be maximum of 15 characters");
            }
        } else if (!device.empty()) {
            return replace(code, text, "[" + specKey + "] must not be set with [" + interfaceKey + "] field value");
        }
    } else if (isOpenVpn) {
        return replace(code, text, "[" + specKey + "] is required with this [" + interfaceKey + "] value");
    }
    return true;
}

bool checkRulePortList(const Json::Value& node, const std::string& key, int32_t& code, std::string& text) {
    std::string list;
    // A missing list is refused by textField. An empty or "ANY" list passes without looking at the
    // protocol.
    if (!textField(node, key, code, text, list)) return false;
    if (isEmptyOrAny(list)) return true;

    int32_t scratchCode = 0;
    std::string scratchText;
    std::string protocol;
    // Ports need a protocol containing TCP or UDP, in any letter case. A missing protocol, or
    // "ANY", is refused here.
    if (!textField(node, "protocol", scratchCode, scratchText, protocol) ||
        (NRV::Text::toUpperCase(protocol).find("UDP") == std::string::npos &&
         NRV::Text::toUpperCase(protocol).find("TCP") == std::string::npos)) {
        return replace(code, text, "[protocol] must be set to TCP or UDP or both when specifying ports");
    }

    // Empty parts are kept: "80:" is a range whose end is no port.
    const std::vector<std::string> items = NRV::Text::split(list, ',');
    for (std::size_t index = 0; index < items.size(); ++index) {
        const std::string& item = items[index];
        std::vector<std::string> parts;
        // A colon takes precedence over a hyphen as the range separator. "1000-2000" and
        // "1000:2000" both give two parts, while "1:2:3" gives three and is refused.
        if (item.find(':') != std::string::npos) parts = NRV::Text::split(item, ':');
        else if (item.find('-') != std::string::npos) parts = NRV::Text::split(item, '-');
        else parts.push_back(item);

        const auto refuse = [&](const std::string& tail) {
            return replace(code, text, portListMessage(key, tail, index, items.size()));
        };
        // A lone item must be a valid port. For example, "80,443,8000:8080" checks 80 and 443 one
        // by one and 8000 to 8080 as a range.
        if (parts.size() == 1) {
            if (!NRV::API::isValidPort(parts[0])) return refuse("] contains an invalid port");
            continue;
        }
        if (parts.size() > 2) return refuse("] contains an invalid port range setting");
        uint32_t first = 0;
        uint32_t second = 0;
        if (!NRV::API::parsePort(parts[0], first)) {
            return refuse("] contains an invalid starting port range setting [" + parts[0] + "]");
        }
        if (!NRV::API::parsePort(parts[1], second)) {
            return refuse("] contains an invalid ending port range setting [" + parts[1] + "]");
        }
        // Equal ends such as "80:80" pass; only a descending range is refused.
        if (first > second) return refuse("] contains an invalid port range order");
    }
    return true;
}

bool checkRuleEndpoint(const Json::Value& node, const std::string& addressKey, const std::string& maskKey,
                       const std::string& portKey, int32_t& code, std::string& text) {
    // A mask without an address is refused. With both present, the mask is checked together with
    // the address, and then the address alone.
    const bool hasAddress = NRV::API::findMember(node, addressKey) != nullptr;
    const bool hasMask = NRV::API::findMember(node, maskKey) != nullptr;
    if (hasAddress) {
        if (hasMask && !checkRuleAddressAndMask(node, addressKey, maskKey, code, text)) return false;
        if (!checkRuleAddress(node, addressKey, code, text)) return false;
    } else if (hasMask) {
        return append(code, text, "[" + maskKey + "] requires [" + addressKey + "] be set");
    }
    const Json::Value* port = NRV::API::findMember(node, portKey);
    if (port != nullptr) {
        // A text port is checked as a port list. Any port that is not a text gets the array
        // refusal.
        if (port->isString()) return checkRulePortList(node, portKey, code, text);
        return rejectArrayField(portKey, code, text);
    }
    return true;
}

bool checkRuleVersion(const Json::Value& data, unsigned supportedVersion, int32_t& code, std::string& text) {
    const Json::Value* version = NRV::API::findMember(data, NRV::API::VERSION_KEY);
    // The version must be an integer and not negative. So "2" as text or -1 is "not defined",
    // while 1 against a supported 2 is "not supported".
    if (version == nullptr || !version->isIntegral() || (version->isInt64() && version->asInt64() < 0)) {
        return replace(code, text, "Rule version is not defined.");
    }
    const uint64_t number = version->asUInt64();
    if (number != supportedVersion) {
        return replace(code, text, "Rule version [" + NRV::Text::format(number) + "] is not supported.");
    }
    return true;
}

bool conflictsWithHttpsWanPort(const Json::Value& rule, bool httpsWanEnabled, uint64_t httpsPort,
                               std::string& text) {
    int32_t scratchCode = 0;
    uint64_t start = 0;
    uint64_t end = 0;
    // Invalid WAN ports count as a conflict, and the port message is appended to the caller's
    // text. A valid rule conflicts only when it is a DNAT rule, HTTPS on WAN is enabled and the
    // HTTPS port lies between start and end inclusive. For example, a DNAT rule for ports 400 to
    // 500 conflicts with HTTPS port 443.
    if (!checkRulePort(rule, "wanPortStart", scratchCode, text, start)) return true;
    if (!checkRulePort(rule, "wanPortEnd", scratchCode, text, end)) return true;
    const Json::Value* type = NRV::API::findMember(rule, "type");
    if (type == nullptr || !type->isString() || type->asString() != "DNAT") return false;
    if (!httpsWanEnabled) return false;
    if (httpsPort >= start && httpsPort <= end) {
        text = "Port(s) conflicts with HTTPS WAN port";
        return true;
    }
    return false;
}

bool conflictsWithHttpsWanPort(const Json::Value& rule, std::string& text) {
    // This reads the current remote-access settings on each call and defers to the overload above.
    const RemoteAccess remoteAccess;
    return conflictsWithHttpsWanPort(rule, remoteAccess.isHttpsWanEnabled(), remoteAccess.getHttpsPort(), text);
}

bool passesRuleVersionGate(const Json::Value& data, unsigned supportedVersion, NRV::API::Response& response) {
    // Arrays pass without a version check.
    if (data.isArray()) return true;
    int32_t code = 0;
    std::string text;
    if (checkRuleVersion(data, supportedVersion, code, text)) return true;
    // The refusal's code, 400, becomes the HTTP status of the response.
    response.setError(text, static_cast<uint32_t>(code));
    return false;
}

}  // namespace GWX
}  // namespace NRV
