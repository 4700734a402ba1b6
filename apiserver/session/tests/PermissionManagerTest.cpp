/*
 * These tests cover the process-wide PermissionManager, the RoleDescriptor parser, UserRole names
 * and the ControllersList helper. Roles are written as JSON through roleJson, parsed into a
 * RoleDescriptor and then handed to the manager. The fixture empties the shared manager before and
 * after each test. Each endpoint carries five flags: the first four are indexed by the operation
 * codes passed to isPermitted, and the fifth grants none of them. isPermitted looks for the
 * deepest configured endpoint matching the path, where an exact name beats a %param% pattern.
 * Files loaded after admin must list exactly admin's endpoints.
 */
#include "session/PermissionManager.h"
#include "session/ControllersList.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "TestJson.h"
#include "TestRoot.h"

using NRV::API::PermissionManager;
using NRV::API::RoleDescriptor;
using NRV::API::UserRole;

namespace {

// Operation codes for isPermitted. They index the first four flags of an endpoint, and codes
// outside 0..3, such as 4 or -1, are refused.
const int GET = 0, EDIT = 1, ADD = 2, REMOVE = 3;

using TestJson::parseJson;

// The permissions text is spliced in raw, so callers pass object members without braces. The name
// is not escaped, and the description is always empty.
std::string roleJson(const std::string& name, const std::string& permissions) {
    return R"({"name": ")" + name + R"(", "description": "", "permissions": {)" + permissions + "}}";
}

// Every test starts from an empty manager (the process keeps one).
class PermissionManagerTest : public ::testing::Test {
protected:
    // The manager outlives each test, so roles left by one test would leak into the next without
    // this cleanup.
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }

    // removeCustomRoles keeps the three predefined names, so those are removed one by one
    // afterwards.
    static void clear() {
        PermissionManager& manager = PermissionManager::instance();
        manager.removeCustomRoles();
        for (const char* name : {"admin", "user", "guest"})
            manager.removeRole(name);
    }

    // A failing ASSERT here only returns from this helper, not from the calling test. Later
    // expectations in the test still run and fail on their own.
    static void addRole(const std::string& json) {
        RoleDescriptor descriptor;
        std::string error;
        ASSERT_TRUE(descriptor.fromJson(parseJson(json), error)) << error;
        ASSERT_TRUE(PermissionManager::instance().addRole(descriptor, false, error)) << error;
    }

    // A reference to the same singleton that clear() empties.
    PermissionManager& manager = PermissionManager::instance();
};

using NRV::Testing::LogCapture;

}  // namespace

