#pragma once
// The battery history settings (object collection "battery"), served under
// /api/battery on devices with a battery.
#include "core/GatewayController.h"
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class Battery : public Model {
public:
    Battery();
    ~Battery() override;

protected:
    // Types only: no range is checked.
    bool doValidate() override;
};

class BatteryController : public Controller {
public:
    BatteryController();
    ~BatteryController() override;

protected:
    bool isSupported(const std::string& path, const Json::Value& request) override;
};

}  // namespace GWX
}  // namespace NRV
