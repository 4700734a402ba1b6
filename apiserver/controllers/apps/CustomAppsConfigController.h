#pragma once
// Entry point "customAppsConfig": the custom applications settings with the
// default GET and PUT, guarded so that custom applications once allowed stay
// allowed and "enabled" does not change while the system is still carrying
// out the previous switch.
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class CustomAppsConfigController : public Controller {
public:
    CustomAppsConfigController();
    ~CustomAppsConfigController() override;

    // Set by the system while it starts or stops the custom applications.
    static const char* const BUSY_MARKER;

protected:
    bool preEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;
};

}  // namespace GWX
}  // namespace NRV
