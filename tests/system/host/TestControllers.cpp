/*
 * Serves the test host's controllers from a factory that owns one JSON database and the model
 * factory built on it. Each controller it creates keeps references to those two members, so the
 * factory must outlive every controller. "items" maps each data operation onto the base
 * controller's model helpers, and "echo" answers with what reached it. "as" reads a role from the
 * path, puts a session of that role into a copy of the request, and runs the operation on an
 * embedded "items" controller. The database is loaded once in the factory constructor, and a
 * failed load is only logged, so the host still starts.
 */
#include "TestControllers.h"

#include <nrv/Logger.h>
#include <nrv/Text.h>

#include "core/Controller.h"
#include "core/Model.h"
#include "session/Session.h"

namespace NRV {
namespace TestHost {

// Handed to the JsonDatabase in the factory constructor and named in its load-failure log.
const char* const DATABASE_PATH = "/var/config/testhost.json";

namespace {

using API::Controller;
using API::Database;
using API::ModelFactory;
using API::UserRole;

// Model over the "items" collection whose elements are keyed by "id"; reads and writes both go to
// the one database it was given.
class ItemModel : public API::Model {
public:
    explicit ItemModel(Database& database)
        : Model(true, "item", "items", "id", Json::Value(Json::objectValue), false), m_database(database) {}
    Database& getDatabase() override { return m_database; }
    Database& getReadDatabase() override { return m_database; }
    // The only check this model adds is that "id" is a string no longer than MAX_STRING_LENGTH.
    bool doValidate() override { return validateString("id", MAX_STRING_LENGTH); }

private:
    Database& m_database;
};

// The databases and models every test controller shares.
class TestController : public Controller {
public:
    // Both references point at members of TestControllerFactory, which owns them.
    TestController(const std::string& name, const std::string& modelName, Database& database, ModelFactory& models)
        : Controller(name, modelName, false), m_database(database), m_models(models) {}

protected:
    // Reads and writes share one database, the same one the model factory hands to its models.
    Database& getDatabase() override { return m_database; }
    Database& getReadDatabase() override { return m_database; }
    ModelFactory& getModelFactory() override { return m_models; }

    Database& m_database;
    ModelFactory& m_models;
};

class ItemsController : public TestController {
public:
    ItemsController(Database& database, ModelFactory& models) : TestController("items", "item", database, models) {}

protected:
    // The request is ignored; the outcome of readModel is the controller's result.
    bool doGet(const std::string& path, const Json::Value&) override { return readModel(path); }
    bool doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override {
        return updateModel(path, data, request);
    }
    bool doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override {
        return addModel(path, data, request);
    }
    bool doRemove(const std::string& path, const Json::Value&) override { return removeModel(path); }
};

class EchoController : public TestController {
public:
    EchoController(Database& database, ModelFactory& models) : TestController("echo", "", database, models) {}

protected:
    bool doGet(const std::string& path, const Json::Value& request) override {
        return echo("get", path, Json::Value(), request);
    }
    bool doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override {
        return echo("edit", path, data, request);
    }
    bool doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override {
        return echo("add", path, data, request);
    }
    bool doRemove(const std::string& path, const Json::Value& request) override {
        return echo("remove", path, Json::Value(), request);
    }

private:
    // Builds an object with the operation, path, data and the request's "version". A request
    // without "version" yields null there. It always reports success.
    bool echo(const char* operation, const std::string& path, const Json::Value& data, const Json::Value& request) {
        Json::Value result(Json::objectValue);
        result["operation"] = operation;
        result["path"] = path;
        result["data"] = data;
        result["version"] = request["version"];
        response.setSuccess();
        response.setResult(result);
        return true;
    }
};

class RelayController : public TestController {
public:
    // Registered as "as". It owns an ItemsController that shares this controller's database and
    // model factory, so relayed operations act on the same data.
    RelayController(Database& database, ModelFactory& models)
        : TestController("as", "", database, models), m_items(database, models) {}

protected:
    bool doGet(const std::string& path, const Json::Value& request) override {
        return relay(OPERATION_GET, path, Json::Value(), request);
    }
    bool doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override {
        return relay(OPERATION_EDIT, path, data, request);
    }
    bool doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override {
        return relay(OPERATION_ADD, path, data, request);
    }
    bool doRemove(const std::string& path, const Json::Value& request) override {
        return relay(OPERATION_REMOVE, path, Json::Value(), request);
    }

private:
    bool relay(uint8_t operation, const std::string& path, const Json::Value& data, const Json::Value& request) {
        // The rest of the path after the role stays one element, so "as/admin/items/7" is expected
        // to give role "admin" and path "items/7".
        const std::vector<std::string> parts = Text::split(path, '/', 3);
        // A path with no role or no inner path is answered with status 400 before any session is
        // built.
        if (parts.size() < 3 || parts[1].empty()) {
            response.setError("relay path must be as/<role>/<path>", 400);
            return false;
        }
        const UserRole role(parts[1]);
        // The copy keeps the incoming request as it was; only its "session" is replaced with one
        // built for the relayed role.
        Json::Value caller = request;
        caller["session"] = API::Session(API::Session::Builder("relay").setRole(role.str()));
        // Set on each call so the embedded controller checks permissions with the same manager as
        // this one.
        m_items.setPermissionManager(getPermissionManager());
        // The four callers pass only the four operation constants; any other value falls to
        // remove.
        switch (operation) {
            case OPERATION_GET: response = m_items.get(role, parts[2], caller); break;
            case OPERATION_EDIT: response = m_items.edit(role, parts[2], data, caller); break;
            case OPERATION_ADD: response = m_items.add(role, parts[2], data, caller); break;
            default: response = m_items.remove(role, parts[2], caller); break;
        }
        // The inner controller's whole response replaces this one, and its success becomes the
        // result.
        return response.isSuccess();
    }

    ItemsController m_items;
};

}  // namespace

// Only "item" is known; any other name is logged and gives nullptr. A created model is allocated
// with new and returned to the caller.
API::Model* ItemModelFactory::create(const std::string& name) {
    if (name == "item") return new ItemModel(m_database);
    NRV_LOG_ERROR("[MODELFACTORY] Unknown model [%s]", name.c_str());
    return nullptr;
}

// m_database is declared before m_models, so it is built first and the model factory's reference
// is valid during construction.
TestControllerFactory::TestControllerFactory() : m_database(DATABASE_PATH), m_models(m_database) {
    // A load failure is only logged; the factory and its controllers are still usable.
    if (!m_database.load(Json::Value())) NRV_LOG_ERROR("[TESTHOST] Could not load [%s]", DATABASE_PATH);
}

// Parameters are ignored. An unknown name gives nullptr and a warning, and each known name gets a
// new controller on every call.
API::Controller* TestControllerFactory::create(const std::string& name, const Json::Value&) {
    if (name == "items") return new ItemsController(m_database, m_models);
    if (name == "echo") return new EchoController(m_database, m_models);
    if (name == "as") return new RelayController(m_database, m_models);
    NRV_LOG_WARNING("[CONTROLLERFACTORY] Unknown controller [%s]", name.c_str());
    return nullptr;
}

}  // namespace TestHost
}  // namespace NRV
