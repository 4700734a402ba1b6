#include "core/RuntimeDatabase.h"

#include <atomic>

#include <nrv/Lock.h>

namespace NRV {
namespace GWX {

namespace {

// Function-local so it exists before any static initialiser can ask.
Lock& creationLock() {
    static Lock lock;
    return lock;
}

std::string& configuredPath() {
    static std::string path = "/var/run/rtdb.json";
    return path;
}

std::atomic<RuntimeDatabase*> singleton{nullptr};

}  // namespace

RuntimeDatabase& RuntimeDatabase::instance() {
    RuntimeDatabase* database = singleton.load(std::memory_order_acquire);
    if (database != nullptr) return *database;
    LockGuard guard(creationLock());
    database = singleton.load(std::memory_order_relaxed);
    if (database == nullptr) {
        // Lives until the process ends.
        database = new RuntimeDatabase(configuredPath());
        singleton.store(database, std::memory_order_release);
    }
    return *database;
}

void RuntimeDatabase::setPath(const std::string& path) {
    LockGuard guard(creationLock());
    configuredPath() = path;
}

}  // namespace GWX
}  // namespace NRV
