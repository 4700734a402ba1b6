#include "core/RuntimeDatabase.h"
#include "nrv/FirstUse.h"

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
    return makeOnFirstUse(singleton, creationLock(), [] { return new RuntimeDatabase(configuredPath()); });
}

void RuntimeDatabase::setPath(const std::string& path) {
    LockGuard guard(creationLock());
    configuredPath() = path;
}

}  // namespace GWX
}  // namespace NRV
