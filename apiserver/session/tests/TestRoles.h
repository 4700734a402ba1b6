#pragma once
// Roles for login tests: with empty permissions, so that logins of these
// roles pass and nothing else is allowed.
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "session/PermissionManager.h"
#include "session/RoleDescriptor.h"

namespace NRV {
namespace Testing {

// `replace`: whether a role of the same name already loaded gives way;
// without it, such a role fails the test.
inline void registerRoles(const std::vector<std::string>& names, bool replace = true) {
    for (const std::string& name : names) {
        API::RoleDescriptor descriptor;
        std::string error;
        Json::Value definition(Json::objectValue);
        definition["name"] = name;
        definition["description"] = "";
        definition["permissions"] = Json::Value(Json::objectValue);
        ASSERT_TRUE(descriptor.fromJson(definition, error)) << error;
        ASSERT_TRUE(API::PermissionManager::instance().addRole(descriptor, replace, error)) << error;
    }
}

}  // namespace Testing
}  // namespace NRV
