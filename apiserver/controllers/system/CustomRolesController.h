#pragma once
// Entry point "customRoles", model "customRole": the preset role definitions
// ("customRoles/preset/<role>") and the administrators' own roles. A change
// of a custom role is saved to the configuration file at once, reloaded into
// the permission manager (so it applies to the next request) and never left
// as an unsaved configuration change.
#include <string>

#include <json/json.h>

#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class CustomRolesController : public Controller {
public:
    CustomRolesController();
    ~CustomRolesController() override;

    bool doGet(const std::string& path, const Json::Value& request) override;
    bool doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool doRemove(const std::string& path, const Json::Value& request) override;

    // The definition `oldDefinition` with exactly the admin role's
    // endpoints: flags kept where it has them, read-only (GET and the fifth
    // flag) for endpoints new to it. False when it cannot be parsed or the
    // admin role is not loaded.
    static bool alignToAdminRole(const Json::Value& oldDefinition, Json::Value& aligned);

protected:
    // Stored custom roles follow the admin role's endpoints of a newer
    // firmware.
    bool doMigrate(Json::Value& destination, const Json::Value& delta) override;

private:
    bool getPresetRole(const std::string& roleName);
    // Reloads the roles into the permission manager and saves the collection.
    bool commitRoles();
};

}  // namespace GWX
}  // namespace NRV
