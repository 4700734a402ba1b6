// Putting saved changes into effect: "save_apply" saves, then hands the
// services whose settings changed to the board's apply script and holds off
// remote changes until the script reports "apply_finished". A change that
// only a reboot applies needs the client's consent ("allowRestart").
#include <nrv/AutoPtr.h>
#include <nrv/Logger.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/command/CommandControllers.h"
#include "controllers/command/CommandRequest.h"
#include "controllers/system/SystemController.h"
#include "core/ConfigurationDatabase.h"
#include "core/ControllerFactory.h"
#include "core/DbChanges.h"
#include "core/JsonFile.h"
#include "core/Notifiers.h"
#include "session/GatewaySessionHandler.h"

namespace NRV {
namespace GWX {

namespace {

const char* const KEY_ALLOW_RESTART = "allowRestart";

std::string joinServices(const ApplyRules::ServiceList& services, const std::string& separator) {
    return Text::join(std::vector<std::string>(services.begin(), services.end()), separator);
}

// A short-lived controller of an entry point; null (with the warning) when
// the factory cannot make it.
NRV::API::Controller* createController(const std::string& name) {
    NRV::API::Controller* controller = ControllerFactory::instance().create(name, Json::Value());
    if (controller == nullptr)
        NRV_LOG_WARNING("[CMDCTRL][SAVE APPLY] Unable to create controller [%s]. Ignored", name.c_str());
    return controller;
}

}  // namespace

Json::Value CommandController::loadSavedConfiguration() {
    const std::string path = Database::getCurrentPath();
    Json::Value saved;
    if (!NRV::API::readJsonFile(path, saved, "")) {
        NRV_LOG_ERROR("[CMDCTRLR][SAVE APPLY] Failed to load current database from file [%s]. Using empty DB as old DB",
                      path.c_str());
        // An empty document rather than null: against it every collection
        // counts as added, so each controller names its services. Against
        // null the change set has no collections and nothing would restart.
        return Json::Value(Json::objectValue);
    }
    return saved;
}

const Json::Value& CommandController::getApplyRules() {
    if (!m_applyRules) {
        // Read once per controller, whether the read succeeds or not.
        m_applyRules.reset(new Json::Value());
        if (!NRV::API::readJsonFile(ApplyRules::RULES_FILE, *m_applyRules, "")) {
            NRV_LOG_WARNING("[CMDCTRLR][SAVE APPLY] Failed to parse Save and Apply rules: An empty set of rules will "
                            "be used");
        }
    }
    return *m_applyRules;
}

ApplyRules::ServiceList CommandController::collectServicesToRestart(const std::vector<std::string>& controllerNames,
                                                                    const Json::Value& current,
                                                                    const Json::Value& changes,
                                                                    const Json::Value& rules) {
    ApplyRules::ServiceList services;
    for (const std::string& name : controllerNames) {
        AutoPtr<NRV::API::Controller> created(createController(name));
        if (!created) continue;
        // Only the gateway's controllers know apply rules.
        auto* controller = dynamic_cast<Controller*>(created.get());
        const ApplyRules::ServiceList asked =
            controller != nullptr ? controller->servicesToRestart(current, changes, rules) : ApplyRules::ServiceList();
        NRV_LOG_INFO("[CMDCTRLR][SAVE APPLY] Controller [%s] asked to restart: [%s]", name.c_str(),
                     joinServices(asked, ", ").c_str());
        services.insert(asked.begin(), asked.end());
    }
    return services;
}

ApplyRules::ServiceList CommandController::pendingServices(const std::vector<std::string>& controllerNames) {
    const Json::Value saved = loadSavedConfiguration();
    const Json::Value& current = Database::instance().getRoot();
    const Json::Value changes = DbChanges::diff(saved, current);
    return collectServicesToRestart(controllerNames, current, changes, getApplyRules());
}

void CommandController::notifySaveApply() {
    for (const std::string& name : SessionHandler::instance().getControllerNames()) {
        AutoPtr<NRV::API::Controller> created(createController(name));
        auto* controller = dynamic_cast<Controller*>(created.get());
        if (controller != nullptr) controller->onSaveApply();
    }
}

void CommandController::blockWriteMethods(bool block) {
    SessionHandler& handler = SessionHandler::instance();
    for (const uint8_t method : {NRV::API::SessionHandler::METHOD_PUT, NRV::API::SessionHandler::METHOD_POST,
                                 NRV::API::SessionHandler::METHOD_DELETE}) {
        if (block) handler.disallowRequestMethod(method);
        else handler.allowRequestMethod(method);
    }
}

void CommandController::applyChanges(const ApplyRules::ServiceList& services) {
    const std::string list = joinServices(services, ",");
    SystemController::setApplyInProgress(true);
    blockWriteMethods(true);
    // Service names come from the rules file; quoted all the same.
    const std::string line = "apply_changes " + NRV::System::shellQuote(list) + " > /dev/null 2>&1 &";
    NRV_LOG_INFO("[CMDCTRL][SAVE APPLY] Calling [%s] to apply changes", line.c_str());
    NRV::System::runShell(line);
}

void CommandController::saveAndApply(const Json::Value&, const Json::Value& request, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR][SAVE APPLY] Saving and Applying changes");
    std::string allowRestartText;
    const bool allowRestart = requestText(request, KEY_ALLOW_RESTART, allowRestartText) && allowRestartText == "true";

    const ApplyRules::ServiceList services = pendingServices(SessionHandler::instance().getControllerNames());
    const bool rebootNeeded = services.count(ApplyRules::SYSTEM) != 0;
    if (rebootNeeded && !allowRestart) {
        // The changes stay pending in memory.
        response.setError("Reboot is needed to apply the changes", 409);
        return;
    }

    NRV_LOG_INFO("[CMDCTRLR][SAVE APPLY] Saving changes in DB...");
    // Applying or rebooting into a configuration the file does not hold
    // would lose the changes at the next start.
    if (!persistOrFail()) return;
    syncLegacyConfigs();
    notifySaveApply();

    if (rebootNeeded) {
        const NRV::API::Session session = requestSession(request);
        NRV_LOG_INFO("[CMDCTRLR] Initiated full device reboot");
        Notifiers::instance().getCommandNotifier().notifyRestart(session);
        scheduleReboot();
        return;
    }
    NRV_LOG_INFO("[CMDCTRLR] Restarting services [%s]...", joinServices(services, ", ").c_str());
    applyChanges(services);
}

void CommandController::applyFinished(const Json::Value&, const Json::Value&, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] Applying changes completed");
    SystemController::setApplyInProgress(false);
    blockWriteMethods(false);
}

}  // namespace GWX
}  // namespace NRV
