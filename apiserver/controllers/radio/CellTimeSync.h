#pragma once
// Setting the clock from the cellular network (object collection
// "cellTimeSync"): the switch and the polling time in minutes.
#include "core/GatewayController.h"
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class CellTimeSync : public Model {
public:
    CellTimeSync();
    ~CellTimeSync() override;

protected:
    bool doValidate() override;
};

// Entry point "cellTimeSync": the base operations, on every device.
class CellTimeSyncController : public Controller {
public:
    CellTimeSyncController();
    ~CellTimeSyncController() override;
};

}  // namespace GWX
}  // namespace NRV
