#include "controllers/network/PreMigrationController.h"

namespace NRV {
namespace GWX {

PreMigrationController::PreMigrationController() : Controller(Builder("preMigration").build()) {}

}  // namespace GWX
}  // namespace NRV
