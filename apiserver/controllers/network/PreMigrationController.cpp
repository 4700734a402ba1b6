/*
 * Controller for entry point "preMigration" whose migration step rewrites old network sections for
 * the platform's previous LAN interface.
 */
#include "controllers/network/PreMigrationController.h"

#include "controllers/network/PreMigration.h"
#include "core/Notifiers.h"

namespace NRV {
namespace GWX {

PreMigrationController::PreMigrationController() : Controller(Builder("preMigration").build()) {}

bool PreMigrationController::doMigrate(Json::Value& destination, const Json::Value& delta) {
    // Only the platform TVK counts as the partner edition, which selects "eth0" over "br0".
    const bool partnerEdition = Notifiers::instance().getPlatform() == Notifiers::TVK;
    migratePreviousNetworkLayout(destination, delta, previousLanInterface(partnerEdition));
    // Always reports success, because each step skips what it cannot apply.
    return true;
}

}  // namespace GWX
}  // namespace NRV
