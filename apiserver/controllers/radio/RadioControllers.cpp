#include "controllers/radio/RadioControllers.h"

namespace NRV {
namespace GWX {

AutoDialoutController::AutoDialoutController() : Controller(Builder("autoDialout", "autoDialout").build()) {}

BackOffTimersController::BackOffTimersController() : Controller(Builder("backOffTimers", "backOffTimers").build()) {}

BatteryController::BatteryController() : Controller(Builder("battery", "battery").build()) {}

CellTimeSyncController::CellTimeSyncController() : Controller(Builder("cellTimeSync", "cellTimeSync").build()) {}

GpsController::GpsController() : Controller(Builder("gps", "gps").build()) {}

SerialController::SerialController() : Controller(Builder("serial", "serial").build()) {}

SerialModemPassthroughController::SerialModemPassthroughController()
    : Controller(Builder("serialModemPassthrough", "serialModemPassthrough").build()) {}

SMSController::SMSController() : Controller(Builder("sms", "sms").build()) {}

WifiController::WifiController() : Controller(Builder("wifi", "wifi").build()) {}

}  // namespace GWX
}  // namespace NRV
