#include "controllers/lora/LoraControllers.h"

namespace NRV {
namespace GWX {

LoraController::LoraController() : Controller(Builder("lora").build()) {}

LoraNetworkController::LoraNetworkController() : Controller(Builder("loraNetwork", "loraNetwork").build()) {}

}  // namespace GWX
}  // namespace NRV
