// Building, migrating and verifying the current configuration file from its
// layers. Runs on the main thread at start-up, before requests are served.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include <nrv/AutoPtr.h>
#include <nrv/Lock.h>
#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>

#include "core/ConfigurationDatabase.h"
#include "core/Controller.h"
#include "core/ControllerFactoryInterface.h"
#include "core/JsonFile.h"
#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

namespace {

using NRV::API::Controller;
using NRV::API::ControllerFactoryInterface;

// The manifest's controller names in run order, and the factory that makes them; the factory is
// never deleted here.
struct MigrationControllers {
    std::vector<std::string> names;
    ControllerFactoryInterface* factory = nullptr;
};

Lock& controllersLock() {
    static Lock lock;
    return lock;
}

MigrationControllers& migrationControllers() {
    static MigrationControllers controllers;
    return controllers;
}

MigrationControllers currentControllers() {
    LockGuard guard(controllersLock());
    // Returns a copy, so a migration or verification runs over a fixed list without holding the
    // lock while controllers work.
    return migrationControllers();
}

bool exists(const std::string& path) { return NRV::System::fileExists(Paths::map(path)); }

// A layer is a JSON object of collections; anything else cannot be one.
bool readLayer(const std::string& path, Json::Value& document) {
    return NRV::API::readJsonFile(path, document, "") && document.isObject();
}

// Runs `step` on a fresh controller of each name, in order; a name the
// factory does not know is logged with `notFoundFormat` and skipped.
template <typename Step>
void forEachController(const MigrationControllers& controllers, const char* notFoundFormat, Step step) {
    for (const std::string& name : controllers.names) {
        // A new controller is made for each name, with a null configuration, and is held only for
        // that name's step.
        AutoPtr<Controller> controller(controllers.factory != nullptr ? controllers.factory->create(name, Json::Value())
                                                                      : nullptr);
        if (!controller) {
            NRV_LOG_WARNING(notFoundFormat, name.c_str());
            continue;
        }
        step(name, *controller);
    }
}

// A layer's "databaseInfo" with its "location", as the current file records it.
Json::Value layerInformation(const std::string& path) {
    Json::Value info = Database::readDatabaseInfo(path);
    // An unreadable layer still yields an object, so "location" is always recorded. Example: info
    // {"version": 7} at /etc/db_default.json gives {"version": 7, "location":
    // "/etc/db_default.json"}.
    if (!info.isObject()) info = Json::Value(Json::objectValue);
    info["location"] = path;
    return info;
}

// Null when the layer entry or its version is missing, so a layer without a version compares equal
// to a record without one.
Json::Value recordedVersion(const Json::Value& recorded, const char* layer) {
    const Json::Value* information = NRV::API::findMember(recorded, layer);
    const Json::Value* version = information != nullptr ? NRV::API::findMember(*information, "version") : nullptr;
    return version != nullptr ? *version : Json::Value();
}

Json::Value versionOf(const Json::Value& information) {
    const Json::Value* version = NRV::API::findMember(information, "version");
    return version != nullptr ? *version : Json::Value();
}

// A current file that cannot be read would be replaced by the default layer;
// it is moved aside first so that nothing the user configured is lost for
// good. False when it could not be moved (it must then not be replaced).
bool keepUnreadableAside(const std::string& current) {
    const std::string kept = current + ".bad";
    // rename replaces an existing ".bad" file, so only the latest unreadable file is kept.
    if (::rename(Paths::map(current).c_str(), Paths::map(kept).c_str()) != 0) {
        NRV_LOG_ERROR("[DATABASE] Current database file [%s] cannot be read and cannot be kept as [%s]; left as it is",
                      current.c_str(), kept.c_str());
        return false;
    }
    NRV_LOG_ERROR("[DATABASE] Current database file [%s] cannot be read; kept as [%s], rebuilt from the default layer",
                  current.c_str(), kept.c_str());
    return true;
}

// A new private file (mode 0600) beside the current file, for the
// intermediate layer of a three-layer migration; its board path goes to
// `path`.
bool createIntermediateFile(const std::string& current, std::string& path) {
    std::string pattern = Paths::map(current) + ".migrating.XXXXXX";
    // mkostemp replaces the six X's with a unique suffix and creates the file with mode 0600.
    // O_CLOEXEC keeps the descriptor out of child processes, and after this only the name is used.
    const int fd = ::mkostemp(&pattern[0], O_CLOEXEC);
    if (fd < 0) {
        NRV_LOG_ERROR("[MIGRATION] Could not create a temporary file beside [%s]", current.c_str());
        return false;
    }
    ::close(fd);
    // A path inside the root is not mapped again.
    path = pattern;
    return true;
}

}  // namespace

