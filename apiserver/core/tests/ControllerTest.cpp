/*
 * Tests the Controller template operations get, edit, add and remove against an in-memory
 * JsonDatabase that is reset to DOCUMENT before each case. TestController overrides every pre, do
 * and post step to record its name, and it can refuse one chosen step with a 412. Its hooks record
 * the old and new values they receive, so a test sees exactly which steps ran and what changed.
 * Two small models validate items (string id, optional integer count) and the settings object
 * (string name). TestModelFactory builds them from the controller's model name. Cases cover
 * permissions, step order, path resolution, limits, duplicates, replacement, edit-to-add transfer,
 * stamping, type checks and the apply flag.
 */
#include "core/Controller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "JsonFixture.h"
#include "core/JsonDatabase.h"
#include "core/JsonPath.h"
#include "core/Model.h"
#include "core/ModelFactory.h"
#include "session/PermissionManager.h"
#include "session/RoleDescriptor.h"

namespace {
namespace ControllerCases {

using NRV::API::Controller;
using NRV::API::Database;
using NRV::API::JsonDatabase;
using NRV::API::Model;
using NRV::API::ModelFactory;
using NRV::API::PermissionManager;
using NRV::API::Response;
using NRV::API::RoleDescriptor;
using NRV::API::UserRole;
using NRV::Testing::compactJson;
using NRV::Testing::parseJson;

// The seed has an array collection "items" keyed by "id" and an object collection "settings".
// Settings holds a null member, used for the 404 case, and a nested array, used by the removal and
// add cases.
const char* const DOCUMENT = R"({
    "items": [{"id": "a", "count": 1}, {"id": "b", "count": 2}],
    "settings": {"name": "gw", "gateway": null, "hosts": ["h1", "h2"]}
})";

// An element of the array collection "items", found by its "id".
class ItemModel : public Model {
public:
    explicit ItemModel(Database& database)
        : Model(true, "item", "items", "id", Json::Value(Json::objectValue), false), m_database(database) {}
    // Both accessors return the same database, so reads and writes see one document.
    Database& getDatabase() override { return m_database; }
    Database& getReadDatabase() override { return m_database; }
    // id must be a string within MAX_STRING_LENGTH. count is optional but must validate as an int
    // when present, so {"id": "z", "count": "many"} fails.
    bool doValidate() override {
        return validateString("id", MAX_STRING_LENGTH) &&
               (NRV::API::findMember(*this, "count") == nullptr || validateInt("count"));
    }

private:
    Database& m_database;
};

// The object collection "settings", read from the database when made.
class SettingsModel : public Model {
public:
    // The model starts from the stored "settings" value, or null if that is absent, as it is when
    // the model is made.
    explicit SettingsModel(Database& database)
        : Model(false, "settings", "settings", "", database.get("settings", Json::Value()), false),
          m_database(database) {}
    Database& getDatabase() override { return m_database; }
    Database& getReadDatabase() override { return m_database; }
    // Only "name" is checked, so members such as port or hosts pass whatever their type.
    bool doValidate() override { return validateString("name", MAX_STRING_LENGTH); }

private:
    Database& m_database;
};

class TestModelFactory : public ModelFactory {
public:
    explicit TestModelFactory(Database& database) : m_database(database) {}
    // Returns a new model for the two known names and nullptr for anything else, including an
    // empty name. The get test expects that nullptr to become a 500 when a path needs the model.
    Model* create(const std::string& name) override {
        if (name == "item") return new ItemModel(m_database);
        if (name == "settings") return new SettingsModel(m_database);
        return nullptr;
    }

private:
    Database& m_database;
};

// One recorded hook call. onAdded stores null for both values.
struct HookCall {
    std::string hook;
    Json::Value oldValue;
    Json::Value newValue;
};

// Runs the default data operations and records every step and hook it
// passes; the step named by `refusedStep` answers false with a 412.
class TestController : public Controller {
public:
    // The entry point is fixed to "items". modelName picks what the factory builds and may be
    // empty.
    TestController(const std::string& modelName, bool timestamped, Database& database, ModelFactory& factory)
        : Controller("items", modelName, timestamped), m_database(database), m_factory(factory) {}

    // Names of the pre, do and post steps in the order they ran.
    std::vector<std::string> steps;
    std::vector<HookCall> hooks;
    // The step name to refuse. Empty refuses nothing, because no step has that name.
    std::string refusedStep;

protected:
    Database& getDatabase() override { return m_database; }
    Database& getReadDatabase() override { return m_database; }
    ModelFactory& getModelFactory() override { return m_factory; }

