#pragma once
// The login policy text (object collection "policy"), which anybody may read,
// also before logging in; changing it needs the role's permission.
#include <cstdint>
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class Policy : public Model {
public:
    Policy();
    explicit Policy(const Json::Value& data);
    ~Policy() override;

protected:
    bool doValidate() override;
};

class PolicyController : public Controller {
public:
    PolicyController();
    ~PolicyController() override;

protected:
    // Reads are open to everyone; changes ask the role.
    bool isPermitted(uint8_t operation, const NRV::API::UserRole& role, const std::string& path,
                     const Json::Value& request) override;
};

}  // namespace GWX
}  // namespace NRV