void Database::setMigrationControllers(const std::vector<std::string>& names, ControllerFactoryInterface* factory) {
    LockGuard guard(controllersLock());
    migrationControllers() = MigrationControllers{names, factory};
}

bool Database::migrate(const std::string& base, const std::string& delta, const std::string& destination) {
    NRV_LOG_INFO("[MIGRATION] Migration Process Started. Base [%s] Delta [%s] Destination [%s]", base.c_str(),
                 delta.c_str(), destination.c_str());
    Json::Value baseLayer;
    // The base layer is required; without it the destination is not written.
    if (!readLayer(base, baseLayer)) {
        NRV_LOG_WARNING("[MIGRATION] Could not load first layer database from file [%s]", base.c_str());
        return false;
    }
    Json::Value deltaLayer;
    // An unreadable delta is not an error: the base layer alone is saved. This is how a board
    // without an OEM layer gets a fresh current file.
    if (!readLayer(delta, deltaLayer)) {
        NRV_LOG_WARNING("[MIGRATION] Could not load changes layer database from file [%s].  Saving Base layer to "
                        "destination [%s]",
                        delta.c_str(), destination.c_str());
        if (NRV::API::writeJsonFile(destination, baseLayer)) return true;
        NRV_LOG_WARNING("[MIGRATION] Could not save base layer database to file [%s]", destination.c_str());
        return false;
    }
    forEachController(currentControllers(), "[MIGRATION] Controller [%s] not found. Skipping",
                      [&](const std::string& name, Controller& controller) {
                          // Each controller edits baseLayer in place from the delta. A failure is
                          // logged and the remaining controllers still run.
                          if (controller.migrate(baseLayer, deltaLayer)) {
                              NRV_LOG_INFO("[MIGRATION] Migration complete for controller %s", name.c_str());
                          } else {
                              NRV_LOG_WARNING("[MIGRATION] Migration failed for controller %s", name.c_str());
                          }
                      });
    // The delta was fully read before this write, so destination may be the same file as delta.
    if (!NRV::API::writeJsonFile(destination, baseLayer)) {
        NRV_LOG_WARNING("[MIGRATION] Could not save migrated database to file [%s]", destination.c_str());
        return false;
    }
    return true;
}

bool Database::migrateLayers(const std::string& current, const std::string& defaults, const std::string& oem) {
    // Without an OEM layer, the current file is both the delta and the destination.
    if (!exists(oem)) return migrate(defaults, current, current);
    std::string intermediate;
    if (!createIntermediateFile(current, intermediate)) return false;
    const bool withOem = migrate(defaults, oem, intermediate);
    // If the OEM step wrote nothing, the intermediate file is still empty, so this step cannot
    // read its base and returns false without touching the current file.
    const bool withCurrent = migrate(intermediate, current, current);
    // A file already gone (ENOENT) is not reported.
    if (::unlink(intermediate.c_str()) != 0 && errno != ENOENT) {
        NRV_LOG_WARNING("[MIGRATION] Could not remove temporary file [%s]", intermediate.c_str());
    }
    return withOem && withCurrent;
}

