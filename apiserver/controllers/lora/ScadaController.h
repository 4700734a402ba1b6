#pragma once
// Entry point "scada": the stored SCADA settings (model "scada") through the
// default data operations, and, through "scada-cli", the sensor definitions
// and the managed-sensor and BACnet output maps: reads, path edits, uploads,
// exports, clears, purges and the custom definition import.
//
// The maps and definitions live in the tool's own storage, so their changes
// never show in the configuration diff. The services they affect are kept in
// a process-wide set of pending restarts that the next save-and-apply
// collects (getServicesToRestart) and then forgets (onSaveApply).
#include <string>
#include <vector>

#include "core/GatewayController.h"
#include "session/Response.h"

namespace NRV {
namespace GWX {

class ScadaController : public Controller {
public:
    // Services whose restart a map or definition change leaves pending.
    enum ScadaService { SCADA_BACNET_OUT = 1, SCADA_SENSORWEAVE = 2, SCADA_PURGE_UNUSED_KEYS = 3 };

    ScadaController();

    bool doGet(const std::string& path, const Json::Value& request) override;
    bool doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool doRemove(const std::string& path, const Json::Value& request) override;
    void onSaveApply() override;

    // One of the two maps the tool keeps.
    struct MapKind;

protected:
    bool postEdit(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool postAdd(const std::string& path, const Json::Value& data, const Json::Value& request) override;
    bool postRemove(const std::string& path, const Json::Value& request) override;
    ApplyRules::ServiceList getServicesToRestart(const Json::Value& current, const Json::Value& differences,
                                                 const Json::Value& rules) override;

private:
    enum ChangeKind { CHANGE_EDIT, CHANGE_ADD, CHANGE_REMOVE };

    bool handleGet(const std::string& path, const Json::Value& request);
    bool handleAdd(const std::string& path, const Json::Value& data, const Json::Value& request);

    // Puts the tool's answer into the settings under group/member for the
    // default read at `path`, then takes it out again.
    bool transientRead(const NRV::API::Response& answer, const char* group, const char* member,
                       const std::string& path, const Json::Value& request);
    // Has the tool export a map into a download place of its own.
    bool exportMap(NRV::API::Response (*exporter)(const std::string& file), const char* fileName);
    bool changeMap(const MapKind& map, ChangeKind kind, const std::string& path, const Json::Value& data,
                   const Json::Value& request);
    bool importChangedMap(const MapKind& map);
    bool uploadMap(const MapKind& map, const Json::Value& data, const Json::Value& request);
    bool purgeSensor(const Json::Value& data, bool alsoSensorMap);
    bool purgeDefinition(const Json::Value& data);
    // Copies a tool answer into the response; on success the services are
    // left pending, on failure the error is logged.
    bool takeAnswer(const NRV::API::Response& answer, const std::vector<ScadaService>& services);
};

}  // namespace GWX
}  // namespace NRV
