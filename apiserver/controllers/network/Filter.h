#pragma once
// A user-defined packet-filter rule (model "filter", array collection
// "filters" by "name"). Rules come in two layouts, told apart by "__v": the
// older direction-based one (1) and the current interface-based one (2);
// each rule is checked by its own layout.
#include <json/json.h>

#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class Filter : public Model {
public:
    Filter();
    // A rule holding `data`, with the same settings.
    explicit Filter(const Json::Value& data);

    unsigned getSupportedVersion() const override;

protected:
    bool doValidate() override;

private:
    bool validateRuleV1();
    bool validateRuleV2();
};

// A valid version 1 rule in the version 2 layout (a "FORWARD" rule whose
// interfaces follow the old direction and whose port lists come from the old
// port ranges).
Json::Value rewriteFilterRuleV1(const Json::Value& rule);

}  // namespace GWX
}  // namespace NRV
