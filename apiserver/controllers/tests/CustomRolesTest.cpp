// Custom user roles: the checks of a definition, its name and its users,
// the preset definitions, that a change applies at once and is saved, the
// reload of the stored roles, the alignment to a newer admin role, and the
// permissions a caller reads for his own role.
#include <gtest/gtest.h>

#include <string>

#include <nrv/System.h>

#include "AccountsFixture.h"
#include "LogCapture.h"
#include "controllers/system/CustomRole.h"
#include "controllers/system/CustomRolesController.h"
#include "controllers/system/PermissionsController.h"
#include "core/Controller.h"
#include "session/PermissionManager.h"

using NRV::API::PermissionManager;
using NRV::API::Response;
using NRV::API::RoleDescriptor;
using NRV::API::UserRole;
using NRV::GWX::CustomRole;
using NRV::GWX::CustomRolesController;
using NRV::GWX::Database;
using NRV::GWX::PermissionsController;
using NRV::Testing::AccountsFixture;
using NRV::Testing::compactJson;
using NRV::Testing::LogCapture;
using NRV::Testing::parseJson;
using NRV::Testing::readBoardFile;
using NRV::Testing::writeBoardFile;

namespace {

// Operation codes passed to `isPermitted` in the checks below.
const int GET = NRV::API::Controller::OPERATION_GET;
const int EDIT = NRV::API::Controller::OPERATION_EDIT;

// Builds the session block the controllers read: the caller's user name, their role name as
// `permission`, and a non-IPC session.
Json::Value requestOf(const std::string& user, const std::string& role) {
    Json::Value request(Json::objectValue);
    request["session"]["user"] = user;
    request["session"]["permission"] = role;
    request["session"]["isipcuser"] = false;
    return request;
}

// Each test starts with the three shipped preset roles loaded from the source tree and a stored
// configuration with no custom roles and one admin, `alice`, with the stored roles reloaded.
class CustomRoles : public AccountsFixture {
protected:
    void SetUp() override {
        AccountsFixture::SetUp();
        // The shipped preset roles, as the server loads them.
        std::string error;
        for (const char* role : {"admin", "user", "guest"}) {
            const std::string file = std::string("permissions-") + role + ".json";
            writeBoardFile("/etc/api/" + file, readSource("apiserver/etc/" + file));
            // The presets must be loaded before any custom role: `role()` copies the admin's
            // endpoints, and the controller checks each definition against the admin role.
            ASSERT_TRUE(manager().loadRoleFile("/etc/api/" + file, true, error)) << error;
        }
        storeConfiguration(R"({"customRoles": [], "users": [
            {"name": "alice", "permission": "admin", "password": "!"}]})");
        // Loads the empty custom role list, so every test begins with no custom role in force.
        ASSERT_TRUE(CustomRole::reloadCustomRoles());
    }

    static std::string readSource(const std::string& relative) {
        std::string content;
        NRV::System::readFile(std::string(NRV_SOURCE_DIR) + "/" + relative, content);
        return content;
    }
    static PermissionManager& manager() { return PermissionManager::instance(); }

    // A role of the admin role's endpoints that may only read, except the
    // given endpoint, which it may also edit.
    static Json::Value role(const std::string& name, const std::string& editable = "lan") {
        // Starting from the admin role keeps the endpoint count equal to the admin's, which adding
        // a role requires.
        RoleDescriptor admin;
        EXPECT_TRUE(manager().getRole("admin", admin));
        Json::Value definition = admin.toJson();
        definition["name"] = name;
        definition["description"] = "operators of " + name;
        // Each endpoint gets five flags, with the first and last set. The editable endpoint also
        // sets the second, which the tests below read as the edit right, the first being the read
        // right.
        for (const std::string& endpoint : definition["permissions"].getMemberNames()) {
            definition["permissions"][endpoint] = parseJson(endpoint == editable ? "[true, true, false, false, true]"
                                                                                 : "[true, false, false, false, true]");
        }
        return definition;
    }

    const Response& add(const Json::Value& definition) {
        // Every add goes through the collection path `customRoles` as the admin `alice`.
        return controller.add(UserRole::admin(), "customRoles", definition, requestOf("alice", "admin"));
    }
    // Reads the saved file rather than the in-memory database, so a test sees what was written to
    // disk.
    Json::Value storedRolesOnDisk() { return parseJson(readBoardFile(CURRENT))["customRoles"]; }

    CustomRolesController controller;
};

