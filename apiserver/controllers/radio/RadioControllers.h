#pragma once
// PLACEHOLDERS of the cellular, wireless and serial controllers: each serves its entry point
// with the default data operations over its model until its own work lands.
#include "controllers/radio/BluetoothController.h"
#include "controllers/radio/BluetoothLowEnergyController.h"
#include "controllers/radio/BtCommandController.h"
#include "controllers/radio/BtDevicesController.h"
#include "controllers/radio/PppController.h"
#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

// Entry point "autoDialout", model "autoDialout".
class AutoDialoutController : public Controller {
public:
    AutoDialoutController();
};

// Entry point "backOffTimers", model "backOffTimers".
class BackOffTimersController : public Controller {
public:
    BackOffTimersController();
};

// Entry point "battery", model "battery".
class BatteryController : public Controller {
public:
    BatteryController();
};

// Entry point "cellTimeSync", model "cellTimeSync".
class CellTimeSyncController : public Controller {
public:
    CellTimeSyncController();
};

// Entry point "gps", model "gps".
class GpsController : public Controller {
public:
    GpsController();
};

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

// Entry point "sms", model "sms".
class SMSController : public Controller {
public:
    SMSController();
};

// Entry point "wifi", model "wifi".
class WifiController : public Controller {
public:
    WifiController();
};

}  // namespace GWX
}  // namespace NRV
