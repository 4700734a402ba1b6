#pragma once
// Entry point "radius": the RADIUS client settings, and the RADIUS
// dictionary offered for download under "radius/downloaddictionary".
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class RadiusController : public Controller {
public:
    RadiusController();
    ~RadiusController() override;

    bool doGet(const std::string& path, const Json::Value& request) override;
};

}  // namespace GWX
}  // namespace NRV
