/*
 * Serves the "alert" entry point on top of RecipientGroupController. GET and DELETE of
 * "alert/history" are answered here through the static history functions, and every other path
 * goes to the base classes. A single record sent in a PUT is checked with validateAlertEvent, and
 * saving the "Data Usage" record runs a shell command. Migration merges the delta layer's "alerts"
 * and "groups" arrays into the base layer's collection position by position. The result is stored
 * only when the model validates or its version is above the supported one.
 */
#include "controllers/monitoring/AlertController.h"

#include <nrv/AutoPtr.h>
#include <nrv/Logger.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/monitoring/Alert.h"
#include "core/JsonPath.h"
#include "core/Model.h"
#include "session/LogRedaction.h"

namespace NRV {
namespace GWX {

namespace {

const char* const ENTRY_POINT = "alert";
const char* const KEY_ALERTS = "alerts";
const char* const KEY_GROUPS = "groups";
const char* const KEY_EVENT = "event";
const char* const HISTORY = "history";
const char* const DATA_USAGE = "Data Usage";

// Prints a failed merge or validation with the data passed through LogRedaction and Text::forLog
// before it is written.
void logDump(const std::string& error, int32_t code, const Json::Value& data) {
    NRV_LOG_WARNING("[ALERTCONTROLLER][MIGRATION] [%s] [%d] DUMP: *%s*", error.c_str(), code,
                    NRV::Text::forLog(NRV::API::LogRedaction::redactJson(data).toStyledString()).c_str());
}

}  // namespace

// Both builder arguments are "alert"; the base class is given "alerts" as the record array member
// and "event" as the member that names a record.
AlertController::AlertController()
    : RecipientGroupController(Builder(ENTRY_POINT, ENTRY_POINT).build(), KEY_ALERTS, KEY_EVENT) {}

AlertController::~AlertController() = default;

bool AlertController::doGet(const std::string& path, const Json::Value& request) {
    const std::vector<std::string> elements = Text::split(path, '/');
    // Only a path of exactly two elements whose second is "history" is handled here; any other
    // path goes straight to Controller::doGet, not to RecipientGroupController's.
    if (elements.size() != 2 || elements[1] != HISTORY) return Controller::doGet(path, request);
    Json::Value records(Json::arrayValue);
    // When the file cannot be opened, readHistory only logs, so the answer is a successful empty
    // array.
    readHistory(records);
    response.setSuccess();
    response.setResult(std::move(records));
    return true;
}

bool AlertController::doRemove(const std::string& path, const Json::Value& request) {
    const std::vector<std::string> elements = Text::split(path, '/');
    if (elements.size() == 2 && elements[1] == HISTORY) {
        // clearHistory only logs a failure, so this path answers success even when truncation
        // failed.
        clearHistory();
        response.setSuccess();
        return true;
    }
    return RecipientGroupController::doRemove(path, request);
}

bool AlertController::checkRecord(const Json::Value& record, std::string& message) {
    // With report set, `message` receives the text of the first failing rule.
    return validateAlertEvent(record, message, true);
}

void AlertController::onRecordSaved(const Json::Value& record) {
    // The alert daemon takes the new data plan at once.
    if (record[KEY_EVENT].asString() == DATA_USAGE) NRV::System::runShell("tocsctl -s 4 &");
}

void AlertController::mergeArray(Json::Value& model, const Json::Value& delta, const std::string& member) {
    const char* const name = getModelName().c_str();
    // A base member that is no array is replaced with an empty one, so the delta elements can
    // still be placed at their indices.
    if (!model[member].isArray()) {
        NRV_LOG_WARNING("[ALERTCONTROLLER][MIGRATION] Model [%s] expects base layer's collection [%s] to be an array.",
                        name, member.c_str());
        NRV_LOG_WARNING("[ALERTCONTROLLER] Model [%s] create empty %s array.", name, member.c_str());
        model[member] = Json::Value(Json::arrayValue);
    }
    const Json::Value& changes = delta[member];
    // Here the model member keeps whatever the check above left, possibly a newly emptied array.
    if (!changes.isArray()) {
        NRV_LOG_WARNING("[ALERTCONTROLLER][MIGRATION] Model [%s] expects delta layer's collection [%s] to be an array.",
                        name, member.c_str());
        NRV_LOG_WARNING("[ALERTCONTROLLER] Model [%s] skip %s.", name, member.c_str());
        return;
    }
    Json::Value& elements = model[member];
    // The singular of the member, as the failure line names one element.
    const std::string element = member == KEY_ALERTS ? "alert" : "group";
    for (Json::ArrayIndex i = 0; i < changes.size(); ++i) {
        // Elements are matched by position, not by "event". With 3 base elements and 5 delta
        // elements, indices 3 and 4 are copied whole; jsoncpp's operator[] grows the array to
        // reach them.
        if (i >= elements.size() || elements[i].isNull()) {
            elements[i] = changes[i];
            continue;
        }
        int32_t code = 0;
        std::string error;
        // A failed element is logged and the loop goes on with the next one.
        if (!NRV::API::Model::mergeChecked(elements[i], changes[i], code, error, true)) {
            NRV_LOG_WARNING("[ALERTCONTROLLER][MIGRATION] update failed applying changes from delta layer for %s",
                            element.c_str());
            logDump(error, code, elements[i]);
        }
    }
}

bool AlertController::doMigrate(Json::Value& destination, const Json::Value& delta) {
    AutoPtr<NRV::API::Model> model(createModel());
    if (!model) {
        NRV_LOG_ERROR("[CONTROLLER] Model [%s] does not exist.  Skipping migration.", getModelName().c_str());
        return false;
    }
    const std::string& collection = model->getCollection();
    // A delta without the collection leaves `destination` untouched and still counts as success.
    const Json::Value* changes = NRV::API::findMember(delta, collection);
    if (changes == nullptr) {
        NRV_LOG_WARNING("[ALERTCONTROLLER][MIGRATION] Changes layer does not contain collection [%s]. Skipping.",
                        collection.c_str());
        return true;
    }
    // A base layer that is no object cannot take the collection.
    if (!destination.isObject() && !destination.isNull()) {
        NRV_LOG_ERROR("[CONTROLLER] Model [%s] failed to migrate.", getModelName().c_str());
        return false;
    }
    const Json::Value* base = NRV::API::findMember(destination, collection);
    *model = base != nullptr ? *base : Json::Value();
    if (!model->isObject()) *model = Json::Value(Json::objectValue);
    Json::Value& data = *model;
    // Only members present in the delta are merged, "alerts" before "groups".
    for (const char* member : {KEY_ALERTS, KEY_GROUPS}) {
        if (NRV::API::findMember(*changes, member) != nullptr) mergeArray(data, *changes, member);
    }
    // When the version is above the supported one, the data is stored without validating it.
    if (model->getVersion() > model->getSupportedVersion() || model->isValid()) {
        destination[collection] = data;
        return true;
    }
    // An invalid result leaves `destination` as it was, yet the method returns true, so the
    // migration carries on.
    NRV_LOG_WARNING("[ALERTCONTROLLER][MIGRATION] model [%s] migration failed in collection [%s]",
                    getModelName().c_str(), collection.c_str());
    logDump(model->getError(), model->getErrorCode(), data);
    return true;
}

}  // namespace GWX
}  // namespace NRV
