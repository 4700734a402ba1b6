#pragma once
// /api/nodeRed: the Node-RED switch on devices with the "nodeRed"
// capability. A PUT takes effect at once (unless "apply" is "later"): the
// TLS tunnel and Node-RED are started or stopped through their init scripts,
// the tunnel coming up first and going down last.
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class NodeRedController : public Controller {
public:
    NodeRedController();
    ~NodeRedController() override;

    // True exactly when the request's "apply" is the text "later".
    static bool isApplyLater(const Json::Value& request);

protected:
    bool postEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool doApplyNow() override;
    bool isSupported(const std::string& path, const Json::Value& request) override;
};

}  // namespace GWX
}  // namespace NRV
