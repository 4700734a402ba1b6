#pragma once
// Entry point "permissions", no model: what the caller's own role may do,
// the "permissions" member of its loaded definition, for any path below.
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class PermissionsController : public Controller {
public:
    PermissionsController();
    ~PermissionsController() override;

    bool doGet(const std::string& path, const Json::Value& request) override;
};

}  // namespace GWX
}  // namespace NRV
