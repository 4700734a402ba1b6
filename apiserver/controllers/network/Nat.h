#pragma once
// A NAT rule (model "nat", array collection "nat" by "guid"): port
// forwarding (DNAT), source NAT and masquerading. A rule's GUID is always
// "<name>-<target>" ("<name>-<type>" in the older version 1 layout), derived
// by the model. Rules are checked by their own layout version.
#include <string>

#include <json/json.h>

#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class Nat : public Model {
public:
    Nat();
    // A rule holding `data`, with the same settings.
    explicit Nat(const Json::Value& data);

    unsigned getSupportedVersion() const override;
    // Derives the GUID from the rule as held before the merge, then merges.
    bool update(const std::string& path, const Json::Value& data) override;
    // Removes the stored rule with this rule's GUID.
    bool destroy() override;

    // "<name>-<target>" (version 2) or "<name>-<type>" (version 1) of a rule;
    // false when those members are no texts of at most 250 characters.
    static bool derivedGuid(const Json::Value& rule, std::string& guid);

protected:
    bool doValidate() override;

private:
    bool validateRuleV1();
    bool validateRuleV2();
    // Records a GUID other than the derived one; the checks go on.
    bool checkGuid(const std::string& typeKey);
};

// A valid version 1 rule in the version 2 layout.
Json::Value rewriteNatRuleV1(const Json::Value& rule);

}  // namespace GWX
}  // namespace NRV
