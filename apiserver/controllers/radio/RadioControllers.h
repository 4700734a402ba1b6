#pragma once
// PLACEHOLDERS of the cellular, wireless and serial controllers: each serves its entry point
// with the default data operations over its model until its own work lands.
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

// Entry point "bluetooth", model "bluetooth".
class BluetoothController : public Controller {
public:
    BluetoothController();
};

// Entry point "bluetoothLowEnergy", model "bluetoothLowEnergy".
class BluetoothLowEnergyController : public Controller {
public:
    BluetoothLowEnergyController();
};

// Entry point "btCommand", no model.
class BtCommandController : public Controller {
public:
    BtCommandController();
};

// Entry point "btDevices", model "btDevice".
class BtDevicesController : public Controller {
public:
    BtDevicesController();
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

// Entry point "wifi", model "wifi".
class WifiController : public Controller {
public:
    WifiController();
};

}  // namespace GWX
}  // namespace NRV
