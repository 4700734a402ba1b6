/*
 * Serves "scada/..." requests by handing sensor definitions and the two maps to scada-cli, while
 * keeping the tool's data out of stored settings. Reads and edits copy the tool's current answer
 * into a transient settings member, let the base controller serve or change it there, import a
 * changed map back, and then remove the member. A successful tool change queues the services it
 * needs restarted in a process-wide set. postEdit, postAdd and postRemove turn that set into the
 * database's modified flag, and getServicesToRestart into service names, until onSaveApply clears
 * it.
 */
#include "controllers/lora/ScadaController.h"
#include "controllers/system/ModifiedFlagKeeper.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <set>

#include <nrv/Logger.h>
#include <nrv/Paths.h>

#include "controllers/lora/ScadaCli.h"
#include "controllers/lora/ScadaDefinitionImport.h"
#include "controllers/lora/ScadaModel.h"
#include "core/ConfigurationDatabase.h"
#include "core/Downloads.h"
#include "session/GatewaySessionHandler.h"

namespace NRV {
namespace GWX {

using NRV::API::Response;

// One map's settings group, its path prefix, the tool functions that show and import it, and the
// services a change to it queues for restart.
struct ScadaController::MapKind {
    const char* group;
    const char* prefix;
    Response (*show)(bool withStatus);
    Response (*import)(const std::string& file);
    std::vector<ScadaService> services;
};

namespace {

const char* const SENSORS = "sensors";
const char* const BACNET_OUT = "bacnetOut";
const char* const MAP = "map";
// The edited copy of a map handed to the tool's import: private, never in
// the web server's download folder.
const char* const MAP_FILE_PATTERN = "/tmp/scada-map-XXXXXX";
const char* const EXPORT_FAILED = "Failed to setup map download";

// A sensor-map change queues three services; a BACnet-map change queues only the BACnet output.
const ScadaController::MapKind SENSOR_MAP{
    SENSORS, "scada/sensors/map", &ScadaCli::showSensorMap, &ScadaCli::importSensorMap,
    {ScadaController::SCADA_BACNET_OUT, ScadaController::SCADA_SENSORWEAVE,
     ScadaController::SCADA_PURGE_UNUSED_KEYS}};
const ScadaController::MapKind BACNET_MAP{BACNET_OUT, "scada/bacnetOut/map", &ScadaCli::showBacnetMap,
                                          &ScadaCli::importBacnetMap, {ScadaController::SCADA_BACNET_OUT}};

// Pending restarts outlive the controllers: save-and-apply asks fresh ones.
std::mutex pendingMutex;
// Kept at namespace scope under pendingMutex, so a controller created for save-and-apply sees what
// earlier request controllers queued. Entries only build up until onSaveApply.
std::set<ScadaController::ScadaService> pendingRestarts;

void addPending(const std::vector<ScadaController::ScadaService>& services) {
    std::lock_guard<std::mutex> lock(pendingMutex);
    pendingRestarts.insert(services.begin(), services.end());
}

// True when text begins with prefix, so "scada/sensors/map/3" and also "scada/sensors/mapX" match
// the sensor-map prefix.
bool startsWith(const std::string& text, const char* prefix) { return text.compare(0, strlen(prefix), prefix) == 0; }


// Stores `value` as settings member group/member (null removes it); the
// outcome is not needed: unstorable settings leave the member absent.
void putTransient(const char* group, const char* member, const Json::Value* value) {
    // Each call works on a fresh Scada object and stores through validateAndSave. When removing
    // and the group is not an object, it returns without saving.
    Scada model;
    Json::Value& node = model[group];
    if (value != nullptr) {
        node[member] = *value;
    } else if (node.isObject()) {
        node.removeMember(member);
    } else {
        return;
    }
    model.validateAndSave();
}

bool notHandled(const std::string& path, Response& response) {
    // Only an empty path is refused here, with 404 "path is NULL". True tells the verb to stop.
    if (!path.empty()) return false;
    response.setError("path is NULL", 404);
    return true;
}

}  // namespace

ScadaController::ScadaController() : Controller(Builder("scada", "scada").build()) {}

// ---- Verbs ----------------------------------------------------------------------

bool ScadaController::doGet(const std::string& path, const Json::Value& request) {
    if (notHandled(path, response)) return false;
    return handleGet(path, request);
}

bool ScadaController::handleGet(const std::string& path, const Json::Value& request) {
    // Run status is asked for only when the request's "scadaStatus" is the string "show". Edits
    // always read the map without status.
    const bool withStatus = request.isObject() && request["scadaStatus"].isString() &&
                            request["scadaStatus"].asString() == "show";
    if (path == "scada/sensors/definitions") {
        ModifiedFlagKeeper keeper;
        return transientRead(ScadaCli::listDefinitions(), SENSORS, "definitions", path, request);
    }
    if (path == "scada/sensors/definitionsDefault") {
        ModifiedFlagKeeper keeper;
        return transientRead(ScadaCli::listDefaultDefinitions(), SENSORS, "definitionsDefault", path, request);
    }
    if (path == "scada/sensors/definitionsCustom") {
        ModifiedFlagKeeper keeper;
        return transientRead(ScadaCli::listCustomDefinitions(), SENSORS, "definitionsCustom", path, request);
    }
    // Any path under a map prefix puts the whole map into the settings, and the base controller's
    // read of that path is then served from there.
    for (const MapKind* map : {&SENSOR_MAP, &BACNET_MAP}) {
        if (!startsWith(path, map->prefix)) continue;
        ModifiedFlagKeeper keeper;
        return transientRead(map->show(withStatus), map->group, MAP, path, request);
    }
    if (path == "scada/sensors/exportmap") {
        ModifiedFlagKeeper keeper;
        return exportMap(&ScadaCli::exportSensorMap, "sensor-mappings.json");
    }
    if (path == "scada/bacnetOut/exportmap") {
        ModifiedFlagKeeper keeper;
        return exportMap(&ScadaCli::exportBacnetMap, "bacnet-map.json");
    }
    // Paths not handled here go to the base read of the ordinary scada settings.
    return Controller::doGet(path, request);
}

bool ScadaController::doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) {
    if (notHandled(path, response)) return false;
    for (const MapKind* map : {&SENSOR_MAP, &BACNET_MAP}) {
        if (!startsWith(path, map->prefix)) continue;
        ModifiedFlagKeeper keeper;
        return changeMap(*map, CHANGE_EDIT, path, data, request);
    }
    return Controller::doEdit(path, data, request);
}

bool ScadaController::doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) {
    if (notHandled(path, response)) return false;
    return handleAdd(path, data, request);
}