TEST_F(PermissionManagerTest, WalksFromTheDeepestEndpoint) {
    // "a/%param%/b" and "a/%param%/%param%" both match "a/x/b". The cases below show which one's
    // flags win.
    addRole(roleJson("admin", R"(
        "lora": [true, true, true, true, false],
        "lora/devices": [true, false, false, false, false],
        "a/%param%/b": [true, false, false, false, false],
        "a/%param%/%param%": [false, true, false, false, false],
        "a/%param%": [false, false, false, false, false],
        "a/x": [true, false, false, false, false],
        "fifth": [false, false, false, false, true])"));

    const struct {
        int operation;
        std::string path;
        bool permitted;
    } cases[] = {
        {GET, "lora", true},
        {REMOVE, "lora/any/deep/path", true},      // the parent covers its subtree
        {GET, "lora/devices", true},
        {EDIT, "lora/devices", false},             // a deeper endpoint overrides it
        {EDIT, "lora/devices/0011223344556677", false},
        {GET, "a/x", true},                        // exact wins over a/%param%
        {GET, "a/y", false},                       // a/%param% matches
        {EDIT, "a/x/b", true},                     // a/%param%/%param% sorts first
        {GET, "a/x/b", false},
        {EDIT, "a/y/z/w", true},                   // walked up to a/y/z
        {GET, "fifth", false},                     // the fifth flag permits nothing
        {EDIT, "fifth", false},
        {ADD, "fifth", false},
        {REMOVE, "fifth", false},
        {4, "lora", false},
        {-1, "lora", false},
        {GET, "/lora", false},                     // a leading "/" never matches
        {GET, "unknown/path", false},
        {GET, "", false},
    };
    // "lora/any/deep/path" takes REMOVE from "lora", its nearest configured ancestor. "a/x/b" gets
    // EDIT but not GET, so only one matching pattern's flags apply, even though "a/%param%/b"
    // grants GET.
    for (const auto& c : cases)
        EXPECT_EQ(c.permitted, manager.isPermitted(c.operation, UserRole::admin(), c.path))
            << c.operation << " " << c.path;
}

// An unknown role and the empty role are both refused. The log names each one, and the empty one
// shows as "[]".
TEST_F(PermissionManagerTest, RoleThatIsNotLoadedIsRefusedAndLogged) {
    addRole(roleJson("admin", R"("lora": [true, true, true, true, true])"));
    LogCapture log;
    EXPECT_FALSE(manager.isPermitted(GET, UserRole("ghost"), "lora"));
    EXPECT_FALSE(manager.isPermitted(GET, UserRole::none(), "lora"));
    EXPECT_NE(std::string::npos, log.text().find("[PERMMNG] No permission loaded for [ghost] role"));
    EXPECT_NE(std::string::npos, log.text().find("[PERMMNG] No permission loaded for [] role"));

    RoleDescriptor descriptor;
    EXPECT_FALSE(manager.getRole("ghost", descriptor));
    // getRole logs its own wording ("permissions", not isPermitted's "permission"), so both texts
    // are checked.
    EXPECT_NE(std::string::npos, log.text().find("[PERMMNG] No permissions loaded for [ghost] role"));
}

// Each case breaks one rule, in the order the parser checks them: object, name present, a string,
// non-empty, then description, permissions section, and each endpoint. An endpoint needs an array
// of exactly five booleans, and %param% must fill a whole path segment.
TEST(RoleDescriptorTest, RefusesMalformedDefinitions) {
    const struct {
        std::string json;
        std::string error;
    } cases[] = {
        {R"([])", "Role is not a json object."},
        {R"({"description": "", "permissions": {}})",
         "Role name is not specified: [name] section is missing."},
        {R"({"name": 1, "description": "", "permissions": {}})", "Role name is not a string value."},
        {R"({"name": "", "description": "", "permissions": {}})", "Role name is empty."},
        {R"({"name": "ops", "permissions": {}})",
         "Role description is not specified: [description] section is missing."},
        {R"({"name": "ops", "description": null, "permissions": {}})",
         "Role description is not a string value."},
        {R"({"name": "ops", "description": ""})",
         "Bad user role [ops] definition: [permissions] section is missing."},
        {R"({"name": "ops", "description": "", "permissions": []})",
         "Bad user role [ops] definition: [permissions] section is not an object."},
        {roleJson("ops", R"("": [true, true, true, true, true])"),
         "Bad user role [ops] definition: endpoint is empty."},
        {roleJson("ops", R"("lora": [true, true, true, true])"),
         "Bad user role [ops] definition: permissions are not specified properly for the [lora] endpoint."},
        {roleJson("ops", R"("lora": [true, true, true, true, true, true])"),
         "Bad user role [ops] definition: permissions are not specified properly for the [lora] endpoint."},
        {roleJson("ops", R"("lora": [true, "true", true, true, true])"),
         "Bad user role [ops] definition: permissions are not specified properly for the [lora] endpoint."},
        {roleJson("ops", R"("lora": {"get": true})"),
         "Bad user role [ops] definition: permissions are not specified properly for the [lora] endpoint."},
        {roleJson("ops", R"("lora/x%param%": [true, true, true, true, true])"),
         "Bad user role [ops] definition: incorrect usage of %param% value in the [lora/x%param%] endpoint."},
    };
    for (const auto& c : cases) {
        RoleDescriptor descriptor;
        std::string error;
        EXPECT_FALSE(descriptor.fromJson(parseJson(c.json), error)) << c.json;
        EXPECT_EQ(c.error, error) << c.json;
        // A failed parse leaves the descriptor as default-built, and its JSON form is an empty
        // object.
        EXPECT_EQ(Json::Value(Json::objectValue), descriptor.toJson()) << "left unchanged";
    }
}

TEST(RoleDescriptorTest, KeepsOnlyTheDefinitionMembers) {
    RoleDescriptor descriptor;
    // Starts non-empty to show that success clears the error text.
    std::string error = "stale";
    ASSERT_TRUE(descriptor.fromJson(
        parseJson(R"({"name": "ops", "description": "Operators", "extra": 1,
                     "permissions": {"lora/%param%": [true, false, false, false, false],
                                     "lora": [true, true, false, false, false]}})"),
        error));
    EXPECT_EQ("", error);
    EXPECT_EQ("ops", descriptor.getName());
    EXPECT_EQ("Operators", descriptor.getDescription());
    EXPECT_FALSE(descriptor.toJson().isMember("extra"));
    // Unknown members such as "extra" are dropped. Endpoints come back in name order, not in the
    // order written.
    EXPECT_EQ((std::vector<std::string>{"lora", "lora/%param%"}), descriptor.getEndpoints());

    std::string pattern;
    // Each %param% stands for exactly one path segment. "lora/abc" matches, while "lora/abc/def"
    // has one segment too many.
    EXPECT_TRUE(descriptor.matchParamEndpoint("lora/abc", pattern));
    EXPECT_EQ("lora/%param%", pattern);
    EXPECT_FALSE(descriptor.matchParamEndpoint("lora/abc/def", pattern));

    // The fifth flag starts true so a failed lookup can be seen to leave the outputs alone.
    bool flags[5] = {false, false, false, false, true};
    EXPECT_FALSE(descriptor.getEndpointPermissions("missing", flags[0], flags[1], flags[2], flags[3], flags[4]));
    EXPECT_TRUE(flags[4]) << "flags untouched";
    // Setting flags on an unknown endpoint adds it.
    descriptor.setEndpointPermissions("lan", false, true, false, true, false);
    ASSERT_TRUE(descriptor.getEndpointPermissions("lan", flags[0], flags[1], flags[2], flags[3], flags[4]));
    EXPECT_EQ((std::vector<bool>{false, true, false, true, false}),
              std::vector<bool>(flags, flags + 5));
}