    bool preGet(const std::string&, const Json::Value&) override { return step("preGet"); }
    // Each do step records itself first and only then runs the base data operation, so a refused
    // do step leaves the database untouched.
    bool doGet(const std::string& path, const Json::Value&) override { return step("doGet") && readModel(path); }
    bool postGet(const std::string&, const Json::Value&) override { return step("postGet"); }
    bool preEdit(const std::string&, const Json::Value&, const Json::Value&) override { return step("preEdit"); }
    bool doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override {
        return step("doEdit") && updateModel(path, data, request);
    }
    bool postEdit(const std::string&, const Json::Value&, const Json::Value&) override { return step("postEdit"); }
    bool preAdd(const std::string&, const Json::Value&, const Json::Value&) override { return step("preAdd"); }
    bool doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override {
        return step("doAdd") && addModel(path, data, request);
    }
    bool postAdd(const std::string&, const Json::Value&, const Json::Value&) override { return step("postAdd"); }
    bool preRemove(const std::string&, const Json::Value&) override { return step("preRemove"); }
    bool doRemove(const std::string& path, const Json::Value&) override { return step("doRemove") && removeModel(path); }
    bool postRemove(const std::string&, const Json::Value&) override { return step("postRemove"); }

    // Only the old and new values are kept; the path and request arguments are dropped.
    void onEdited(const std::string&, const Json::Value&, const Json::Value&, const Json::Value& oldValue,
                  const Json::Value& newValue) override {
        hooks.push_back({"onEdited", oldValue, newValue});
    }
    void onAdded(const std::string&, const Json::Value&, const Json::Value&) override { hooks.push_back({"onAdded", {}, {}}); }
    void onRemoved(const std::string&, const Json::Value&, const Json::Value& oldValue,
                   const Json::Value& newValue) override {
        hooks.push_back({"onRemoved", oldValue, newValue});
    }

private:
    // Records the step. For the refused step it sets a 412 on the inherited response and returns
    // false, which stops the template.
    bool step(const std::string& name) {
        steps.push_back(name);
        if (name != refusedStep) return true;
        response.setError(name + " refused", 412);
        return false;
    }

    Database& m_database;
    ModelFactory& m_factory;
};

enum Operation { GET, EDIT, ADD, REMOVE };

class ControllerTest : public ::testing::Test {
protected:
    ControllerTest() : database("/var/config/controller-test.json"), factory(database) {}

    // Looping tests call SetUp again themselves, so every case starts from the unchanged seed.
    void SetUp() override { database.getRoot() = parseJson(DOCUMENT); }
    // The guest role lives in the process-wide manager. Removing it keeps later tests from seeing
    // it.
    void TearDown() override { PermissionManager::instance().removeRole("guest"); }

    // Reads a slash path from the database, giving null when it is absent.
    Json::Value stored(const std::string& path) { return database.get(path, Json::Value()); }

    // Builds a request with version 1 and an admin session. With isIpcUser true, the permission
    // test expects the role check to be skipped.
    static Json::Value session(bool isIpcUser) {
        Json::Value request(Json::objectValue);
        request["version"] = 1;
        request["session"]["permission"] = "admin";
        request["session"]["isipcuser"] = isIpcUser;
        return request;
    }

    // Dispatches one operation. REMOVE takes no data, so data is ignored there.
    static const Response& run(Controller& controller, Operation operation, const std::string& role,
                               const std::string& path, const Json::Value& data, const Json::Value& request) {
        const UserRole user(role);
        switch (operation) {
            case GET: return controller.get(user, path, request);
            case EDIT: return controller.edit(user, path, data, request);
            case ADD: return controller.add(user, path, data, request);
            default: return controller.remove(user, path, request);
        }
    }

    // Guests may read the items and nothing else.
    static void loadGuestRole() {
        RoleDescriptor guest;
        std::string error;
        // An ASSERT failure here only returns from this helper; the calling test keeps running.
        ASSERT_TRUE(guest.fromJson(
            parseJson(R"({"name": "guest", "description": "", "permissions": {"items": [true, false, false, false, false]}})"),
            error))
            << error;
        // The role is added to the shared manager, and TearDown removes it again.
        ASSERT_TRUE(PermissionManager::instance().addRole(guest, true, error)) << error;
    }

    JsonDatabase database;
    TestModelFactory factory;
};

