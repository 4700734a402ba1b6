/*
 * Loads three accounts into a database snapshot and asks the gateway authorizer for each user's
 * role: a missing permission member gives none, and an unknown user returns false and is logged.
 */
#include "session/GatewayAuthorizer.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "LogCapture.h"
#include "TestJson.h"
#include "core/ConfigurationDatabase.h"

using NRV::API::UserRole;

namespace {

using TestJson::parseJson;

TEST(GatewayAuthorizerTest, UserRolesComeFromTheStoredAccounts) {
    NRV::GWX::Database& database = NRV::GWX::Database::instance();
    ASSERT_TRUE(database.beginSnapshot(parseJson(R"({"users": [
        {"name": "alice", "permission": "admin"},
        {"name": "bob"},
        {"name": "carol", "permission": "viewer"}]})")));

    NRV::GWX::Authorizer authorizer(10);
    const struct {
        const char* user;
        bool found;
        UserRole role;
    } cases[] = {
        {"alice", true, UserRole::admin()},
        {"bob", true, UserRole::none()},
        {"carol", true, UserRole("viewer")},
        {"mallory", false, UserRole("untouched")},
    };
    NRV::Testing::LogCapture capture;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.user);
        // Seeded with a sentinel so the mallory row can show that a false return leaves the role
        // as it was.
        UserRole role("untouched");
        EXPECT_EQ(test.found, authorizer.getUserRole(test.user, role));
        EXPECT_EQ(test.role.str(), role.str());
    }
    EXPECT_TRUE(capture.contains("[GWX::Authorizer] User [mallory] not found"));
    // Ends the snapshot begun above so these accounts do not stay in the database instance.
    EXPECT_TRUE(database.rollback());
}

}  // namespace
