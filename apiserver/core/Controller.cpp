// The entries of the controller base, their templates and the default steps.
#include "core/Controller.h"

#include <utility>

#include <nrv/AutoPtr.h>

#include "core/Database.h"
#include "core/FieldValidators.h"
#include "core/JsonPath.h"
#include "core/Model.h"
#include "core/ModelFactory.h"
#include "core/SecretMembers.h"
#include "core/SecretReaders.h"
#include "core/SecretText.h"
#include "session/PermissionManager.h"
#include "session/Session.h"

namespace NRV {
namespace API {

namespace {

const char* const KEY_SESSION = "session";
const char* const KEY_APPLY = "apply";
const char* const APPLY_NOW = "now";
// Passed to checkString as the upper length of the "apply" text; a longer, missing or non-string
// value makes isApplyNow answer false.
const uint32_t APPLY_MAXIMUM_LENGTH = 250;

// A copy of the stored node at a database path (null when there is none).
Json::Value storedValue(Database& database, const std::string& path) {
    // Returned by value, so the value taken before a change survives the run step that may
    // overwrite the stored node.
    return database.get(path, Json::Value::nullSingleton());
}

}  // namespace

// The permission manager starts null, and until setPermissionManager is called isPermitted admits
// every request and no secrets are hidden.
Controller::Controller(const std::string& name, const std::string& modelName, bool timestamped)
    : permissionManager(nullptr), name(name), modelName(modelName), timestamped(timestamped) {}

Controller::~Controller() = default;

// ---- Entries ----------------------------------------------------------------

const Response& Controller::get(const UserRole& role, const std::string& path, const Json::Value& request) {
    runGet(role, path, request);
    return response;
}

const Response& Controller::edit(const UserRole& role, const std::string& path, const Json::Value& data,
                                 const Json::Value& request) {
    // Both values stay null when the controller has no model, so onEdited then gets two nulls.
    Json::Value oldValue;
    Json::Value newValue;
    std::string databasePath;
    // AutoPtr owns the factory's model and frees it on every return path.
    AutoPtr<Model> model(createModel());
    if (model) {
        if (!model->resolveElementPath(path, databasePath)) {
            // An empty path names the whole document.
            databasePath = model->isArrayCollection() && model->getCollection() == path ? path : std::string();
        }
        oldValue = storedValue(getDatabase(), databasePath);
    }
    runEdit(role, path, data, request);
    // The hook runs only on success; this also covers an answer set by a nested add() during the
    // edit.
    if (response.isSuccess()) {
        if (model) newValue = storedValue(getDatabase(), databasePath);
        onEdited(path, data, request, oldValue, newValue);
    }
    return response;
}

const Response& Controller::add(const UserRole& role, const std::string& path, const Json::Value& data,
                                const Json::Value& request) {
    runAdd(role, path, data, request);
    if (response.isSuccess()) onAdded(path, data, request);
    return response;
}

const Response& Controller::remove(const UserRole& role, const std::string& path, const Json::Value& request) {
    Json::Value oldValue;
    Json::Value newValue;
    std::string databasePath;
    AutoPtr<Model> model(createModel());
    // Unlike edit, an unresolved path leaves the old value null instead of falling back to the
    // collection or the whole document.
    const bool resolved = model && model->resolveElementPath(path, databasePath);
    if (resolved) oldValue = storedValue(getDatabase(), databasePath);
    runRemove(role, path, request);
    if (response.isSuccess()) {
        // What is left of an object collection after an embedded entry went.
        if (resolved && !model->isArrayCollection()) newValue = storedValue(getDatabase(), databasePath);
        onRemoved(path, request, oldValue, newValue);
    }
    return response;
}

Response Controller::takeResponse() {
    Response answer(std::move(response));
    // Reset after the move so the controller's response is in a known empty state rather than a
    // moved-from one.
    response.reset();
    return answer;
}

// ---- Templates ----------------------------------------------------------------

void Controller::runGet(const UserRole& role, const std::string& path, const Json::Value& request) {
    // Each template starts from a reset response, so an earlier entry's answer never leaks into
    // this one.
    response.reset();
    // isPermitted sets the 403 itself; a pre step that answers false leaves whatever response it
    // set, and the main step is skipped.
    if (!isPermitted(OPERATION_GET, role, path, request) || !preGet(path, request)) return;
    const bool secretsHidden = hidesSecrets(role, path, request);
    // A path that names a secret member itself is refused with 403 instead of being answered with
    // the secret left out.
    if (secretsHidden && SecretMembers::namesSecret(path)) {
        refuseRole(role);
        return;
    }
    // postGet runs only after a successful doGet, and its own result is not looked at.
    if (doGet(path, request)) postGet(path, request);
    // Filtering comes last so that anything the post step added to the result is filtered too.
    if (secretsHidden && response.isSuccess()) leaveOutSecrets(path);
}

void Controller::runEdit(const UserRole& role, const std::string& path, const Json::Value& data,
                         const Json::Value& request) {
    response.reset();
    if (!isPermitted(OPERATION_EDIT, role, path, request) || !preEdit(path, data, request)) return;
    if (doEdit(path, data, request)) postEdit(path, data, request);
}

void Controller::runAdd(const UserRole& role, const std::string& path, const Json::Value& data,
                        const Json::Value& request) {
    response.reset();
    if (!isPermitted(OPERATION_ADD, role, path, request) || !preAdd(path, data, request)) return;
    if (doAdd(path, data, request)) postAdd(path, data, request);
}

void Controller::runRemove(const UserRole& role, const std::string& path, const Json::Value& request) {
    response.reset();
    if (!isPermitted(OPERATION_REMOVE, role, path, request) || !preRemove(path, request)) return;
    if (doRemove(path, request)) postRemove(path, request);
}

// ---- Checks -------------------------------------------------------------------

bool Controller::isPermitted(uint8_t operation, const UserRole& role, const std::string& path,
                             const Json::Value& request) {
    // Internal requests skip the check the same way a missing manager does.
    if (permissionManager == nullptr || isInternalRequest(request)) return true;
    if (permissionManager->isPermitted(operation, role, path)) return true;
    refuseRole(role);
    return false;
}

void Controller::refuseRole(const UserRole& role) {
    // Example: a role whose str() is "viewer" gets "Request not permitted for [viewer] role." with
    // code 403.
    response.setError("Request not permitted for [" + role.str() + "] role.", 403);
}

bool Controller::hidesSecrets(const UserRole& role, const std::string& path, const Json::Value& request) const {
    // Without a permission manager nothing is checked (tests, the device's
    // own composite answers), as in isPermitted.
    if (permissionManager == nullptr || isInternalRequest(request)) return false;
    return !SecretReaders::readsSecrets(*permissionManager, role, path);
}

void Controller::leaveOutSecrets(const std::string& path) {
    // The cheap check on the styled text runs first; only text that may hold a secret goes on to
    // SecretText, and only when that does not handle the response is the result copied, stripped
    // and stored back.
    if (!response.hasResult()) return;
    const std::string* text = response.styledResult();
    if (text != nullptr && !SecretMembers::mayHoldSecret(path, *text)) return;
    if (SecretText::leaveOut(path, response)) return;
    Json::Value result = response.getResult();
    SecretMembers::leaveOut(path, result);
    response.setResult(std::move(result));
}

bool Controller::isInternalRequest(const Json::Value& request) {
    const Json::Value* session = findMember(request, KEY_SESSION);
    // A session that is not an object reads as empty: not internal.
    return session != nullptr && Session(*session).isIpcUser();
}

bool Controller::isApplyNow(const Json::Value& request) {
    int32_t code = 0;
    std::string error;
    // The code and error that checkString fills are discarded; any failure just means "not now".
    if (!checkString(request, KEY_APPLY, APPLY_MAXIMUM_LENGTH, code, error)) return false;
    return request[KEY_APPLY].asString() == APPLY_NOW;
}

// ---- Default steps ------------------------------------------------------------

bool Controller::preGet(const std::string&, const Json::Value&) { return true; }
bool Controller::postGet(const std::string&, const Json::Value&) { return true; }
bool Controller::preEdit(const std::string&, const Json::Value&, const Json::Value&) { return true; }
bool Controller::postEdit(const std::string&, const Json::Value&, const Json::Value&) { return true; }
bool Controller::preAdd(const std::string&, const Json::Value&, const Json::Value&) { return true; }
bool Controller::postAdd(const std::string&, const Json::Value&, const Json::Value&) { return true; }
bool Controller::preRemove(const std::string&, const Json::Value&) { return true; }
bool Controller::postRemove(const std::string&, const Json::Value&) { return true; }

// The change hooks do nothing by default.
void Controller::onEdited(const std::string&, const Json::Value&, const Json::Value&, const Json::Value&,
                          const Json::Value&) {}
void Controller::onAdded(const std::string&, const Json::Value&, const Json::Value&) {}
void Controller::onRemoved(const std::string&, const Json::Value&, const Json::Value&, const Json::Value&) {}

Model* Controller::createModel() {
    // A controller without a model has nothing to ask the factory for.
    if (modelName.empty()) return nullptr;
    // The factory may answer null for an unknown name; the caller owns any model returned.
    return getModelFactory().create(modelName);
}

}  // namespace API
}  // namespace NRV
