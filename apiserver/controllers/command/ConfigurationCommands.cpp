// Commands that save, revert and re-export the configuration, and the ones
// that reboot after it. A change made through the API lives in memory until
// one of them writes it to the current file.
#include <vector>

#include <nrv/AutoPtr.h>
#include <nrv/Logger.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/command/CommandControllers.h"
#include "controllers/command/CommandRequest.h"
#include "controllers/system/SystemSettings.h"
#include "core/ConfigFile.h"
#include "core/ConfigurationDatabase.h"
#include "core/ControllerFactory.h"
#include "core/GatewayModel.h"
#include "core/GatewayModelFactory.h"
#include "core/Notifiers.h"
#include "session/Application.h"
#include "session/GatewaySessionHandler.h"

namespace NRV {
namespace GWX {

namespace {

const char* const WATCHDOG_SCRIPT = "/etc/init.d/watchdogd";
const char* const KEY_INITIAL_SETUP = "initialSetup";
const char* const KEY_RESTART_NEEDED = "restartNeeded";

// A legacy file name from the configuration must stay inside the legacy
// directory and name that file alone: a NUL would cut it to another name.
bool isPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

// Writes each member of "legacyDefaults" as one key=value file of the legacy
// directory, anew with exactly those keys.
void writeLegacyDefaults() {
    const Json::Value legacyDefaults = Database::instance().get("legacyDefaults", Json::Value());
    if (!legacyDefaults.isObject()) return;
    for (const std::string& name : legacyDefaults.getMemberNames()) {
        if (!isPlainFileName(name)) {
            NRV_LOG_WARNING("[CMDCTRL] Legacy Sync skips file name [%s]", NRV::Text::forLog(name).c_str());
            continue;
        }
        ConfigFile file(Model::getRuntimeConfigDir() + name, ConfigFile::KEY_VALUE);
        const Json::Value& entries = legacyDefaults[name];
        if (entries.isObject()) {
            for (const std::string& key : entries.getMemberNames()) {
                const Json::Value& value = entries[key];
                // Only plain values have a text form.
                if (value.isObject() || value.isArray()) {
                    NRV_LOG_WARNING("[CMDCTRL] Legacy Sync skips [%s] of file [%s]", NRV::Text::forLog(key).c_str(),
                                    NRV::Text::forLog(name).c_str());
                    continue;
                }
                file[key] = value.asString();
            }
        }
        if (!file.save())
            NRV_LOG_WARNING("[CMDCTRL] Legacy Sync could not write file [%s]", NRV::Text::forLog(name).c_str());
    }
}

}  // namespace

// ---- Save steps -------------------------------------------------------------

bool CommandController::persistDatabase() {
    // Lights the status LED for the write; boards without it fail quietly.
    NRV::System::execute("nrv-io-sysfs", {"store", "led-status", "1"});
    // A slow flash write must not make the watchdog reset the device.
    const bool watchdogRunning = NRV::System::execute("pidof", {"watchdog"}) == 0;
    if (watchdogRunning) NRV::System::execute(WATCHDOG_SCRIPT, {"stop"});
    Database& database = Database::instance();
    // The write is flushed to the device, file and directory, before it
    // returns.
    const bool saved = database.save();
    if (watchdogRunning) NRV::System::runShell(NRV::System::shellCommand(WATCHDOG_SCRIPT, {"start"}) + " &");
    if (!saved) NRV_LOG_ERROR("[CMDCTRLR] Failed to save the configuration to [%s]", database.getPath().c_str());
    return saved;
}

bool CommandController::persistOrFail() {
    if (persistDatabase()) return true;
    response.setError("Failed to save the configuration", 500);
    return false;
}

bool CommandController::syncLegacyConfigs() {
    writeLegacyDefaults();
    bool synced = true;
    for (const std::string& name : SessionHandler::instance().getControllerNames()) {
        AutoPtr<NRV::API::Controller> controller(ControllerFactory::instance().create(name, Json::Value()));
        if (!controller) {
            NRV_LOG_WARNING("[CMDCTRL] Legacy Sync unable to create controller [%s]", NRV::Text::forLog(name).c_str());
            continue;
        }
        // A controller without a model has no legacy configuration.
        if (controller->getModelName().empty()) continue;
        AutoPtr<NRV::API::Model> model(ModelFactory::instance().create(controller->getModelName()));
        if (!model) {
            NRV_LOG_WARNING("[CMDCTRL] Legacy Sync unable to create controller's model [%s]",
                            NRV::Text::forLog(name).c_str());
            continue;
        }
        if (!model->generateLegacyConfigs()) synced = false;
    }
    return synced;
}

void CommandController::scheduleReboot() {
    // In the background, so that the answer reaches the client first.
    NRV::System::runShell("delayed_reboot 3 &");
}

// ---- Commands ---------------------------------------------------------------

void CommandController::saveConfiguration(const Json::Value&, const Json::Value& request, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] Saving Configurations");
    std::string initialSetup;
    std::string restartNeeded;
    if (requestText(request, KEY_INITIAL_SETUP, initialSetup) &&
        requestText(request, KEY_RESTART_NEEDED, restartNeeded) && initialSetup == "true") {
        System system;
        system[KEY_RESTART_NEEDED] = restartNeeded == "true";
        system.validateAndSave();
    }
    // A configuration that did not reach the file leaves the legacy files
    // as they were too.
    if (!persistOrFail()) return;
    syncLegacyConfigs();
}

void CommandController::saveAndRestart(const Json::Value&, const Json::Value& request, const std::string&) {
    const NRV::API::Session session = requestSession(request);
    NRV_LOG_INFO("[CMDCTRLR] Saving and Restarting system");
    // Rebooting now would throw the unsaved changes away.
    if (!persistOrFail()) return;
    syncLegacyConfigs();
    scheduleReboot();
    Notifiers::instance().getCommandNotifier().notifyRestart(session);
}

void CommandController::restartSystem(const Json::Value&, const Json::Value& request, const std::string&) {
    const NRV::API::Session session = requestSession(request);
    NRV_LOG_INFO("[CMDCTRLR] Restarting system");
    scheduleReboot();
    Notifiers::instance().getCommandNotifier().notifyRestart(session);
}

void CommandController::revertSystem(const Json::Value&, const Json::Value&, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] System reverting DB");
    // A file that did not read leaves the unsaved changes in memory: saving
    // then would keep them instead of dropping them.
    const bool reloaded = Application::instance().reloadDatabase() && Database::instance().isLoaded();
    if (!reloaded) {
        NRV_LOG_ERROR("Failed to revert system");
        response.setError("Failed to revert system", 500);
        return;
    }
    persistOrFail();
}

void CommandController::legacySync(const Json::Value&, const Json::Value&, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] Syncing Legacy files");
    syncLegacyConfigs();
}

}  // namespace GWX
}  // namespace NRV
