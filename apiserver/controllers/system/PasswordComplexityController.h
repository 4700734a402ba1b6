#pragma once
// Entry point "passwordComplexityRules": reads the password rules and lets
// administrators change them, which puts them into force at once.
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class PasswordComplexityController : public Controller {
public:
    PasswordComplexityController();
    ~PasswordComplexityController() override;

    bool doGet(const std::string& path, const Json::Value& request) override;
    bool doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;

protected:
    // Drops the member that older configurations carried and nothing reads.
    bool doMigrate(Json::Value& destination, const Json::Value& delta) override;
    // Only administrators change the rules, whatever the role permissions
    // say (restoring the defaults included).
    bool preEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;
};

}  // namespace GWX
}  // namespace NRV
