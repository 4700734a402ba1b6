#pragma once
// The whole device configuration: one JSON document in the current file,
// held by one process-wide database. The current file is built from layers:
// the default layer shipped with the firmware, an optional OEM layer and the
// user's changes. At start-up the layer versions recorded in the current file
// are compared with those of the layer files; a changed layer re-runs the
// migration of every manifest controller, and the result is then verified
// against the default layer.
//
// Every layer file is a JSON object of collections plus "databaseInfo". In
// the current file "databaseInfo" holds "default" and "oem" (the layers'
// own "databaseInfo" with their "location"; "oem" null when built without an
// OEM layer) and the "timestamp" of the last full save.
#include <string>
#include <vector>

#include <json/json.h>

#include "core/JsonDatabase.h"

namespace NRV {
namespace API {
class ControllerFactoryInterface;
}  // namespace API

namespace GWX {

class Database : public NRV::API::JsonDatabase {
public:
    // Created on first use over the current path set at that time; later
    // path changes do not move it.
    static Database& instance();

    // Board paths of the layers; set before the first instance() call.
    static void setCurrentPath(const std::string& path);
    static void setOemPath(const std::string& path);
    static void setDefaultPath(const std::string& path);
    static std::string getCurrentPath();
    static std::string getOemPath();
    static std::string getDefaultPath();

    // The controllers that migration and verification run, in this order
    // (the manifest's), and the factory that makes them. Without a factory
    // every controller counts as not found.
    static void setMigrationControllers(const std::vector<std::string>& names,
                                        NRV::API::ControllerFactoryInterface* factory);

    // Installs a copy of `value` as the live document and keeps the live one
    // aside until rollback(); does nothing while a snapshot is active.
    bool beginSnapshot(const Json::Value& value);
    bool rollback();

    // The "databaseInfo" member of a layer file; null when it cannot be read.
    static Json::Value readDatabaseInfo(const std::string& path);
    // Records the layer versions in a file ("databaseInfo"."default" and
    // "oem"; any own "version" is removed).
    static bool writeDatabaseInfo(const std::string& path, const Json::Value& defaultInfo,
                                  const Json::Value& oemInfo);
    // One collection of the default layer; null when it has none.
    static Json::Value getDefaultCollection(const std::string& name);

    // Writes `destination`: the `base` layer with each controller's
    // collection of the `delta` layer carried over by that controller.
    static bool migrate(const std::string& base, const std::string& delta, const std::string& destination);
    // Rebuilds the current file from the default, OEM and current layers.
    static bool migrateLayers(const std::string& current, const std::string& defaults, const std::string& oem);
    // Re-migrates the current file when a layer version changed (or builds it
    // when missing); false only when the default layer is missing.
    static bool reconcileVersions();
    // Lets every controller repair its collection of the current file from
    // the default layer.
    static bool verify();
    static bool verifyLayers(const std::string& current, const std::string& defaults, const std::string& destination);

protected:
    bool doSave() override;
    bool doSaveCollection(const std::string& name) override;

private:
    explicit Database(const std::string& path);
    // Sets "databaseInfo"."timestamp" of the live document.
    void stamp();

    Json::Value m_snapshot;
    bool m_snapshotActive;
};

}  // namespace GWX
}  // namespace NRV
