/*
 * Provides a single JSON file database opened over the current layer path, plus static accessors
 * for the current, default and OEM layer paths. The paths are plain globals, read when instance()
 * first runs and by getDefaultCollection on every call.
 */
#include "session/PlaceholderDatabase.h"

#include <atomic>

#include "core/JsonFile.h"
#include "nrv/Lock.h"
#include "nrv/Logger.h"

namespace NRV {
namespace GWX {

namespace {

// Board paths used until the setters change them.
std::string g_currentPath = "/var/config/db.json";
std::string g_defaultPath = "/etc/db_default.json";
std::string g_oemPath = "/var/oem/db.json";

Lock& creationLock() {
    static Lock lock;
    return lock;
}

std::atomic<Database*> g_instance{nullptr};

}  // namespace

// Double-checked creation: the acquire load pairs with the release store, so a thread that sees
// the pointer also sees the built database.
Database& Database::instance() {
    Database* database = g_instance.load(std::memory_order_acquire);
    if (database != nullptr) return *database;
    LockGuard guard(creationLock());
    database = g_instance.load(std::memory_order_relaxed);
    if (database == nullptr) {
        // The path is taken once here; setCurrentPath after first use does not move the open
        // database.
        database = new Database(g_currentPath);
        g_instance.store(database, std::memory_order_release);
    }
    return *database;
}

// These setters and getters take no lock.
void Database::setCurrentPath(const std::string& path) { g_currentPath = path; }
void Database::setDefaultPath(const std::string& path) { g_defaultPath = path; }
void Database::setOemPath(const std::string& path) { g_oemPath = path; }
std::string Database::getCurrentPath() { return g_currentPath; }
std::string Database::getDefaultPath() { return g_defaultPath; }
std::string Database::getOemPath() { return g_oemPath; }

// Null both when the file cannot be read and when it lacks the collection; the two cases log
// different errors.
Json::Value Database::getDefaultCollection(const std::string& name) {
    Json::Value collection;
    if (!API::readJsonFile(g_defaultPath, collection, name)) {
        NRV_LOG_ERROR("[MIGRATION] Could not load DEFAULT collection [%s] from file [%s].", name.c_str(),
                      g_defaultPath.c_str());
    } else if (collection.isNull()) {
        NRV_LOG_ERROR("[MIGRATION] Collection [%s] not found in default db [%s].", name.c_str(), g_defaultPath.c_str());
    }
    return collection;
}

}  // namespace GWX
}  // namespace NRV
