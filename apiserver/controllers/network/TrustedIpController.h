#pragma once
// Entry point "trustedIp" over the model "trustedIp": the default data
// operations of an object collection.
#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class TrustedIpController : public Controller {
public:
    TrustedIpController();
};

}  // namespace GWX
}  // namespace NRV
