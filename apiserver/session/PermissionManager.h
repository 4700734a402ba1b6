#pragma once
// The loaded role definitions of the process and the permission check that
// the controller base runs before every operation.
//
// A path is checked against the deepest endpoint of the role that covers it:
// the whole path first, then the path without its last element, and so on.
// At each depth an exact endpoint wins over a "%param%" pattern.
#include <cstddef>
#include <map>
#include <string>

#include <json/json.h>

#include "session/RoleDescriptor.h"
#include "session/UserRole.h"

namespace NRV {
namespace API {

class PermissionManager {
public:
    // The process-wide manager, created empty on first use.
    static PermissionManager& instance();

    bool hasRole(const std::string& name) const;

    // `operation`: 0 GET, 1 EDIT, 2 ADD, 3 REMOVE; anything else is refused.
    bool isPermitted(int operation, const UserRole& role, const std::string& path) const;

    bool addRole(const RoleDescriptor& descriptor, bool replace, std::string& error);
    bool getRole(const std::string& name, RoleDescriptor& descriptor) const;
    bool removeRole(const std::string& name);
    // Erases every role but the built-in ones; answers how many went.
    std::size_t removeCustomRoles();

    // Parses a definition and, once the admin role is loaded, requires it to
    // name exactly the admin role's endpoints.
    bool parseRoleDefinition(const Json::Value& json, RoleDescriptor& descriptor,
                             std::string& error) const;
    // Board paths; the error texts name the path as given.
    bool readRoleFile(const std::string& path, Json::Value& json, std::string& error) const;
    bool loadRoleFile(const std::string& path, bool replace, std::string& error);

    // Writes every loaded role to a board file, for diagnosis.
    void dump(const std::string& path) const;

    PermissionManager(const PermissionManager&) = delete;
    PermissionManager& operator=(const PermissionManager&) = delete;

private:
    PermissionManager() = default;

    std::map<std::string, RoleDescriptor> m_roles;
};

}  // namespace API
}  // namespace NRV
