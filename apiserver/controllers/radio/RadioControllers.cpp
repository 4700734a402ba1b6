/*
 * Builds three controllers that add no behaviour of their own. Each passes the entry point and
 * model name from its keys header to the generic Controller builder.
 */
#include "controllers/radio/RadioControllers.h"

#include "controllers/radio/SerialKeys.h"
#include "controllers/radio/SerialModemPassthroughKeys.h"
#include "controllers/radio/WifiKeys.h"

namespace NRV {
namespace GWX {

SerialController::SerialController() : Controller(Builder(SerialKeys::ENTRY_POINT, SerialKeys::MODEL_NAME).build()) {}

SerialModemPassthroughController::SerialModemPassthroughController()
    : Controller(Builder(SerialModemPassthroughKeys::ENTRY_POINT,
                         SerialModemPassthroughKeys::MODEL_NAME).build()) {}

WifiController::WifiController() : Controller(Builder(WifiKeys::ENTRY_POINT, WifiKeys::MODEL_NAME).build()) {}

}  // namespace GWX
}  // namespace NRV
