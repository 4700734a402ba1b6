#include "controllers/radio/RadioControllers.h"

#include "controllers/radio/GpsKeys.h"
#include "controllers/radio/SerialKeys.h"
#include "controllers/radio/SerialModemPassthroughKeys.h"

namespace NRV {
namespace GWX {

GpsController::GpsController() : Controller(Builder(GpsKeys::ENTRY_POINT, GpsKeys::MODEL_NAME).build()) {}

SerialController::SerialController() : Controller(Builder(SerialKeys::ENTRY_POINT, SerialKeys::MODEL_NAME).build()) {}

SerialModemPassthroughController::SerialModemPassthroughController()
    : Controller(Builder(SerialModemPassthroughKeys::ENTRY_POINT,
                         SerialModemPassthroughKeys::MODEL_NAME).build()) {}

}  // namespace GWX
}  // namespace NRV
