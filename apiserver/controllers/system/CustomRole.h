#pragma once
// One custom user role definition of the array collection "customRoles",
// identified by "name": {"name", "description", "permissions"}, where
// "permissions" names exactly the admin role's endpoints, each with its five
// flags.
#include <string>

#include <json/json.h>

#include "core/GatewayModel.h"
#include "session/RoleDescriptor.h"
#include "session/UserRole.h"

namespace NRV {
namespace GWX {

class CustomRole : public Model {
public:
    CustomRole();
    ~CustomRole() override;

    // The definition parses and its name follows the role name rule.
    bool doValidate() override;

    // The loaded definition of a role; false when the permission manager
    // has none.
    static bool getRoleDescriptor(const NRV::API::UserRole& role, NRV::API::RoleDescriptor& descriptor);
    // A complete definition whose endpoints equal the admin role's.
    static bool parseRoleDefinition(const Json::Value& json, NRV::API::RoleDescriptor& descriptor,
                                    std::string& error);
    // 1 to 32 characters of A-Z a-z 0-9 . _ -
    static bool isValidRoleName(const std::string& name);
    // The permission manager's custom roles become the stored ones; false
    // (nothing changed) when the collection is not an array.
    static bool reloadCustomRoles();
};

}  // namespace GWX
}  // namespace NRV
