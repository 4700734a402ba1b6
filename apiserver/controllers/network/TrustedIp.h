#pragma once
// The trusted source addresses (model and collection "trustedIp", one
// object): a whitelist or blacklist of rules, each naming a source subnet or
// address range with a protocol and destination ports.
#include <cstdint>
#include <string>

#include <json/json.h>

#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class TrustedIp : public Model {
public:
    TrustedIp();
    // Settings holding `data`.
    explicit TrustedIp(const Json::Value& data);

    // Checks one rule; false with the rule's message in the model's error.
    bool validateRule(const Json::Value& rule);

    // A dotted IPv4 text as a number, the first octet highest.
    static bool addressToNumber(const std::string& text, uint32_t& number);
    // A prefix length 0-32, or a dotted mask of contiguous leading ones.
    static bool isValidMask(const std::string& text);

protected:
    bool doValidate() override;

private:
    bool validateSubnetMode(const Json::Value& rule);
    bool validateRangeMode(const Json::Value& rule);
};

}  // namespace GWX
}  // namespace NRV
