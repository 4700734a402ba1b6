#pragma once
// Base of every controller of the management API. A controller answers the
// requests of one entry point (the first element of the request path) and as
// a rule works on one configuration model, which it asks its model factory
// for, by name, anew for every operation.
//
// Each public entry runs a fixed template: permission check, pre step, main
// step and, after a successful main step, post step; edit, add and remove
// then call their change hook. Nothing throws: every outcome is in the
// response that the entry answers.
#include <cstdint>
#include <string>

#include <json/json.h>

#include "session/Response.h"
#include "session/UserRole.h"

namespace NRV {
namespace API {

class Database;
class Model;
class ModelFactory;
class PermissionManager;

class Controller {
public:
    // Operation codes, shared with the request loop, the router and the
    // permission check.
    enum Operation : uint8_t { OPERATION_GET = 0, OPERATION_EDIT = 1, OPERATION_ADD = 2, OPERATION_REMOVE = 3 };

    Controller(const std::string& name, const std::string& modelName, bool timestamped);
    virtual ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // Entries: each resets the response and answers it.
    const Response& get(const UserRole& role, const std::string& path, const Json::Value& request);
    const Response& edit(const UserRole& role, const std::string& path, const Json::Value& data,
                         const Json::Value& request);
    const Response& add(const UserRole& role, const std::string& path, const Json::Value& data,
                        const Json::Value& request);
    const Response& remove(const UserRole& role, const std::string& path, const Json::Value& request);

    bool migrate(Json::Value& destination, const Json::Value& delta) { return doMigrate(destination, delta); }
    bool verify(Json::Value& current, const Json::Value& defaults) { return doVerify(current, defaults); }

    const std::string& getName() const { return name; }
    const std::string& getModelName() const { return modelName; }
    bool isTimestamped() const { return timestamped; }
    const Response& getResponse() const { return response; }
    // Hands the answer of the last entry over without copying it; the
    // controller's own response is left reset.
    Response takeResponse();
    PermissionManager* getPermissionManager() const { return permissionManager; }
    // Not owned; start-up sets it right after creating the controller.
    void setPermissionManager(PermissionManager* manager) { permissionManager = manager; }

    // The request comes from a program on the device itself (its session is
    // marked as an inter-process caller).
    static bool isInternalRequest(const Json::Value& request);
    // The request asks for the change to be applied at once ("apply": "now").
    static bool isApplyNow(const Json::Value& request);

protected:
    virtual Database& getDatabase() = 0;
    virtual Database& getReadDatabase() = 0;
    virtual ModelFactory& getModelFactory() = 0;
    virtual bool isPermitted(uint8_t operation, const UserRole& role, const std::string& path,
                             const Json::Value& request);
    virtual bool doMigrate(Json::Value& destination, const Json::Value& delta);
    virtual bool preGet(const std::string& path, const Json::Value& request);
    virtual bool doGet(const std::string& path, const Json::Value& request) = 0;
    virtual bool postGet(const std::string& path, const Json::Value& request);
    virtual bool preEdit(const std::string& path, const Json::Value& data, const Json::Value& request);
    virtual bool doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) = 0;
    virtual bool postEdit(const std::string& path, const Json::Value& data, const Json::Value& request);
    virtual bool preAdd(const std::string& path, const Json::Value& data, const Json::Value& request);
    virtual bool doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) = 0;
    virtual bool postAdd(const std::string& path, const Json::Value& data, const Json::Value& request);
    virtual bool preRemove(const std::string& path, const Json::Value& request);
    virtual bool doRemove(const std::string& path, const Json::Value& request) = 0;
    virtual bool postRemove(const std::string& path, const Json::Value& request);
    virtual void onEdited(const std::string& path, const Json::Value& data, const Json::Value& request,
                          const Json::Value& oldValue, const Json::Value& newValue);
    virtual void onAdded(const std::string& path, const Json::Value& data, const Json::Value& request);
    virtual void onRemoved(const std::string& path, const Json::Value& request, const Json::Value& oldValue,
                           const Json::Value& newValue);
    virtual bool doVerify(Json::Value& current, const Json::Value& defaults);

    // Default data operations: each sets the response and answers whether
    // it succeeded. A failed one leaves the stored data as it was.
    bool readModel(const std::string& path);
    bool updateModel(const std::string& path, const Json::Value& data, const Json::Value& request);
    bool replaceCollection(const Json::Value& elements);
    bool addModel(const std::string& path, const Json::Value& data, const Json::Value& request);
    bool removeModel(const std::string& path);

    // A new model from the factory, owned by the caller; null when the
    // controller has no model or the factory knows none of that name.
    Model* createModel();

    Response response;

private:
    void runGet(const UserRole& role, const std::string& path, const Json::Value& request);
    void runEdit(const UserRole& role, const std::string& path, const Json::Value& data, const Json::Value& request);
    void runAdd(const UserRole& role, const std::string& path, const Json::Value& data, const Json::Value& request);
    void runRemove(const UserRole& role, const std::string& path, const Json::Value& request);
    // A role reads the stored secrets of a path where it may change them
    // (see SecretReaders); the device's own programs read everything.
    bool hidesSecrets(const UserRole& role, const std::string& path, const Json::Value& request) const;
    // The refusal of an operation to the role: 403.
    void refuseRole(const UserRole& role);
    void leaveOutSecrets(const std::string& path);

    // Sets the factory error; false, for `return failNoModel();`.
    bool failNoModel();
    // Copies the model's error into the response; false.
    bool failWithModelError(const Model& model);
    // Turns an edit of a missing element into an add of the data.
    bool transferEditToAdd(const Model& model, const Json::Value& data, const Json::Value& request);

    PermissionManager* permissionManager;
    std::string name;
    std::string modelName;
    bool timestamped;
};

}  // namespace API
}  // namespace NRV
