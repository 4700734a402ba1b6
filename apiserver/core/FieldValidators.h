#pragma once
// Checks of one member of a JSON object. The messages reach the client
// unchanged. A failing check appends its one message to `error` (nothing in
// between, so several failures read as one text) and sets `code` to 400; a
// passing check leaves both alone. Every message starts with "[member]",
// except the one for a node that is not an object.
#include <cstdint>
#include <string>
#include <vector>

#include <json/json.h>

namespace NRV {
namespace API {

bool checkSet(const Json::Value& node, const std::string& member, int32_t& code, std::string& error);
bool checkObject(const Json::Value& node, const std::string& member, int32_t& code, std::string& error);
bool checkArray(const Json::Value& node, const std::string& member, int32_t& code, std::string& error);
bool checkBool(const Json::Value& node, const std::string& member, int32_t& code, std::string& error);
// A text of at most `maximumLength` bytes.
bool checkString(const Json::Value& node, const std::string& member, uint32_t maximumLength, int32_t& code,
                 std::string& error);
// A number with an integer value in the signed 32-bit range (5.0 counts).
bool checkInt(const Json::Value& node, const std::string& member, int32_t& code, std::string& error);
// As checkInt, and not negative.
bool checkUInt(const Json::Value& node, const std::string& member, int32_t& code, std::string& error);
bool checkDouble(const Json::Value& node, const std::string& member, int32_t& code, std::string& error);
// A prefix length 1-32, as a number, a decimal text or a dotted mask; the
// length goes to `prefixLength`.
bool checkMask(const Json::Value& node, const std::string& member, uint32_t& prefixLength, int32_t& code,
               std::string& error);
// A prefix length 0-32, as a number, a decimal text or a contiguous dotted mask.
bool checkMaskZero(const Json::Value& node, const std::string& member, int32_t& code, std::string& error);
// The address and name checks accept the empty text.
bool checkIpAddress(const Json::Value& node, const std::string& member, int32_t& code, std::string& error);
bool checkIpv6Address(const Json::Value& node, const std::string& member, int32_t& code, std::string& error);
bool checkIpv6InterfaceAddress(const Json::Value& node, const std::string& member, int32_t& code,
                               std::string& error);
bool checkDomainName(const Json::Value& node, const std::string& member, int32_t& code, std::string& error);
bool checkIpOrDomain(const Json::Value& node, const std::string& member, int32_t& code, std::string& error);
// 1-65535, as a number or a decimal text.
bool checkPort(const Json::Value& node, const std::string& member, int32_t& code, std::string& error);
bool checkMacAddress(const Json::Value& node, const std::string& member, int32_t& code, std::string& error);
bool checkInterfaceName(const Json::Value& node, const std::string& member, int32_t& code, std::string& error);
// A text equal to one of `options` (case counts); the message lists them:
// "[type] is invalid. Options: [INFO, WARNING, ERROR]".
bool checkOption(const Json::Value& node, const std::string& member, const std::vector<std::string>& options,
                 int32_t& code, std::string& error);

}  // namespace API
}  // namespace NRV
