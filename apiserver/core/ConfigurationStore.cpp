/*
 * Holds one process-wide JsonDatabase, created on first use by double-checked locking: instance()
 * reads the atomic pointer without locking, and takes the creation lock (which setPath() also
 * holds) only while no database exists.
 */
#include "core/ConfigurationStore.h"

#include <atomic>

#include <nrv/Lock.h>

namespace NRV {
namespace API {

namespace {

Lock& creationLock() {
    static Lock lock;
    return lock;
}

std::string& configuredPath() {
    static std::string path = "/var/config/db.json";
    return path;
}

std::atomic<JsonDatabase*> singleton{nullptr};

}  // namespace

JsonDatabase& ConfigurationStore::instance() {
    JsonDatabase* database = singleton.load(std::memory_order_acquire);
    if (database != nullptr) return *database;
    LockGuard guard(creationLock());
    // Checked again under the lock, because another thread may have created the database in the
    // meantime.
    database = singleton.load(std::memory_order_relaxed);
    if (database == nullptr) {
        // Lives until the process ends.
        database = new JsonDatabase(configuredPath());
        singleton.store(database, std::memory_order_release);
    }
    return *database;
}

void ConfigurationStore::setPath(const std::string& path) {
    LockGuard guard(creationLock());
    configuredPath() = path;
}

}  // namespace API
}  // namespace NRV