bool ScadaController::handleAdd(const std::string& path, const Json::Value& data, const Json::Value& request) {
    for (const MapKind* map : {&SENSOR_MAP, &BACNET_MAP}) {
        if (!startsWith(path, map->prefix)) continue;
        ModifiedFlagKeeper keeper;
        return changeMap(*map, CHANGE_ADD, path, data, request);
    }
    if (path == "scada/sensors/importmap" || path == "scada/bacnetOut/importmap") {
        ModifiedFlagKeeper keeper;
        return uploadMap(path == "scada/sensors/importmap" ? SENSOR_MAP : BACNET_MAP, data, request);
    }
    if (path == "scada/sensors/clearmap") {
        ModifiedFlagKeeper keeper;
        return takeAnswer(ScadaCli::clearSensorMap(), SENSOR_MAP.services);
    }
    if (path == "scada/bacnetOut/clearmap") {
        ModifiedFlagKeeper keeper;
        return takeAnswer(ScadaCli::clearBacnetMap(), BACNET_MAP.services);
    }
    if (path == "scada/sensors/purgesensor" || path == "scada/bacnetOut/purgesensor") {
        ModifiedFlagKeeper keeper;
        return purgeSensor(data, path == "scada/sensors/purgesensor");
    }
    if (path == "scada/sensors/definitionsCustom/purgedefinition") {
        ModifiedFlagKeeper keeper;
        return purgeDefinition(data);
    }
    if (path == "scada/sensors/definitionsCustom/importdefinition") {
        ModifiedFlagKeeper keeper;
        // Importing a definition queues no restart, while clearing all custom definitions queues
        // two.
        return takeAnswer(importSensorDefinition(data), {});
    }
    if (path == "scada/sensors/definitionsCustom/clearall") {
        ModifiedFlagKeeper keeper;
        return takeAnswer(ScadaCli::clearCustomDefinitions(), {SCADA_BACNET_OUT, SCADA_SENSORWEAVE});
    }
    return Controller::doAdd(path, data, request);
}

