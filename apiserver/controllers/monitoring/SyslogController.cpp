/*
 * Serves the "syslog" entry point. doEdit applies the change to a fresh model loaded from storage,
 * validates and saves it, and only then moves this server's print level. doMigrate merges the
 * delta layer's "syslog" collection over the destination's and drops the members now owned by the
 * event log. It then stamps the supported data version and writes the result back only when the
 * model is valid. Each failure is logged; structural problems return false, while a merge or
 * validation failure still returns true and leaves the destination's collection as it was.
 */
#include "controllers/monitoring/SyslogController.h"

#include <nrv/AutoPtr.h>
#include <nrv/Logger.h>
#include <nrv/Text.h>

#include "controllers/monitoring/Syslog.h"
#include "core/JsonPath.h"
#include "session/LogRedaction.h"

namespace NRV {
namespace GWX {

namespace {

const char* const ENTRY_POINT = "syslog";
const char* const MODEL_NAME = "syslog";
const char* const KEY_LOG_LEVEL = "logLevel";
const char* const KEY_VERSION = "__v";
// Members that older data versions kept here; the event log settings own them now.
const char* const MOVED_KEYS[] = {"severityLevel", "remote"};

// Data is passed through LogRedaction before it is written to the log.
void logDump(const std::string& error, int32_t code, const Json::Value& data) {
    NRV_LOG_WARNING("[SYSLOGCONTROLLER][MIGRATION] [%s] [%d] DUMP: *%s*", error.c_str(), code,
                    NRV::Text::forLog(NRV::API::LogRedaction::redactJson(data).toStyledString()).c_str());
}

}  // namespace

SyslogController::SyslogController() : Controller(Builder(ENTRY_POINT, MODEL_NAME).build()) {}

SyslogController::~SyslogController() = default;

// The stored data version stays: these settings are stamped by their migration only.
bool SyslogController::doEdit(const std::string& path, const Json::Value& data, const Json::Value&) {
    Syslog model;
    // A failure in either step copies the model's error text and code into the response, and
    // nothing else happens.
    if (!model.applyUpdate(path, data) || !model.validateAndSave()) {
        response.setError(model.getError(), static_cast<uint32_t>(model.getErrorCode()));
        return false;
    }
    // Only saved settings change the level.
    const Json::Value* level = NRV::API::findMember(data, KEY_LOG_LEVEL);
    // An edit whose data is not an object holding "logLevel" leaves the print level unchanged.
    if (data.isObject() && level != nullptr) {
        // numberFromValue turns the stored value into a number, which is then cast to the logger's
        // int level.
        Logger::setPrintLevel(static_cast<int>(NRV::API::Model::numberFromValue(*level)), false);
    }
    response.setSuccess();
    return true;
}

bool SyslogController::doMigrate(Json::Value& destination, const Json::Value& delta) {
    if (getModelName().empty()) {
        NRV_LOG_DEBUG("[SYSLOGCONTROLLER][MIGRATION] Nothing to do for controller [%s]", getName().c_str());
        return true;
    }
    // AutoPtr owns the created model and frees it on every return below.
    AutoPtr<NRV::API::Model> model(createModel());
    if (!model) {
        NRV_LOG_ERROR("[SYSLOGCONTROLLER][MIGRATION] Model [%s] does not exist", getModelName().c_str());
        return false;
    }
    const std::string& collection = model->getCollection();
    const Json::Value* changes = NRV::API::findMember(delta, collection);
    // A delta without this collection counts as success and leaves the destination untouched.
    if (changes == nullptr) {
        NRV_LOG_WARNING("[SYSLOGCONTROLLER][MIGRATION] Changes layer does not contain collection [%s]. Skipping",
                        collection.c_str());
        return true;
    }
    // The merge below works on members by name, so an array collection is refused.
    if (model->isArrayCollection()) {
        NRV_LOG_ERROR("[SYSLOGCONTROLLER][MIGRATION] Model [%s] is not an object", getModelName().c_str());
        return false;
    }
    if (!changes->isObject()) {
        NRV_LOG_ERROR("[SYSLOGCONTROLLER][MIGRATION] Model [%s] expects delta layer's collection [%s] to be an object.",
                      getModelName().c_str(), collection.c_str());
        NRV_LOG_ERROR("[SYSLOGCONTROLLER][MIGRATION] Model [%s] failed to migrate.", getModelName().c_str());
        return false;
    }
    // A null destination is allowed: the indexing below turns it into an object.
    if (!destination.isObject() && !destination.isNull()) {
        NRV_LOG_ERROR("[SYSLOGCONTROLLER][MIGRATION] Model [%s] failed to migrate.", getModelName().c_str());
        return false;
    }
    // If the collection is absent, indexing adds it as a null member.
    Json::Value& target = destination[collection];
    // A collection that is not an object (a damaged layer) cannot take the
    // members; the older layer's settings then stand alone.
    *model = target.isObject() ? target : Json::Value(Json::objectValue);
    int32_t code = 0;
    std::string error;
    // A failed merge is logged, and migration goes on with whatever the model holds.
    if (!NRV::API::Model::mergeChecked(*model, *changes, code, error, true)) {
        NRV_LOG_WARNING("[SYSLOGCONTROLLER][MIGRATION] update failed applying changes from delta layer");
        logDump(error, code, *model);
    }
    if (model->isObject()) {
        for (const char* key : MOVED_KEYS) model->removeMember(key);
    }
    // Signed, as a stored number reads back, so that equal versions compare equal.
    (*model)[KEY_VERSION] = static_cast<Json::Int>(model->getSupportedVersion());
    if (model->isValid()) {
        target = static_cast<const Json::Value&>(*model);
        return true;
    }
    NRV_LOG_WARNING("[SYSLOGCONTROLLER][MIGRATION] model [%s] migration failed in collection [%s]",
                    getModelName().c_str(), collection.c_str());
    // The result is still true: target keeps its earlier value, which stays null if it was created
    // above.
    logDump(model->getError(), model->getErrorCode(), *model);
    return true;
}

}  // namespace GWX
}  // namespace NRV
