/*
 * Builds the serial controller from the serial entry point and model name, overriding nothing
 * else.
 */
#include "controllers/radio/SerialController.h"

#include "controllers/radio/SerialKeys.h"

namespace NRV {
namespace GWX {

SerialController::SerialController() : Controller(Builder(SerialKeys::ENTRY_POINT, SerialKeys::MODEL_NAME).build()) {}

SerialController::~SerialController() = default;

}  // namespace GWX
}  // namespace NRV
