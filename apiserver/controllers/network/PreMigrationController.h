#pragma once
// PLACEHOLDER of the pre-migration controller (entry point "preMigration",
// no model), which moves old network settings into place before the other
// controllers migrate. Until it lands it migrates nothing.
#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class PreMigrationController : public Controller {
public:
    PreMigrationController();
};

}  // namespace GWX
}  // namespace NRV
