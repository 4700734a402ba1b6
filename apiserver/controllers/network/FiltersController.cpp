/*
 * Entry point "filters". Edits and additions must pass the rule-version gate before the base
 * controller handles them. Migration runs the shared rule migration with this controller's names,
 * the current version and the version 1 rewrite.
 */
#include "controllers/network/FiltersController.h"

#include <nrv/AutoPtr.h>

#include "controllers/network/Filter.h"
#include "controllers/network/FirewallFields.h"
#include "controllers/network/FirewallRuleMigration.h"
#include "core/Model.h"

namespace NRV {
namespace GWX {

namespace {
const unsigned SUPPORTED_RULE_VERSION = 2;
}

FiltersController::FiltersController() : Controller(Builder("filters", "filter").build()) {}

bool FiltersController::doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) {
    // passesRuleVersionGate lets arrays through and sets the error response itself, so a refused
    // single rule never reaches Controller::doEdit.
    return passesRuleVersionGate(data, SUPPORTED_RULE_VERSION, response) && Controller::doEdit(path, data, request);
}

bool FiltersController::doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) {
    return passesRuleVersionGate(data, SUPPORTED_RULE_VERSION, response) && Controller::doAdd(path, data, request);
}

bool FiltersController::doMigrate(Json::Value& destination, const Json::Value& delta) {
    // The AutoPtr owns the model from createModel and lends it to the migration as a raw pointer,
    // so the model lives only for this call.
    AutoPtr<NRV::API::Model> model(createModel());
    RuleMigration migration;
    migration.tag = "[FILTERCONTROLLER]";
    migration.controllerName = getName();
    migration.modelName = getModelName();
    migration.model = model.get();
    migration.currentVersion = SUPPORTED_RULE_VERSION;
    migration.rewriteVersion1 = &rewriteFilterRuleV1;
    return migrateRules(migration, destination, delta);
}

}  // namespace GWX
}  // namespace NRV
