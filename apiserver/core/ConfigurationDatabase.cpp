/*
 * Holds the process-wide configuration database and the board paths of its layers. The paths live
 * in function-local statics guarded by one class lock, which also guards creation of the singleton
 * and the snapshot. A snapshot lets verification swap a document under examination in for the live
 * one and swap it back afterwards. The databaseInfo helpers read and rewrite a file's layer
 * record, and every save goes through stamp.
 */
#include "core/ConfigurationDatabase.h"

#include <atomic>
#include <ctime>

#include <nrv/Lock.h>
#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "core/JsonFile.h"
#include "core/JsonPath.h"
#include "nrv/FirstUse.h"

namespace NRV {
namespace GWX {

namespace {

// Used when the default path in use names no file on the board.
const char* const FIXED_DEFAULT_PATH = "/etc/db_default.json";

// Guards the singleton's creation, the layer paths and the snapshot.
// Function-local so it exists before any static initialiser can ask.
Lock& classLock() {
    static Lock lock;
    return lock;
}

struct LayerPaths {
    std::string current = "/var/config/db.json";
    std::string oem = "/var/oem/db.json";
    std::string defaults = FIXED_DEFAULT_PATH;
};

LayerPaths& layerPaths() {
    static LayerPaths paths;
    return paths;
}

std::atomic<Database*> singleton{nullptr};

}  // namespace

Database::Database(const std::string& path) : JsonDatabase(path), m_snapshotActive(false) {}

Database& Database::instance() {
    // The lambda reads layerPaths() directly instead of through getCurrentPath(), which would take
    // classLock a second time.
    return makeOnFirstUse(singleton, classLock(), [] { return new Database(layerPaths().current); });
}

void Database::setCurrentPath(const std::string& path) {
    LockGuard guard(classLock());
    layerPaths().current = path;
}

void Database::setOemPath(const std::string& path) {
    LockGuard guard(classLock());
    layerPaths().oem = path;
}

void Database::setDefaultPath(const std::string& path) {
    LockGuard guard(classLock());
    layerPaths().defaults = path;
}

std::string Database::getCurrentPath() {
    LockGuard guard(classLock());
    return layerPaths().current;
}

std::string Database::getOemPath() {
    LockGuard guard(classLock());
    return layerPaths().oem;
}

std::string Database::getDefaultPath() {
    LockGuard guard(classLock());
    return layerPaths().defaults;
}

bool Database::beginSnapshot(const Json::Value& value) {
    LockGuard guard(classLock());
    // Calls do not nest: a second begin keeps the document saved by the first and leaves the live
    // one as it is.
    if (m_snapshotActive) return true;
    m_snapshot = getRoot();
    getRoot() = value;
    m_snapshotActive = true;
    return true;
}

bool Database::rollback() {
    LockGuard guard(classLock());
    if (!m_snapshotActive) return true;
    // Swapping hands the saved document back without a copy. The snapshot is then set to null so
    // the displaced document is not kept.
    getRoot().swap(m_snapshot);
    m_snapshot = Json::Value();
    m_snapshotActive = false;
    return true;
}

Json::Value Database::readDatabaseInfo(const std::string& path) {
    Json::Value info;
    if (!NRV::API::readJsonFile(path, info, "databaseInfo")) {
        NRV_LOG_WARNING("[DATABASE] Error parsing database info");
    }
    return info;
}

bool Database::writeDatabaseInfo(const std::string& path, const Json::Value& defaultInfo,
                                 const Json::Value& oemInfo) {
    Json::Value document;
    if (!NRV::API::readJsonFile(path, document, "") || !document.isObject()) {
        NRV_LOG_WARNING("[MIGRATION] Could not load database version from file [%s]", path.c_str());
        return false;
    }
    Json::Value& info = document["databaseInfo"];
    // A missing or non-object "databaseInfo" is replaced by an empty object before the layer
    // records are set.
    if (!info.isObject()) info = Json::Value(Json::objectValue);
    info["default"] = defaultInfo;
    info["oem"] = oemInfo;
    info.removeMember("version");
    if (!NRV::API::writeJsonFile(path, document)) {
        NRV_LOG_WARNING("[MIGRATION] Could not save database version to file [%s]", path.c_str());
        return false;
    }
    return true;
}

Json::Value Database::getDefaultCollection(const std::string& name) {
    // The current file remembers where the layer it was built from lies.
    const Json::Value info = readDatabaseInfo(instance().getPath());
    const Json::Value* recorded = NRV::API::findMember(info, "default");
    if (recorded != nullptr && !recorded->isNull()) {
        const Json::Value* location = NRV::API::findMember(*recorded, "location");
        // This changes the process-wide default path, so later getDefaultPath() callers also see
        // the recorded location.
        if (location != nullptr && location->isString()) setDefaultPath(location->asString());
    }
    std::string path = getDefaultPath();
    // A recorded location that is missing on the board falls back to /etc/db_default.json.
    if (!NRV::System::fileExists(Paths::map(path))) path = FIXED_DEFAULT_PATH;

    Json::Value collection;
    if (!NRV::API::readJsonFile(path, collection, name)) {
        NRV_LOG_ERROR("[MIGRATION] Could not load DEFAULT collection [%s] from file [%s].", name.c_str(),
                      path.c_str());
        return Json::Value();
    }
    // A missing collection is logged but still returned, as null.
    if (collection.isNull()) {
        NRV_LOG_ERROR("[MIGRATION] Collection [%s] not found in default db [%s].", name.c_str(), path.c_str());
    }
    return collection;
}

void Database::stamp() {
    Json::Value& root = getRoot();
    // operator[] below turns a null root into an object. Any other non-object root is left
    // unstamped.
    if (!root.isObject() && !root.isNull()) return;
    Json::Value& info = root["databaseInfo"];
    if (!info.isObject()) info = Json::Value(Json::objectValue);
    const uint64_t now = NRV::System::timeMicros();
    // Microseconds become whole seconds for the date: 12,345,678 µs gives 12 s. The full
    // microsecond count goes to the time part.
    const std::time_t seconds = static_cast<std::time_t>(now / 1000000);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    info["timestamp"] = Text::date(local, Text::DATE_FORMAT_LOCAL) + " " + Text::time(now, Text::TIME_FORMAT_STAMP);
}

bool Database::doSave() {
    stamp();
    // The stamp is set before the base class writes, so the file carries this save's time and not
    // the previous one.
    return JsonDatabase::doSave();
}

bool Database::doSaveCollection(const std::string& name) {
    // The live document is stamped, but only the collection reaches the file.
    stamp();
    return JsonDatabase::doSaveCollection(name);
}

}  // namespace GWX
}  // namespace NRV
