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

bool FiltersController::passesVersionGate(const Json::Value& data) {
    // A whole array is replaced through doAdd, which gates each element.
    if (data.isArray()) return true;
    int32_t code = 0;
    std::string text;
    if (checkRuleVersion(data, SUPPORTED_RULE_VERSION, code, text)) return true;
    response.setError(text, static_cast<uint32_t>(code));
    return false;
}

bool FiltersController::doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) {
    return passesVersionGate(data) && Controller::doEdit(path, data, request);
}

bool FiltersController::doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) {
    return passesVersionGate(data) && Controller::doAdd(path, data, request);
}

bool FiltersController::doMigrate(Json::Value& destination, const Json::Value& delta) {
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