// Every 403 case must show that no step or hook ran and the document is unchanged. So the
// permission check must run before the pre step.
TEST_F(ControllerTest, PermissionCheckRefusesWith403BeforeAnyStep) {
    loadGuestRole();
    Json::Value textSession(Json::objectValue);
    // A session given as text rather than as an object, which must not count as internal.
    textSession["session"] = "x";
    struct Case {
        const char* name;
        const char* role;
        Operation operation;
        Json::Value request;
        bool withManager;
        int code;
        const char* error;
    } cases[] = {
        {"guest may read", "guest", GET, Json::Value(Json::objectValue), true, 200, ""},
        {"guest may not add", "guest", ADD, Json::Value(Json::objectValue), true, 403,
         "Request not permitted for [guest] role."},
        {"guest may not remove", "guest", REMOVE, Json::Value(Json::objectValue), true, 403,
         "Request not permitted for [guest] role."},
        {"a role without definitions may do nothing", "nobody", GET, Json::Value(Json::objectValue), true, 403,
         "Request not permitted for [nobody] role."},
        {"an internal request is not checked", "guest", ADD, session(true), true, 200, ""},
        {"a session that is not an object is not internal", "guest", ADD, textSession, true, 403,
         "Request not permitted for [guest] role."},
        {"a controller without a manager checks nothing", "guest", ADD, Json::Value(Json::objectValue), false, 200, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        TestController controller("item", false, database, factory);
        // Without setPermissionManager the controller checks nothing, as the last case expects.
        if (c.withManager) controller.setPermissionManager(&PermissionManager::instance());
        // REMOVE needs an element path; the other operations act on the collection.
        const std::string path = c.operation == REMOVE ? "items/a" : "items";
        const Response& answer = run(controller, c.operation, c.role, path, parseJson(R"({"id": "n"})"), c.request);
        EXPECT_EQ(c.code, answer.getCode()) << compactJson(answer);
        if (c.code == 403) {
            EXPECT_EQ(c.error, answer.getErrorText());
            EXPECT_TRUE(controller.steps.empty());
            EXPECT_TRUE(controller.hooks.empty());
            EXPECT_EQ(parseJson(DOCUMENT), database.getRoot());
        }
    }
}

// For each operation, refusing pre, then do, then nothing must run exactly the steps up to the
// refused one and answer its 412. Only a full run fires the operation's hook, and GET has no hook.
TEST_F(ControllerTest, TemplateStopsAtTheFirstRefusedStep) {
    struct Case {
        Operation operation;
        const char* path;
        const char* data;
        const char* prefix;
        const char* hook;
    } operations[] = {
        {GET, "items/a", "null", "Get", ""},
        {EDIT, "items/a", R"({"count": 5})", "Edit", "onEdited"},
        {ADD, "items", R"({"id": "n"})", "Add", "onAdded"},
        {REMOVE, "items/a", "null", "Remove", "onRemoved"},
    };
    for (const Case& c : operations) {
        const std::string pre = std::string("pre") + c.prefix;
        const std::string main = std::string("do") + c.prefix;
        const std::string post = std::string("post") + c.prefix;
        struct Outcome {
            std::string refused;
            std::vector<std::string> steps;
            int code;
        } outcomes[] = {
            {pre, {pre}, 412},
            {main, {pre, main}, 412},
            {"", {pre, main, post}, 200},
        };
        for (const Outcome& outcome : outcomes) {
            SCOPED_TRACE(std::string(c.prefix) + " refusing [" + outcome.refused + "]");
            SetUp();
            TestController controller("item", false, database, factory);
            controller.refusedStep = outcome.refused;
            const Response& answer = run(controller, c.operation, "admin", c.path, parseJson(c.data), session(false));
            EXPECT_EQ(outcome.code, answer.getCode()) << compactJson(answer);
            EXPECT_EQ(outcome.steps, controller.steps);
            // hooked is true only for a 200 on an operation that has a hook. GET and every refused
            // run must record no hook.
            const bool hooked = outcome.code == 200 && *c.hook != '\0';
            ASSERT_EQ(hooked ? 1u : 0u, controller.hooks.size());
            if (hooked) {
                EXPECT_EQ(c.hook, controller.hooks[0].hook);
            }
        }
    }
}

// Numeric indexes resolve on the stored document without a model. A GUID segment like "b" needs
// the model: with "item" it finds the element whose id is "b", and with no model it answers 500. A
// null member such as settings/gateway counts as not found.
TEST_F(ControllerTest, GetReadsStoredPathsAndResolvesThroughTheModel) {
    struct Case {
        const char* modelName;
        const char* path;
        int code;
        const char* result;
        const char* error;
    } cases[] = {
        {"item", "items/0", 200, R"({"id": "a", "count": 1})", ""},
        {"", "items/1", 200, R"({"id": "b", "count": 2})", ""},
        {"", "settings/hosts", 200, R"(["h1", "h2"])", ""},
        {"item", "items/b", 200, R"({"id": "b", "count": 2})", ""},
        {"settings", "settings/gateway", 404, "null", " [settings/gateway] data not found"},
        {"", "items/b", 500, "null", "Internal Server Error : Factory could not create Model"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TestController controller(c.modelName, false, database, factory);
        const Response& answer = controller.get(UserRole::admin(), c.path, session(false));
        EXPECT_EQ(c.code, answer.getCode()) << compactJson(answer);
        EXPECT_EQ(parseJson(c.result), answer.getResult());
        if (c.code != 200) {
            EXPECT_EQ(c.error, answer.getErrorText());
        }
    }
}

// Items is filled to one below MAX_COLLECTION_SIZE. The add of "last" reaches the limit and
// succeeds. The add of "more" must then be refused with 405, and the size must not change.
TEST_F(ControllerTest, AddStopsAtTheCollectionLimit) {
    const unsigned limit = Database::MAX_COLLECTION_SIZE;
    Json::Value& items = database.getRoot()["items"];
    // Generated ids start at "e2", because the seed already holds two items, so none collides with
    // "a" or "b".
    while (items.size() < limit - 1) {
        Json::Value element(Json::objectValue);
        element["id"] = "e" + std::to_string(items.size());
        items.append(element);
    }
    TestController controller("item", false, database, factory);
    EXPECT_EQ(200, controller.add(UserRole::admin(), "items", parseJson(R"({"id": "last"})"), session(false)).getCode());
    EXPECT_EQ(limit, items.size());

    const Response& refused = controller.add(UserRole::admin(), "items", parseJson(R"({"id": "more"})"), session(false));
    EXPECT_EQ(405, refused.getCode());
    EXPECT_EQ("Can not add model [item] to collection [items] because collection is at maximum capacity",
              refused.getErrorText());
    EXPECT_EQ(limit, items.size());
}

// A numeric id 7 is stored first, so duplicates are found both for strings and for numbers. The
// expected texts show the duplicate check answers before validation, which would also reject the
// numeric id.
TEST_F(ControllerTest, AddRefusesAStoredGuidValue) {
    database.getRoot()["items"].append(parseJson(R"({"id": 7})"));
    const Json::Value before = database.getRoot();
    struct Case {
        const char* data;
        const char* error;
    } cases[] = {
        {R"({"id": "a"})", "Can not add model [item] because it already exists with GUID [id] == [a]"},
        {R"({"id": 7})", "Can not add model [item] because it already exists with GUID [id] == [7]"},
    };
    for (const Case& c : cases) {
        TestController controller("item", false, database, factory);
        const Response& answer = controller.add(UserRole::admin(), "items", parseJson(c.data), session(false));
        EXPECT_EQ(405, answer.getCode());
        EXPECT_EQ(c.error, answer.getErrorText());
        EXPECT_TRUE(controller.hooks.empty());
        EXPECT_EQ(before, database.getRoot());
    }
}

// An array sent to the collection path replaces the whole collection, with each element checked.
// The third case fails at index 2 on "count". The stored items must then equal the seed, so a
// failed replacement writes nothing.
TEST_F(ControllerTest, EditWithAnArrayReplacesTheCollectionOrRestoresIt) {
    struct Case {
        const char* data;
        int code;
        const char* error;
        const char* items;
    } cases[] = {
        {R"([{"id": "x"}, {"id": "y", "count": 3}])", 200, "", R"([{"id": "x"}, {"id": "y", "count": 3}])"},
        {"[]", 200, "", "[]"},
        {R"([{"id": "x"}, {"id": "y"}, {"id": "z", "count": "many"}])", 400,
         "An error occurred during array collection replacement of [items] at index [2] : [count]",
         R"([{"id": "a", "count": 1}, {"id": "b", "count": 2}])"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        SetUp();
        TestController controller("item", false, database, factory);
        const Response& answer = controller.edit(UserRole::admin(), "items", parseJson(c.data), session(false));
        EXPECT_EQ(c.code, answer.getCode()) << compactJson(answer);
        if (c.code != 200) {
            // A find result of 0 checks only that the error text starts with the expected prefix.
            EXPECT_EQ(0u, answer.getErrorText().find(c.error)) << answer.getErrorText();
        }
        EXPECT_EQ(parseJson(c.items), stored("items"));
    }
}

// Editing a GUID that is not stored becomes an add under the session role. It fires onAdded and
// then onEdited. The new element lands at index 2, after the two seeded items.
TEST_F(ControllerTest, EditOfAnUnknownGuidAddsTheDataWithTheSessionRole) {
    TestController controller("item", false, database, factory);
    const Json::Value before = database.getRoot();
    const Response& answer = controller.edit(UserRole::admin(), "items/new", parseJson(R"({"id": "new"})"), session(false));
    ASSERT_EQ(200, answer.getCode()) << compactJson(answer);
    EXPECT_EQ("new", stored("items/2/id").asString());
    ASSERT_EQ(2u, controller.hooks.size());
    EXPECT_EQ("onAdded", controller.hooks[0].hook);
    EXPECT_EQ("onEdited", controller.hooks[1].hook);
    // The element path did not resolve, so the values are the whole document.
    EXPECT_EQ(before, controller.hooks[1].oldValue);
    EXPECT_EQ(database.getRoot(), controller.hooks[1].newValue);
}

// The edit-to-add transfer needs request "session" to be an object. A missing session gives 500
// and a text session gives 400, and neither changes the document or fires hooks.
TEST_F(ControllerTest, EditToAddTransferNeedsASessionObject) {
    Json::Value textSession(Json::objectValue);
    textSession["session"] = "x";
    struct Case {
        const char* name;
        Json::Value request;
        int code;
        const char* error;
    } cases[] = {
        {"no session", Json::Value(Json::objectValue), 500, "session permissions missing during edit->add transfer"},
        {"session given as a query text", textSession, 400,
         "request member [session] is not an object: no role for the edit->add transfer"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestController controller("item", false, database, factory);
        const Response& answer = controller.edit(UserRole::admin(), "items/new", parseJson(R"({"id": "new"})"), c.request);
        EXPECT_EQ(c.code, answer.getCode());
        EXPECT_EQ(c.error, answer.getErrorText());
        EXPECT_TRUE(controller.hooks.empty());
        EXPECT_EQ(parseJson(DOCUMENT), database.getRoot());
    }
}

// Editing items/b reports the element before and after. Removing items/a reports the removed
// element and null, leaving b at index 0. For settings, removing hosts/0 reports the whole
// settings object, with hosts going from two entries to one.
TEST_F(ControllerTest, EditAndRemoveReportOldAndNewValues) {
    TestController controller("item", false, database, factory);
    ASSERT_EQ(200, controller.edit(UserRole::admin(), "items/b", parseJson(R"({"count": 5})"), session(false)).getCode());
    ASSERT_EQ(1u, controller.hooks.size());
    EXPECT_EQ(parseJson(R"({"id": "b", "count": 2})"), controller.hooks[0].oldValue);
    EXPECT_EQ(5, controller.hooks[0].newValue["count"].asInt());

    ASSERT_EQ(200, controller.remove(UserRole::admin(), "items/a", session(false)).getCode())
        << compactJson(controller.getResponse());
    EXPECT_EQ(parseJson(R"({"id": "a", "count": 1})"), controller.hooks[1].oldValue);
    EXPECT_TRUE(controller.hooks[1].newValue.isNull());
    EXPECT_EQ("b", stored("items/0/id").asString());
    EXPECT_EQ(1u, stored("items").size());

    TestController settings("settings", false, database, factory);
    ASSERT_EQ(200, settings.remove(UserRole::admin(), "settings/hosts/0", session(false)).getCode())
        << compactJson(settings.getResponse());
    EXPECT_EQ(parseJson(R"(["h1", "h2"])"), settings.hooks[0].oldValue["hosts"]);
    EXPECT_EQ(parseJson(R"(["h2"])"), settings.hooks[0].newValue["hosts"]);
}

// Removing the collection path itself empties the array; it does not delete the member.
TEST_F(ControllerTest, RemoveEmptiesArraysAndRefusesIndexesPastTheEnd) {
    TestController items("item", false, database, factory);
    ASSERT_EQ(200, items.remove(UserRole::admin(), "items", session(false)).getCode());
    EXPECT_EQ(Json::Value(Json::arrayValue), stored("items"));

    // The stored path is checked before the model's copy of the array.
    TestController settings("settings", false, database, factory);
    const Response& answer = settings.remove(UserRole::admin(), "settings/hosts/5", session(false));
    EXPECT_EQ(400, answer.getCode());
    EXPECT_EQ("Path [settings/hosts/5] contains invalid index at [settings/hosts][5]", answer.getErrorText());
    EXPECT_EQ(parseJson(R"(["h1", "h2"])"), stored("settings/hosts"));
}

// A version of -1 means no __v is stored afterwards. Edits and adds store request "version", or 0
// when it is absent, in settings/__v; remove stores none. A timestamp appears only after a
// timestamped controller's edit or add.
TEST_F(ControllerTest, DataVersionAndTimestampOfStoredChanges) {
    Json::Value noVersion(Json::objectValue);
    Json::Value version3(Json::objectValue);
    version3["version"] = 3;
    struct Case {
        const char* name;
        bool timestamped;
        Operation operation;
        const char* path;
        const char* data;
        Json::Value request;
        int version;  // -1: none stored
        bool stamped;
    } cases[] = {
        {"edit without version", false, EDIT, "settings", R"({"name": "n"})", noVersion, 0, false},
        {"edit with version", false, EDIT, "settings", R"({"name": "n"})", version3, 3, false},
        {"timestamped edit", true, EDIT, "settings", R"({"name": "n"})", noVersion, 0, true},
        {"timestamped add to an embedded array", true, ADD, "settings/hosts", R"("h3")", noVersion, 0, true},
        {"timestamped remove", true, REMOVE, "settings/hosts/0", "null", noVersion, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        TestController controller("settings", c.timestamped, database, factory);
        const Response& answer = run(controller, c.operation, "admin", c.path, parseJson(c.data), c.request);
        ASSERT_EQ(200, answer.getCode()) << compactJson(answer);
        const Json::Value version = stored("settings/__v");
        // A missing __v is mapped to -1 so it can be compared with the table.
        EXPECT_EQ(c.version, version.isNull() ? -1 : version.asInt());
        EXPECT_EQ(c.stamped, !stored("settings/timestamp").isNull());
    }
}

// Data of the wrong type must give 400 and leave the seed unchanged. An empty error skips the text
// check, so for the settings rows only the code and the document are compared.
TEST_F(ControllerTest, DataOfTheWrongTypeIsRefusedWithoutChange) {
    struct Case {
        const char* modelName;
        Operation operation;
        const char* path;
        const char* data;
        const char* error;
    } cases[] = {
        {"item", ADD, "items", R"("text")",
         "Can not add model [item] to collection [items]: the data is not a JSON object"},
        {"item", ADD, "items", "[1, 2]", "Can not add model [item] to collection [items]: the data is not a JSON object"},
        {"item", EDIT, "items/zzz", "[1]",
         "Path [items/zzz] leads to a collection array but [zzz] does not index into an element"},
        {"item", EDIT, "items", R"([{"id": "x"}, "text"])",
         "An error occurred during array collection replacement of [items] at index [1] : Can not add model [item] "
         "to collection [items]: the data is not a JSON object"},
        {"settings", EDIT, "settings", R"("text")", ""},
        {"settings", EDIT, "settings", "[1]", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.data);
        SetUp();
        TestController controller(c.modelName, false, database, factory);
        const Response& answer = run(controller, c.operation, "admin", c.path, parseJson(c.data), session(false));
        EXPECT_EQ(400, answer.getCode()) << compactJson(answer);
        if (*c.error != '\0') {
            EXPECT_EQ(c.error, answer.getErrorText());
        }
        EXPECT_EQ(parseJson(DOCUMENT), database.getRoot());
    }
}

// isApplyNow is true only for an object whose "apply" member is the string "now". A number, a
// missing member, an array or a bare string all give false.
TEST_F(ControllerTest, ApplyNowIsReadOnlyFromATextMember) {
    struct Case {
        const char* request;
        bool applyNow;
    } cases[] = {
        {R"({"apply": "now"})", true}, {R"({"apply": "later"})", false}, {R"({"apply": 1})", false},
        {"{}", false},                 {R"(["apply"])", false},         {R"("now")", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.applyNow, Controller::isApplyNow(parseJson(c.request))) << c.request;
}

}  // namespace ControllerCases
}  // namespace
