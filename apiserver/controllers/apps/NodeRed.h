#pragma once
// The Node-RED switch (collection "nodeRed"): "enabled" runs the flow editor
// together with its TLS tunnel.
#include <json/json.h>

#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class NodeRed : public Model {
public:
    NodeRed();
    ~NodeRed() override;

    // The stored "enabled"; false unless it is the boolean true.
    bool isEnabled() const;

protected:
    bool doValidate() override;
};

}  // namespace GWX
}  // namespace NRV
