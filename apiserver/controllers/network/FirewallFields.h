#pragma once
// Checks of the fields that packet-filter, NAT, trusted-address and IP-pipe
// rules share (actions, directions, protocols, addresses, masks, MAC
// addresses, ports, port lists, interfaces), so that a field is accepted or
// refused the same way, with the same message, in every kind of rule.
//
// Each check reads one rule node and reports like the field validators: a
// refusal sets `code` to 400 and records its message in `text`. Most checks
// append their message after any text already there; checkRuleInterface,
// checkRulePortList, rejectArrayField and conflictsWithHttpsWanPort replace
// the text with their own message (the messages of the plain text check they
// run first are always appended). A failure that a check tolerates is
// withdrawn: `code` and `text` are put back as they were.
#include <cstdint>
#include <string>

#include <json/json.h>

namespace NRV {
namespace API {
class Response;
}

namespace GWX {

// "action": "ACCEPT", "DROP", "LOG" or "REJECT".
bool checkRuleAction(const Json::Value& node, int32_t& code, std::string& text);
// "direction": "INGRESS" or "EGRESS".
bool checkRuleDirection(const Json::Value& node, int32_t& code, std::string& text);
// "protocol": "TCP", "UDP", "TCP/UDP" or "ANY" (exact case).
bool checkRuleProtocol(const Json::Value& node, int32_t& code, std::string& text);
// Always refuses: "[key] does not support arrays at this time" (replaces).
bool rejectArrayField(const std::string& key, int32_t& code, std::string& text);
// An address (empty, "ANY" or IPv4) with its mask; a real address takes a
// mask of 1-32 or dotted notation, and "", "0", "0.0.0.0" or no mask at all.
bool checkRuleAddressAndMask(const Json::Value& node, const std::string& addressKey, const std::string& maskKey,
                             int32_t& code, std::string& text);
// Empty, "ANY" or a MAC address such as AB:CD:EF:FE:DC:BA.
bool checkRuleMac(const Json::Value& node, const std::string& key, int32_t& code, std::string& text);
// Empty, "ANY" or an IPv4 address.
bool checkRuleAddress(const Json::Value& node, const std::string& key, int32_t& code, std::string& text);
// One port: a text ("", "ANY" or 1-65535) or an unsigned number 1-65535.
// `port` is 0 for "" and "ANY".
bool checkRulePort(const Json::Value& node, const std::string& key, int32_t& code, std::string& text,
                   uint64_t& port);
// Two single ports, the end not below the start ("" and "ANY" count as 0).
bool checkRulePortRange(const Json::Value& node, const std::string& startKey, const std::string& endKey,
                        int32_t& code, std::string& text);
// An interface word or name, and the tunnel device that interface "OPENVPN"
// needs (and that every other interface must leave empty).
bool checkRuleInterface(const Json::Value& node, const std::string& interfaceKey, const std::string& specKey,
                        int32_t& code, std::string& text);
// A comma-separated list of ports and ranges ("start:end" or "start-end"),
// or "" or "ANY"; a real list needs a "protocol" holding TCP or UDP.
bool checkRulePortList(const Json::Value& node, const std::string& key, int32_t& code, std::string& text);
// One side of a rule: address, mask (only with an address) and port list.
bool checkRuleEndpoint(const Json::Value& node, const std::string& addressKey, const std::string& maskKey,
                       const std::string& portKey, int32_t& code, std::string& text);

// The version gate of single-rule writes: `data` must carry "__v" as an
// unsigned number equal to `supportedVersion` ("Rule version is not
// defined." when it is missing or not such a number, a text "2" included;
// "Rule version [n] is not supported." for another number). Replaces.
bool checkRuleVersion(const Json::Value& data, unsigned supportedVersion, int32_t& code, std::string& text);
// The same gate for a controller's write: a whole array passes (each element
// is gated when it is added); a refusal goes into `response`.
bool passesRuleVersionGate(const Json::Value& data, unsigned supportedVersion, NRV::API::Response& response);

// True when a NAT rule must be refused: a WAN port that is no port, or a
// "DNAT" whose WAN range "wanPortStart".."wanPortEnd" holds the HTTPS port
// while HTTPS is open on the WAN side. Writes only the text; the caller sets
// the code. The first form reads the stored remote-access settings.
bool conflictsWithHttpsWanPort(const Json::Value& rule, std::string& text);
bool conflictsWithHttpsWanPort(const Json::Value& rule, bool httpsWanEnabled, uint64_t httpsPort,
                               std::string& text);

}  // namespace GWX
}  // namespace NRV