bool ScadaController::doRemove(const std::string& path, const Json::Value& request) {
    if (notHandled(path, response)) return false;
    for (const MapKind* map : {&SENSOR_MAP, &BACNET_MAP}) {
        if (!startsWith(path, map->prefix)) continue;
        ModifiedFlagKeeper keeper;
        return changeMap(*map, CHANGE_REMOVE, path, Json::Value(), request);
    }
    return Controller::doRemove(path, request);
}

// ---- Tool data in the settings ----------------------------------------------------

bool ScadaController::takeAnswer(const Response& answer, const std::vector<ScadaService>& services) {
    // The tool's answer becomes the whole response. Only a successful answer queues services, so a
    // failed action restarts nothing.
    response = answer;
    if (answer.isError()) {
        NRV_LOG_ERROR("%s", answer.getErrorText().c_str());
        return false;
    }
    addPending(services);
    return true;
}

bool ScadaController::transientRead(const Response& answer, const char* group, const char* member,
                                    const std::string& path, const Json::Value& request) {
    // A failed tool read is answered as it is and stores nothing. The member is removed after the
    // base read whether or not that read succeeded.
    if (answer.isError()) return takeAnswer(answer, {});
    putTransient(group, member, &answer.getResult());
    const bool read = Controller::doGet(path, request);
    putTransient(group, member, nullptr);
    return read;
}

bool ScadaController::exportMap(Response (*exporter)(const std::string& file), const char* fileName) {
    const API::DownloadPlace place(fileName);
    // When no download place is ready, the answer is a 500 and the exporter is never run. On a
    // tool failure the place is discarded; on success the answer points to place.file() with type
    // "file".
    if (!place.ready()) {
        response.setError(EXPORT_FAILED, 500);
        return false;
    }
    const Response answer = exporter(place.mappedFile());
    response = answer;
    if (answer.isError()) {
        NRV_LOG_ERROR("%s", answer.getErrorText().c_str());
        place.discard();
        return false;
    }
    // The export is only there for the redirect, like every other download.
    place.removeLater();
    response[Response::KEY_TYPE] = "file";
    response[Response::KEY_FILE] = place.file();
    response.setSuccess();
    return true;
}

bool ScadaController::changeMap(const MapKind& map, ChangeKind kind, const std::string& path,
                                const Json::Value& data, const Json::Value& request) {
    // The map is read without status, so the edited copy holds only map data. A failed read is
    // answered as it is and nothing is changed.
    const Response shown = map.show(false);
    if (shown.isError()) {
        response = shown;
        return false;
    }
    putTransient(map.group, MAP, &shown.getResult());
    bool changed = false;
    switch (kind) {
        case CHANGE_EDIT: changed = Controller::doEdit(path, data, request); break;
        case CHANGE_ADD: changed = Controller::doAdd(path, data, request); break;
        case CHANGE_REMOVE: changed = Controller::doRemove(path, request); break;
    }
    // The import runs only when the base change succeeded, and its outcome becomes the return
    // value. The transient member is removed either way.
    if (changed) changed = importChangedMap(map);
    putTransient(map.group, MAP, nullptr);
    return changed;
}

bool ScadaController::importChangedMap(const MapKind& map) {
    // The base controller's edited map is read back from the settings, as styled JSON, to form the
    // import text.
    const std::string text = Scada()[map.group][MAP].toStyledString();
    std::string file = Paths::map(MAP_FILE_PATTERN);
    const int descriptor = ::mkostemp(&file[0], O_CLOEXEC);  // owner only (0600)
    bool written = descriptor >= 0;
    // write may write fewer bytes than asked, so the loop continues from done. A zero or negative
    // count stops it as a failure, and a failing close counts as a failure too.
    for (std::size_t done = 0; written && done < text.size();) {
        const ssize_t count = ::write(descriptor, text.data() + done, text.size() - done);
        written = count > 0;
        if (written) done += static_cast<std::size_t>(count);
    }
    if (descriptor >= 0 && ::close(descriptor) != 0) written = false;
    if (!written) {
        if (descriptor >= 0) ::unlink(file.c_str());
        response.setError("Failed to save file.", 400);
        return false;
    }
    // The tool imports from the private file, which is unlinked right after, whatever the outcome.
    const Response imported = map.import(file);
    ::unlink(file.c_str());
    return takeAnswer(imported, map.services);
}

