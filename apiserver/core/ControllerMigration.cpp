// PLACEHOLDER for the default migration and verification of a controller's
// collection, which the database reconciliation will call. Until they are
// built, a controller without a model has nothing to do and one with a model
// reports that it was not migrated or verified, rather than claiming success.
#include <nrv/Logger.h>

#include "core/Controller.h"

namespace NRV {
namespace API {

bool Controller::doMigrate(Json::Value&, const Json::Value&) {
    if (getModelName().empty()) {
        NRV_LOG_DEBUG("[CONTROLLER][MIGRATION] Nothing to do for controller [%s]", getName().c_str());
        return true;
    }
    NRV_LOG_ERROR("[CONTROLLER] Model [%s] failed to migrate.", getModelName().c_str());
    return false;
}

bool Controller::doVerify(Json::Value&, const Json::Value&) {
    if (getModelName().empty()) {
        NRV_LOG_DEBUG("[CONTROLLER][VERIFICATION] Nothing to do for controller [%s]", getName().c_str());
        return true;
    }
    NRV_LOG_ERROR("[CONTROLLER] Model [%s] failed to verify. [%s] [%d]", getModelName().c_str(),
                  "verification is not available in this build", 501);
    return false;
}

}  // namespace API
}  // namespace NRV
