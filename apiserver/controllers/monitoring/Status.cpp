/*
 * Wires status messages into the runtime database. The Status model checks one element.
 * StatusController sends every read and write to the runtime database and refuses writes that do
 * not come from an internal request. Before passing adds and edits on, it overwrites "timestamp"
 * with the local time, and an add also copies the request's "version" into "__v". setStatusMessage
 * and removeStatusMessage each build a temporary controller and address the element at
 * "status/<guid>" with the request from internalAdminRequest, so those writes pass preEdit.
 */
#include "controllers/monitoring/Status.h"

#include <ctime>

#include <nrv/Text.h>

#include "core/FieldValidators.h"
#include "core/JsonPath.h"
#include "core/RuntimeDatabase.h"
#include "session/UserRole.h"

namespace NRV {
namespace GWX {

namespace {

const char* const COLLECTION = "status";
const char* const GUID = "guid";
const char* const TYPE = "type";
const char* const MESSAGE = "msg";
const char* const TIMESTAMP = "timestamp";
// The length limit doValidate passes for "msg"; the other members use MAX_STRING_LENGTH.
const uint32_t MESSAGE_MAXIMUM_LENGTH = 300;

// The data with "timestamp" set to the local time now.
Json::Value stamped(const Json::Value& data) {
    // Works on a copy, so the caller's data is left unchanged.
    Json::Value copy = data;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills this call's own tm instead of a shared static one.
    localtime_r(&now, &local);
    // An element is an object; anything else is left for the base step to refuse.
    if (copy.isObject()) copy[TIMESTAMP] = Text::date(local, Text::DATE_FORMAT_DATE_TIME);
    return copy;
}

// For example, guid "abc" gives "status/abc", the path that edit and remove use for one element.
std::string messagePath(const std::string& guid) { return std::string(COLLECTION) + "/" + guid; }

}  // namespace

NRV::API::Database& Status::Builder::getDatabase() const { return RuntimeDatabase::instance(); }

// The builder makes the collection an array whose elements are told apart by "guid".
Status::Status() : Model(Builder(COLLECTION, COLLECTION).setArrayCollection(GUID).resolveDefaults()) {}

NRV::API::JsonDatabase& Status::getDatabase() { return RuntimeDatabase::instance(); }

NRV::API::JsonDatabase& Status::getReadDatabase() { return RuntimeDatabase::instance(); }

bool Status::doValidate() {
    // The checks short-circuit, so the first failure stops validation and its error is the one
    // reported. checkOption accepts exactly "INFO", "WARNING" or "ERROR" for "type".
    return validateString(GUID, MAX_STRING_LENGTH) && validateString(TYPE, MAX_STRING_LENGTH) &&
           NRV::API::checkOption(*this, TYPE, {"INFO", "WARNING", "ERROR"}, errorCode, errorText) &&
           validateString(MESSAGE, MESSAGE_MAXIMUM_LENGTH) && validateString(TIMESTAMP, MAX_STRING_LENGTH);
}

StatusController::StatusController() : Controller(Builder(COLLECTION, COLLECTION).build()) {
    // Makes sure the collection exists in the runtime database before any request reaches it.
    RuntimeDatabase::instance().getOrCreateCollection(COLLECTION, true);
}

NRV::API::Database& StatusController::getDatabase() { return RuntimeDatabase::instance(); }

NRV::API::Database& StatusController::getReadDatabase() { return RuntimeDatabase::instance(); }

bool StatusController::preEdit(const std::string&, const Json::Value&, const Json::Value& request) {
    // Any request that is not internal gets a 405 error and the edit does not run.
    if (isInternalRequest(request)) return true;
    response.setError("only internal processes can edit status messages", 405);
    return false;
}

bool StatusController::preAdd(const std::string&, const Json::Value&, const Json::Value& request) {
    if (isInternalRequest(request)) return true;
    response.setError("only internal processes can add status messages", 405);
    return false;
}

bool StatusController::doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) {
    // The caller's "timestamp", if it sent one, is replaced by the stamp.
    return Controller::doEdit(path, stamped(data), request);
}

bool StatusController::doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) {
    Json::Value message = stamped(data);
    // The base add stores a new element without the request's version
    // (edits do carry it); clients read "__v" on every message.
    const Json::Value* version = NRV::API::findMember(request, "version");
    // A request without "version", or data that is not an object, adds the message without "__v".
    if (message.isObject() && version != nullptr) message["__v"] = NRV::API::Model::numberFromValue(*version);
    return Controller::doAdd(path, message, request);
}

// The session is a local inter-process admin user with empty port, token and user. "version" 1 is
// what doAdd copies into "__v".
Json::Value StatusController::internalAdminRequest() {
    Json::Value session(Json::objectValue);
    session["address"] = "127.0.0.1";
    session["permission"] = NRV::API::UserRole::admin().str();
    session["port"] = "";
    session["token"] = "";
    session["user"] = "";
    session["isremoteuser"] = false;
    session["isipcuser"] = true;
    Json::Value request(Json::objectValue);
    request["version"] = 1;
    request["session"] = session;
    return request;
}

bool StatusController::setStatusMessage(const std::string& guid, const std::string& type,
                                        const std::string& message, bool replace) {
    if (replace) removeStatusMessage(guid);
    Json::Value data(Json::objectValue);
    data[GUID] = guid;
    data[TYPE] = type;
    data[MESSAGE] = message;
    StatusController controller;
    // The admin role and the internal request let the edit through preEdit; the result's isSuccess
    // is the return value.
    return controller.edit(NRV::API::UserRole::admin(), messagePath(guid), data, internalAdminRequest()).isSuccess();
}

void StatusController::removeStatusMessage(const std::string& guid) {
    StatusController controller;
    controller.remove(NRV::API::UserRole::admin(), messagePath(guid), internalAdminRequest());
}

}  // namespace GWX
}  // namespace NRV