TEST_F(CustomRoles, AddingChecksTheDefinitionAndAppliesAndSavesAtOnce) {
    // Without `lan` the endpoint count no longer matches the admin role.
    Json::Value missingEndpoint = role("short");
    missingEndpoint["permissions"].removeMember("lan");
    Json::Value withExtra = role("ops");
    // A member the definition does not know, expected to be gone once stored.
    withExtra["owner"] = "alice";
    const std::string invalidName =
        "Invalid role name. Role name may contain only alpha-numeric, dot, hyphen and underscore characters.";
    struct Case {
        Json::Value definition;
        int code;
        std::string text;
    };
    // Cases run in order and share state: `withExtra` stores `ops`, the 32-character name is
    // accepted while 33 characters is refused, and the last case finds `ops` already stored.
    const Case cases[] = {
        {role("admin"), 405, "The role is reserved."},
        {role("guest"), 405, "The role is reserved."},
        {role("night shift"), 500, invalidName},
        {role(std::string(33, 'o')), 500, invalidName},
        {missingEndpoint, 400, "Bad user role [short] definition: the number of endpoints doesn't match admin role."},
        {parseJson("[1]"), 400, "Role is not a json object."},
        {withExtra, 200, ""},
        {role(std::string(32, 'o')), 200, ""},
        {role("ops"), 405, "Can not add model [customRole] because it already exists with GUID [name] == [ops]"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(compactJson(test.definition).substr(0, 60));
        // The flag is cleared before each add and checked afterwards. Even a successful add leaves
        // the database unmodified, because the change is saved at once.
        Database::instance().setModified(false);
        const Response& answer = add(test.definition);
        EXPECT_EQ(test.code, answer.getCode()) << compactJson(answer);
        if (test.code != 200) {
            EXPECT_EQ(test.text, answer.getErrorText());
        }
        EXPECT_FALSE(Database::instance().isModified());
    }
    // Stored as the parser rebuilt it, on disk as in memory, and in force.
    const Json::Value stored = storedRolesOnDisk();
    // Only the two accepted roles, `ops` and the 32-character one, are stored.
    ASSERT_EQ(2u, stored.size()) << compactJson(stored);
    EXPECT_FALSE(stored[0].isMember("owner"));
    // Equal to the definition without `owner`: the stored form is the one the parser rebuilt.
    EXPECT_EQ(role("ops"), stored[0]);
    EXPECT_EQ(compactJson(stored), compactJson(Database::instance().getRoot()["customRoles"]));
    // The new role is in force at once: `ops` may edit only `lan` but read every endpoint.
    EXPECT_TRUE(manager().isPermitted(EDIT, UserRole("ops"), "lan"));
    EXPECT_FALSE(manager().isPermitted(EDIT, UserRole("ops"), "wifi"));
    EXPECT_TRUE(manager().isPermitted(GET, UserRole("ops"), "wifi"));
}

TEST_F(CustomRoles, ChangesKeepTheNameAndRemovalWaitsForTheUsers) {
    ASSERT_EQ(200, add(role("ops")).getCode());
    const Json::Value request = requestOf("alice", "admin");

    // Editing `ops` with a definition named `ops2` is a rename and is refused.
    const Response& renamed = controller.edit(UserRole::admin(), "customRoles/ops", role("ops2"), request);
    EXPECT_EQ(404, renamed.getCode());
    EXPECT_EQ("It is forbidden to change custom role name.", renamed.getErrorText());
    // A path naming no stored role finds no model.
    const Response& nowhere = controller.edit(UserRole::admin(), "customRoles/none", role("none"), request);
    EXPECT_EQ(404, nowhere.getCode());
    EXPECT_EQ("Path does not lead to a Model", nowhere.getErrorText());

    // An edit that keeps the name moves the edit right from `lan` to `wifi`; it applies at once
    // and is saved.
    ASSERT_EQ(200, controller.edit(UserRole::admin(), "customRoles/ops", role("ops", "wifi"), request).getCode());
    EXPECT_TRUE(manager().isPermitted(EDIT, UserRole("ops"), "wifi"));
    EXPECT_FALSE(manager().isPermitted(EDIT, UserRole("ops"), "lan"));
    EXPECT_EQ(role("ops", "wifi"), storedRolesOnDisk()[0]);

    // A path below a role is not a model and cannot be removed.
    const Response& inside = controller.remove(UserRole::admin(), "customRoles/ops/permissions", request);
    EXPECT_EQ(404, inside.getCode());
    EXPECT_EQ("Path does not lead to a Model", inside.getErrorText());

    // Another user is given the role directly in the database, so the removal must refuse while
    // any user holds it, and the role stays loaded.
    Database::instance().getRoot()["users"].append(parseJson(R"({"name": "olga", "permission": "ops"})"));
    const Response& inUse = controller.remove(UserRole::admin(), "customRoles/ops", request);
    EXPECT_EQ(400, inUse.getCode());
    EXPECT_EQ("Failed to delete custom user role: the role is in use.", inUse.getErrorText());
    EXPECT_TRUE(manager().hasRole("ops"));

    // Once the user is moved off the role, the database is marked modified to stand for other
    // pending changes.
    Database::instance().getRoot()["users"][1]["permission"] = "user";
    Database::instance().setModified(true);
    ASSERT_EQ(200, controller.remove(UserRole::admin(), "customRoles/ops", request).getCode());
    EXPECT_FALSE(manager().hasRole("ops"));
    EXPECT_EQ(Json::Value(Json::arrayValue), storedRolesOnDisk());
    // Saving the removed role must not clear the modified flag set by other changes.
    EXPECT_TRUE(Database::instance().isModified()) << "other unsaved changes stay unsaved";
}

TEST_F(CustomRoles, PresetDefinitionsAndTheCallersOwnPermissions) {
    const Json::Value request = requestOf("alice", "admin");
    RoleDescriptor guest;
    ASSERT_TRUE(manager().getRole("guest", guest));
    // A preset path answers with the loaded preset definition itself.
    const Response& preset = controller.get(UserRole::admin(), "customRoles/preset/guest", request);
    ASSERT_EQ(200, preset.getCode());
    EXPECT_EQ(guest.toJson(), preset.getResult());
    // A name that is not a preset is refused with 400.
    const Response& notPreset = controller.get(UserRole::admin(), "customRoles/preset/operator", request);
    EXPECT_EQ(400, notPreset.getCode());
    EXPECT_EQ("Not a preset role.", notPreset.getErrorText());

    ASSERT_EQ(200, add(role("ops")).getCode());
    PermissionsController permissions;
    struct Case {
        std::string role;
        std::string path;
        Json::Value expected;
    };
    // Each caller reads the permissions of their own role. A deeper path such as
    // `permissions/lan/anything` still answers with the whole set, and `ops` reads back the
    // permissions of its stored definition.
    const Case cases[] = {
        {"admin", "permissions", parseJson(readSource("apiserver/etc/permissions-admin.json"))["permissions"]},
        {"user", "permissions/lan/anything", parseJson(readSource("apiserver/etc/permissions-user.json"))["permissions"]},
        {"ops", "permissions", role("ops")["permissions"]},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.role);
        const Response& answer = permissions.get(UserRole(test.role), test.path, requestOf("x", test.role));
        ASSERT_EQ(200, answer.getCode());
        EXPECT_EQ(test.expected, answer.getResult());
    }
    // A session whose role has gone since.
    ASSERT_EQ(200, controller.remove(UserRole::admin(), "customRoles/ops", request).getCode());
    // A session still naming a removed role gets 500, because the role is no longer loaded.
    const Response& gone = permissions.get(UserRole("ops"), "permissions", requestOf("x", "ops"));
    EXPECT_EQ(500, gone.getCode());
    EXPECT_EQ("User role [ops] permissions are not loaded.", gone.getErrorText());
}

