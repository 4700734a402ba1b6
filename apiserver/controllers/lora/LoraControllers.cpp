#include "controllers/lora/LoraControllers.h"

namespace NRV {
namespace GWX {

LoraController::LoraController() : Controller(Builder("lora").build()) {}


}  // namespace GWX
}  // namespace NRV