// admin is loaded first because every other role file is checked against its endpoints.
TEST_F(PermissionManagerTest, LoadsRoleFilesAgainstTheAdminEndpoints) {
    const std::string admin = roleJson("admin", R"(
        "lora": [true, true, true, true, true],
        "lan": [true, true, true, true, true])");
    // writeBoardFile puts each role file at the path loadRoleFile is later given.
    NRV::Testing::writeBoardFile("/etc/api/permissions-admin.json", admin);
    NRV::Testing::writeBoardFile("/etc/api/permissions-user.json",
                                 roleJson("user", R"("lora": [true, false, false, false, false])"));
    NRV::Testing::writeBoardFile("/etc/api/permissions-guest.json", roleJson("guest", R"(
        "lora": [true, false, false, false, false],
        "wan": [true, false, false, false, false])"));
    // Deliberately truncated JSON, so loading this file fails while parsing.
    NRV::Testing::writeBoardFile("/etc/api/permissions-bad.json", "{\"name\": ");

    std::string error;
    ASSERT_TRUE(manager.loadRoleFile("/etc/api/permissions-admin.json", false, error)) << error;
    EXPECT_EQ("", error);
    EXPECT_TRUE(manager.hasRole("admin"));

    const struct {
        std::string path;
        std::string errorStart;
    } failures[] = {
        {"/etc/api/permissions-user.json",
         "Bad user role [user] definition: the number of endpoints doesn't match admin role."},
        {"/etc/api/permissions-guest.json",
         "Bad user role [guest] definition: endpoints do not match admin role."},
        {"/etc/api/permissions-missing.json",
         "Failed to open user role definition file [/etc/api/permissions-missing.json file."},
        {"/etc/api/permissions-bad.json",
         "Failed to load user role definition file [/etc/api/permissions-bad.json file: "},
        {"/etc/api/permissions-admin.json", "User role [admin] definition is already loaded."},
    };
    for (const auto& f : failures) {
        EXPECT_FALSE(manager.loadRoleFile(f.path, false, error)) << f.path;
        // rfind(prefix, 0) == 0 holds only when the error text starts with the prefix.
        EXPECT_EQ(0u, error.rfind(f.errorStart, 0)) << error;
    }
    // Every failed load leaves its role absent.
    EXPECT_FALSE(manager.hasRole("user"));
    EXPECT_FALSE(manager.hasRole("guest"));

    // The same endpoints in another order are accepted.
    NRV::Testing::writeBoardFile("/etc/api/permissions-user.json", roleJson("user", R"(
        "lan": [false, false, false, false, false],
        "lora": [true, false, false, false, false])"));
    ASSERT_TRUE(manager.loadRoleFile("/etc/api/permissions-user.json", false, error)) << error;
    // "lora/devices" is not configured, so user's "lora" flags apply: GET yes, EDIT no.
    EXPECT_TRUE(manager.isPermitted(GET, UserRole::user(), "lora/devices"));
    EXPECT_FALSE(manager.isPermitted(EDIT, UserRole::user(), "lora/devices"));
}

TEST_F(PermissionManagerTest, ReplacesOnlyWhenAsked) {
    addRole(roleJson("ops", R"("lora": [true, false, false, false, false])"));
    RoleDescriptor second;
    std::string error;
    ASSERT_TRUE(second.fromJson(parseJson(roleJson("ops", R"("lora": [true, true, true, true, false])")), error));

    // Without the replace flag a duplicate name is refused, and the earlier flags stay in force.
    EXPECT_FALSE(manager.addRole(second, false, error));
    EXPECT_EQ("User role [ops] definition is already loaded.", error);
    EXPECT_FALSE(manager.isPermitted(EDIT, UserRole("ops"), "lora"));

    // With the replace flag the new definition takes over, and EDIT on "lora" becomes permitted.
    EXPECT_TRUE(manager.addRole(second, true, error));
    EXPECT_EQ("", error);
    EXPECT_TRUE(manager.isPermitted(EDIT, UserRole("ops"), "lora"));
}

TEST_F(PermissionManagerTest, RemovesCustomRolesOnly) {
    for (const char* name : {"admin", "user", "guest"})
        addRole(roleJson(name, R"("lora": [true, true, true, true, true])"));
    // The return value counts removed roles, and the three predefined ones never count.
    EXPECT_EQ(0u, manager.removeCustomRoles());

    addRole(roleJson("ops", R"("lora": [true, true, true, true, true])"));
    addRole(roleJson("Admin", R"("lora": [true, true, true, true, true])"));  // names are case-sensitive
    // "ops" and "Admin" are custom, because names are compared case-sensitively.
    EXPECT_EQ(2u, manager.removeCustomRoles());
    EXPECT_FALSE(manager.hasRole("ops"));
    EXPECT_TRUE(manager.hasRole("admin") && manager.hasRole("user") && manager.hasRole("guest"));
}

TEST_F(PermissionManagerTest, DumpsEveryRole) {
    addRole(roleJson("admin", R"("lora": [true, true, true, true, true])"));
    // Stale content is written first. The banner found at offset 0 shows that dump overwrites the
    // file instead of appending.
    NRV::Testing::writeBoardFile("/tmp/permissions.dump", "stale content");
    manager.dump("/tmp/permissions.dump");
    const std::string dump = NRV::Testing::readBoardFile("/tmp/permissions.dump");
    const std::string rule(46, '=');
    // Each role is written as a rule of 46 '=', a line with its name between '=' runs, another
    // rule, and then its JSON.
    EXPECT_EQ(0u, dump.find(rule + "\n============== admin==============\n" + rule + "\n{"));
    EXPECT_NE(std::string::npos, dump.find("\"lora\""));
}

// The empty name is the none role, which is not predefined. toUserRole("") gives the same role.
TEST(UserRoleTest, BuiltInRolesAndNames) {
    EXPECT_EQ("admin", UserRole::admin().str());
    EXPECT_TRUE(UserRole::admin().isAdmin() && UserRole::user().isUser() && UserRole::guest().isGuest());
    EXPECT_TRUE(UserRole::none().isNone());
    EXPECT_TRUE(UserRole("").isNone());
    EXPECT_FALSE(UserRole::none().isPredefined());
    EXPECT_TRUE(UserRole::guest().isPredefined());
    EXPECT_FALSE(UserRole::isPredefinedName("Admin"));
    EXPECT_TRUE(UserRole("user") == UserRole::user());
    EXPECT_TRUE(UserRole("ops").equals("ops"));
    EXPECT_TRUE(NRV::API::toUserRole("") == UserRole::none());
}

namespace {

struct FakeController {
    explicit FakeController(const std::string& name) : name(name) {}
    std::string name;
};

// Knows only the "lora" controller.
struct FakeFactory {
    // ControllersList is expected to pass null parameters. A null return is how the factory
    // declines a name.
    FakeController* create(const std::string& name, const Json::Value& parameters) {
        EXPECT_TRUE(parameters.isNull());
        return name == "lora" ? new FakeController(name) : nullptr;
    }
};

}  // namespace

// A controller is made only when the entry point is in the manifest, a factory is given and the
// factory produces one. On success it is both stored and returned.
TEST(ControllersListTest, KeepsOnlyControllersOfTheManifest) {
    using Handle = std::shared_ptr<FakeController>;
    const std::vector<std::string> manifest = {"lora", "lan"};
    FakeFactory factory;
    std::vector<Handle> storage;

    const struct {
        std::string entryPoint;
        FakeFactory* factory;
    } refused[] = {
        {"wifi", &factory},   // not in the manifest
        {"lora", nullptr},    // no factory
        {"lan", &factory},    // the factory makes none
    };
    // Each refused case returns an empty handle and adds nothing to storage. "lan" is in the
    // manifest, but the factory returns null for it.
    for (const auto& r : refused) {
        EXPECT_FALSE(NRV::API::ControllersList(storage, r.entryPoint, manifest, r.factory)) << r.entryPoint;
        EXPECT_TRUE(storage.empty());
    }

    const Handle lora = NRV::API::ControllersList(storage, "lora", manifest, &factory);
    ASSERT_TRUE(lora);
    EXPECT_EQ("lora", lora->name);
    ASSERT_EQ(1u, storage.size());
    EXPECT_EQ(lora.get(), storage[0].get());
    // One owner is the storage vector and the other is the returned handle.
    EXPECT_EQ(2, lora.use_count()) << "the storage and the caller share it";
}