TEST_F(CustomRoles, ReloadSkipsWhatCannotBeLoadedAndKeepsThePresets) {
    // Only `ops` can load. The null entry, the definition without permissions, and a custom role
    // named like the preset `user` each fail, giving the counts 1 and 3 in the log.
    Json::Value roles(Json::arrayValue);
    roles.append(role("ops"));
    roles.append(Json::Value());
    roles.append(parseJson(R"({"name": "broken"})"));
    roles.append(role("user"));
    Json::Value document(Json::objectValue);
    document["customRoles"] = roles;
    storeConfiguration(document.toStyledString());
    const LogCapture log;
    ASSERT_TRUE(CustomRole::reloadCustomRoles());
    EXPECT_TRUE(log.contains("successfully loaded [1] custom roles from the database, [3] failed."));
    EXPECT_TRUE(log.contains("[CUSTOMROLE] User role [user] definition is already loaded."));
    EXPECT_TRUE(manager().hasRole("ops"));
    // The preset `user` role is not replaced by the custom definition of the same name, which
    // would grant edit on `lan`.
    EXPECT_FALSE(manager().isPermitted(EDIT, UserRole::user(), "lan")) << "the preset stays";

    // A `customRoles` member that is not an array makes the reload fail and leaves the loaded
    // roles as they were.
    storeConfiguration(R"({"customRoles": {}})");
    EXPECT_FALSE(CustomRole::reloadCustomRoles());
    EXPECT_TRUE(manager().hasRole("ops")) << "nothing changes";
}

