#pragma once
// The LLDP agent's settings (object collection "lldp"): the system name and
// description it announces, its transmit interval and hold multiplier.
#include <json/json.h>

#include "core/GatewayController.h"
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

class Lldp : public Model {
public:
    Lldp();
    explicit Lldp(const Json::Value& data);
    ~Lldp() override;

protected:
    bool doValidate() override;
};

// Entry point "lldp": the base operations.
class LldpController : public Controller {
public:
    LldpController();
    ~LldpController() override;
};

}  // namespace GWX
}  // namespace NRV
