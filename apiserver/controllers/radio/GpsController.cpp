/*
 * Exposes the GPS settings under the "gps" entry point, and only on devices with the GPS
 * capability. GET answers gps/chipType from the chip decision and every other path from the read
 * database. Migration merges the newer layer's "gps" into the destination and then turns NMEA
 * output off. Applying loads the stored settings, generates the legacy configuration and restarts
 * the GPS daemon script.
 */
#include "controllers/radio/GpsController.h"

#include <nrv/AutoPtr.h>
#include <nrv/Logger.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/radio/Gps.h"
#include "controllers/radio/GpsKeys.h"
#include "controllers/system/SystemSettings.h"
#include "core/JsonPath.h"
#include "session/LogRedaction.h"

namespace NRV {
namespace GWX {

using namespace GpsKeys;

namespace {
const char* const GPS_DAEMON_SCRIPT = "/etc/init.d/gpsd";
}  // namespace

GpsController::GpsController() : Controller(Builder(ENTRY_POINT, MODEL_NAME).build()) {}

GpsController::~GpsController() = default;

bool GpsController::doGet(const std::string& path, const Json::Value&) {
    // gps/chipType is never read from the database; it comes from the value Gps kept for the
    // process.
    if (path == COLLECTION + "/" + KEY_CHIP_TYPE) {
        response.setSuccess();
        response.setResult(Gps::getChipType());
        return true;
    }
    const Json::Value value = getReadDatabase().get(path, Json::Value());
    // An absent path and a path stored as null both answer 404.
    if (value.isNull()) {
        response.setError("Gps [" + path + "] data not found", 404);
        return false;
    }
    response.setSuccess();
    response.setResult(value);
    return true;
}

bool GpsController::doMigrate(Json::Value& destination, const Json::Value& delta) {
    if (getModelName().empty()) {
        NRV_LOG_DEBUG("[GPS][MIGRATION] Nothing to do for controller [%s]", getName().c_str());
        return true;
    }
    AutoPtr<NRV::API::Model> model(createModel());
    if (!model) {
        NRV_LOG_ERROR("[GPS][MIGRATION] Model [%s] does not exist.  Skipping migration.", getModelName().c_str());
        return false;
    }
    const std::string& collection = model->getCollection();
    // The delta is searched without inserting, so a layer without "gps" leaves the destination
    // untouched and still counts as success.
    const Json::Value* changes = NRV::API::findMember(delta, collection);
    if (changes == nullptr) {
        NRV_LOG_WARNING("[GPS][MIGRATION] Changes layer does not contain collection [%s]. Skipping.",
                        collection.c_str());
        return true;
    }
    // A null destination is allowed because operator[] below turns it into an object that holds
    // the collection.
    if (!destination.isObject() && !destination.isNull()) {
        NRV_LOG_WARNING("[GPS][MIGRATION] update failed applying changes from delta layer for gps");
        return false;
    }
    Json::Value& target = destination[collection];
    int32_t code = 0;
    std::string error;
    if (!NRV::API::Model::mergeChecked(target, Json::Value(*changes), code, error, true)) {
        NRV_LOG_WARNING("[GPS][MIGRATION] update failed applying changes from delta layer for gps");
        // The client and server passwords never reach the log.
        NRV_LOG_WARNING("[GPS][MIGRATION] [%s] [%d] DUMP: *%s*", error.c_str(), code,
                        NRV::Text::forLog(NRV::API::LogRedaction::redactJson(target).toStyledString()).c_str());
        return false;
    }
    // An "nmea" that is no object (a damaged layer) cannot take the switch.
    Json::Value& nmea = target[KEY_NMEA];
    // Runs after every successful merge, so a migrated configuration always ends with
    // "nmea"."enabled" false whenever "nmea" is an object or was absent.
    if (nmea.isObject() || nmea.isNull()) nmea[KEY_ENABLED] = false;
    NRV_LOG_DEBUG("[GPS][MIGRATION] NMEA mode was disabled");
    return true;
}

bool GpsController::doApplyNow() {
    Gps model;
    model.generateLegacyConfigs();
    // Success means the restart script exited with status 0.
    return NRV::System::execute(GPS_DAEMON_SCRIPT, {"restart"}) == 0;
}

bool GpsController::isSupported(const std::string&, const Json::Value&) {
    // The path and request are ignored; the device capability alone decides.
    return System().hasCapability(SystemRecord::CAPABILITY_GPS);
}

}  // namespace GWX
}  // namespace NRV