TEST_F(CustomRoles, MigrationAlignsStoredRolesToTheAdminEndpoints) {
    // A role saved against an older admin role: it lacks `wifi` and has an endpoint the admin role
    // no longer lists.
    Json::Value older = role("ops");
    older["permissions"].removeMember("wifi");
    older["permissions"]["retired"] = parseJson("[true, true, true, true, true]");
    // A numeric permissions member and a name with a space make this entry unreadable.
    Json::Value unreadable = parseJson(R"({"name": "x y", "description": "", "permissions": 3})");
    Json::Value delta(Json::objectValue);
    delta["customRoles"].append(role("fine"));
    delta["customRoles"].append(older);
    delta["customRoles"].append(unreadable);
    Json::Value destination = parseJson(R"({"customRoles": []})");

    const LogCapture log;
    // Migration copies `fine` as it is and aligns `older`. It adds `wifi` with read-only flags,
    // drops `retired`, and skips the unreadable entry, logging its index 2.
    ASSERT_TRUE(controller.migrate(destination, delta));
    const Json::Value& roles = destination["customRoles"];
    ASSERT_EQ(2u, roles.size()) << compactJson(roles);
    EXPECT_EQ(role("fine"), roles[0]);
    Json::Value expected = role("ops");
    expected["permissions"]["wifi"] = parseJson("[true, false, false, false, true]");
    EXPECT_EQ(expected, roles[1]);
    EXPECT_TRUE(log.contains("[CUSTOMROLES][MIGRATION] Added new endpoint [wifi] for the [ops] custom role."));
    EXPECT_TRUE(log.contains("model [customRole] migration failed in array collection [customRoles][2]"));

    Json::Value untouched = destination;
    // A delta whose `customRoles` is an object fails; a delta without it succeeds. Neither changes
    // the destination.
    EXPECT_FALSE(controller.migrate(untouched, parseJson(R"({"customRoles": {}})")));
    EXPECT_TRUE(controller.migrate(untouched, parseJson("{}")));
    EXPECT_EQ(destination, untouched);
}

}  // namespace
