#include "controllers/radio/RadioControllers.h"

#include "controllers/radio/GpsKeys.h"
#include "controllers/radio/SerialKeys.h"
#include "controllers/radio/SerialModemPassthroughKeys.h"
#include "controllers/radio/WifiKeys.h"

namespace NRV {
namespace GWX {

GpsController::GpsController() : Controller(Builder(GpsKeys::ENTRY_POINT, GpsKeys::MODEL_NAME).build()) {}

}  // namespace GWX
}  // namespace NRV
