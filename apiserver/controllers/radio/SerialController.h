#pragma once
// The serial port settings under /api/serial, offered on every device.
#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class SerialController : public Controller {
public:
    SerialController();
    ~SerialController() override;
};

}  // namespace GWX
}  // namespace NRV
