#include "controllers/radio/RadioControllers.h"

namespace NRV {
namespace GWX {

AutoDialoutController::AutoDialoutController() : Controller(Builder("autoDialout", "autoDialout").build()) {}

BackOffTimersController::BackOffTimersController() : Controller(Builder("backOffTimers", "backOffTimers").build()) {}

BatteryController::BatteryController() : Controller(Builder("battery", "battery").build()) {}

BluetoothController::BluetoothController() : Controller(Builder("bluetooth", "bluetooth").build()) {}

BluetoothLowEnergyController::BluetoothLowEnergyController()
    : Controller(Builder("bluetoothLowEnergy", "bluetoothLowEnergy").build()) {}

BtCommandController::BtCommandController() : Controller(Builder("btCommand").build()) {}

BtDevicesController::BtDevicesController() : Controller(Builder("btDevices", "btDevice").build()) {}

CellTimeSyncController::CellTimeSyncController() : Controller(Builder("cellTimeSync", "cellTimeSync").build()) {}

GpsController::GpsController() : Controller(Builder("gps", "gps").build()) {}

SerialController::SerialController() : Controller(Builder("serial", "serial").build()) {}

SerialModemPassthroughController::SerialModemPassthroughController()
    : Controller(Builder("serialModemPassthrough", "serialModemPassthrough").build()) {}

WifiController::WifiController() : Controller(Builder("wifi", "wifi").build()) {}

}  // namespace GWX
}  // namespace NRV