bool Database::reconcileVersions() {
    const std::string current = getCurrentPath();
    const std::string defaults = getDefaultPath();
    const std::string oem = getOemPath();

    Json::Value unused;
    // An existing but unreadable current file is moved aside first; if it cannot be moved, nothing
    // is built over it.
    if (exists(current) && !readLayer(current, unused) && !keepUnreadableAside(current)) return false;

    bool created = false;
    Json::Value recorded;
    if (!exists(current)) {
        // With no OEM file the delta cannot be read, so this copies the default layer into place.
        migrate(defaults, oem, current);
        created = true;
    } else {
        recorded = readDatabaseInfo(current);
    }
    // Checked after creation: a missing default layer has already made the migrate above write
    // nothing.
    if (!exists(defaults)) {
        NRV_LOG_WARNING("[DATABASE] Default database file does not exist at [%s]", defaults.c_str());
        return false;
    }
    const Json::Value defaultInfo = layerInformation(defaults);
    // A freshly built file needs only its layer record, as there is no older record to compare
    // with.
    if (created) {
        writeDatabaseInfo(current, defaultInfo, Json::Value());
        return true;
    }
    // Versions compare as JSON values: a record {"default": {"version": 3}} against a default
    // layer at version 4 counts as changed and migrates again.
    const bool defaultUnchanged = recordedVersion(recorded, "default") == versionOf(defaultInfo);
    if (!exists(oem)) {
        if (defaultUnchanged) return true;
        // The current file is both delta and destination, so the user's changes are carried onto
        // the new default layer.
        migrate(defaults, current, current);
        writeDatabaseInfo(current, defaultInfo, Json::Value());
        return true;
    }
    const Json::Value oemInfo = layerInformation(oem);
    // A change in either layer's version rebuilds the file from all three layers and then records
    // both versions.
    if (defaultUnchanged && recordedVersion(recorded, "oem") == versionOf(oemInfo)) return true;
    migrateLayers(current, defaults, oem);
    writeDatabaseInfo(current, defaultInfo, oemInfo);
    return true;
}

bool Database::verify() {
    const std::string current = getCurrentPath();
    if (!exists(current)) {
        NRV_LOG_WARNING("[MIGRATION] Database File does not exist");
        return false;
    }
    // The current file is verified in place: it is both the layer read and the destination.
    return verifyLayers(current, getDefaultPath(), current);
}

bool Database::verifyLayers(const std::string& current, const std::string& defaults, const std::string& destination) {
    Json::Value defaultLayer;
    if (!readLayer(defaults, defaultLayer)) {
        NRV_LOG_WARNING("[MIGRATION][VERIFICATION] Failed to load default layer from file [%s]", defaults.c_str());
        return false;
    }
    Json::Value currentLayer;
    if (!readLayer(current, currentLayer)) {
        NRV_LOG_WARNING("[MIGRATION][VERIFICATION] Failed to load current database from file [%s]", current.c_str());
        return false;
    }
    // Kept to tell afterwards whether any controller changed the layer, so an unchanged file is
    // not rewritten.
    const Json::Value asRead = currentLayer;
    const MigrationControllers controllers = currentControllers();
    // An empty manifest fails before the live document is touched.
    if (controllers.names.empty()) {
        NRV_LOG_ERROR("[MIGRATION][VERIFICATION] Controller manifest is empty");
        return false;
    }

    // Controllers that consult the live database see the layer under
    // verification.
    Database& database = instance();
    // The installed document is a copy taken now, so edits that controllers make to currentLayer
    // are not seen through the database during the loop.
    database.beginSnapshot(currentLayer);
    forEachController(controllers, "[MIGRATION][VERIFICATION] Controller [%s] not found. Skipping",
                      [&](const std::string& name, Controller& controller) {
                          // Controllers repair currentLayer in place against the default layer. A
                          // failing controller is logged and the rest still run.
                          if (!controller.verify(currentLayer, defaultLayer)) {
                              NRV_LOG_WARNING("[MIGRATION][VERIFICATION] Migration failed for controller %s",
                                              name.c_str());
                          }
                      });
    // Restores the live document before anything is written, whatever the controllers did.
    database.rollback();

    if (currentLayer == asRead) {
        NRV_LOG_DEBUG("[MIGRATION][VERIFICATION] Verification did not change database");
        return true;
    }
    NRV_LOG_DEBUG("[MIGRATION][VERIFICATION] Verification changed database, performing save");
    // destination may be the current file itself, since verify() passes it as both.
    if (!NRV::API::writeJsonFile(destination, currentLayer)) {
        NRV_LOG_WARNING("[MIGRATION][VERIFICATION] Failed to save verified database to file [%s]", destination.c_str());
        return false;
    }
    NRV_LOG_INFO("[MIGRATION][VERIFICATION] successfully saved to file '%s'", destination.c_str());
    return true;
}

}  // namespace GWX
}  // namespace NRV
