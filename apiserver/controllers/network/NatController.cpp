/*
 * Serves the "nat" entry point over the Nat model. Adds and edits must first pass
 * passesRuleVersionGate against version 2, and adds store the rule under its derived GUID.
 * Migration hands the shared rule migration a Nat model and rewriteNatRuleV1 for version 1 rules.
 */
#include "controllers/network/NatController.h"

#include <nrv/AutoPtr.h>

#include "controllers/network/FirewallFields.h"
#include "controllers/network/FirewallRuleMigration.h"
#include "controllers/network/Nat.h"
#include "core/Model.h"

namespace NRV {
namespace GWX {

namespace {
const unsigned SUPPORTED_RULE_VERSION = 2;
}

NatController::NatController() : Controller(Builder("nat", "nat").build()) {}

// Accepts every edit with no pre-edit step.
bool NatController::preEdit(const std::string&, const Json::Value&, const Json::Value&) { return true; }

bool NatController::doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) {
    return passesRuleVersionGate(data, SUPPORTED_RULE_VERSION, response) && Controller::doEdit(path, data, request);
}

bool NatController::doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) {
    if (!passesRuleVersionGate(data, SUPPORTED_RULE_VERSION, response)) return false;
    std::string guid;
    // When no GUID can be derived (not an object, or name or type member not a valid string), the
    // request goes on unchanged and the model's validation reports it.
    if (data.isObject() && Nat::derivedGuid(data, guid)) {
        // The rule is stored under its derived GUID, so the duplicate check
        // must look for that one, not for whatever the request sent.
        Json::Value rule = data;
        rule["guid"] = guid;
        return Controller::doAdd(path, rule, request);
    }
    return Controller::doAdd(path, data, request);
}

bool NatController::doMigrate(Json::Value& destination, const Json::Value& delta) {
    // The migration holds only the raw model pointer; AutoPtr keeps the model alive until
    // migrateRules returns.
    AutoPtr<NRV::API::Model> model(createModel());
    RuleMigration migration;
    migration.tag = "[NATCONTROLLER]";
    migration.controllerName = getName();
    migration.modelName = getModelName();
    migration.model = model.get();
    migration.currentVersion = SUPPORTED_RULE_VERSION;
    migration.rewriteVersion1 = &rewriteNatRuleV1;
    return migrateRules(migration, destination, delta);
}

}  // namespace GWX
}  // namespace NRV
