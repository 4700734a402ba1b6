#pragma once
// The pre-migration controller (entry point "preMigration", no model): during
// a layer migration it moves old flat network sections of the delta layer
// into the current layout of the destination, before the controllers listed
// after it in the manifest migrate their collections.
#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class PreMigrationController : public Controller {
public:
    PreMigrationController();

protected:
    bool doMigrate(Json::Value& destination, const Json::Value& delta) override;
};

}  // namespace GWX
}  // namespace NRV