bool ScadaController::uploadMap(const MapKind& map, const Json::Value& data, const Json::Value& request) {
    // Comparing addresses works because callers only ever pass SENSOR_MAP or BACNET_MAP.
    const bool sensors = &map == &SENSOR_MAP;
    bool handled = false;
    if (!data.isObject() || !data.isMember("files")) {
        response.setError(sensors ? "Sensors mapping file is missing." : "Bacnet mapping file is missing.", 400);
    } else {
        response = SessionHandler::handleUpload(
            data, request,
            [&map, &handled](const std::string&, const std::string& stored, const Json::Value&) {
                // handled is set only if the upload handler calls back. If it never does, the
                // response becomes a 500, whatever handleUpload returned.
                handled = true;
                return map.import(Paths::map(stored));
            });
        if (!handled) response.setError("Failed to upload the file. Please try again.", 500);
    }
    // The "upload" type is set on error answers as well as on successful ones.
    response[Response::KEY_TYPE] = "upload";
    if (response.isError()) {
        NRV_LOG_ERROR("%s", response.getErrorText().c_str());
        return false;
    }
    addPending(map.services);
    return true;
}

bool ScadaController::purgeSensor(const Json::Value& data, bool alsoSensorMap) {
    if (!data.isObject() || !data["src"].isString() || !data["id"].isString()) {
        response.setError("Unique sensor id is not provided.", 400);
        return false;
    }
    // Example: src "lora" and id "0011" give the key "lora@0011".
    const std::string key = data["src"].asString() + "@" + data["id"].asString();
    // The BACnet map refers to managed sensors: it goes first, and a
    // failure there leaves the managed-sensor map alone.
    if (!takeAnswer(ScadaCli::purgeBacnetSensor(key), {SCADA_BACNET_OUT})) return false;
    // The BACnet path stops here, after its one purge.
    if (!alsoSensorMap) return true;
    return takeAnswer(ScadaCli::purgeSensorFromMap(key), {SCADA_SENSORWEAVE, SCADA_PURGE_UNUSED_KEYS});
}

bool ScadaController::purgeDefinition(const Json::Value& data) {
    if (!data.isObject() || !data["src"].isString() || !data["sensor"].isString()) {
        response.setError("Sensor definition name is not provided.", 400);
        return false;
    }
    // Example: src "lora" and sensor "temp" give the name "lora/temp".
    const std::string name = data["src"].asString() + "/" + data["sensor"].asString();
    return takeAnswer(ScadaCli::purgeDefinition(name), {SCADA_BACNET_OUT, SCADA_SENSORWEAVE});
}

// ---- Save and apply -----------------------------------------------------------------

bool ScadaController::postEdit(const std::string&, const Json::Value&, const Json::Value&) {
    std::lock_guard<std::mutex> lock(pendingMutex);
    // Only pending BACnet-out or sensorweave restarts mark the database modified; a pending purge
    // of unused keys alone does not. The set is not cleared here, so later edits keep marking it
    // until save-and-apply.
    if (pendingRestarts.count(SCADA_BACNET_OUT) != 0 || pendingRestarts.count(SCADA_SENSORWEAVE) != 0)
        Database::instance().setModified(true);
    return true;
}

bool ScadaController::postAdd(const std::string& path, const Json::Value& data, const Json::Value& request) {
    return postEdit(path, data, request);
}

bool ScadaController::postRemove(const std::string& path, const Json::Value& request) {
    return postEdit(path, Json::Value(), request);
}

ApplyRules::ServiceList ScadaController::getServicesToRestart(const Json::Value& current,
                                                              const Json::Value& differences,
                                                              const Json::Value& rules) {
    // The service names of the pending kinds are added to the base list. The pending set is left
    // as it is here.
    ApplyRules::ServiceList services = Controller::getServicesToRestart(current, differences, rules);
    std::lock_guard<std::mutex> lock(pendingMutex);
    if (pendingRestarts.count(SCADA_BACNET_OUT) != 0) services.insert("scada-bacnet-out");
    if (pendingRestarts.count(SCADA_SENSORWEAVE) != 0) services.insert("sensorweave");
    if (pendingRestarts.count(SCADA_PURGE_UNUSED_KEYS) != 0) services.insert("scada-purge-unused-keys");
    return services;
}

void ScadaController::onSaveApply() {
    std::lock_guard<std::mutex> lock(pendingMutex);
    // Clearing the set after save-and-apply means each restart is asked for once; changes made
    // after that start a new set.
    pendingRestarts.clear();
}

}  // namespace GWX
}  // namespace NRV
