#pragma once
// PLACEHOLDERS of the cellular, wireless and serial controllers: each serves its entry point
// with the default data operations over its model until its own work lands.
#include "controllers/radio/PppController.h"
#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

// Entry point "serial", model "serial".
class SerialController : public Controller {
public:
    SerialController();
};

// Entry point "serialModemPassthrough", model "serialModemPassthrough".
class SerialModemPassthroughController : public Controller {
public:
    SerialModemPassthroughController();
};

// Entry point "wifi", model "wifi".
class WifiController : public Controller {
public:
    WifiController();
};

}  // namespace GWX
}  // namespace NRV
