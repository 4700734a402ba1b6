#include "controllers/lora/LoraControllers.h"

namespace NRV {
namespace GWX {

LoraController::LoraController() : Controller(Builder("lora").build()) {}

ScadaController::ScadaController() : Controller(Builder("scada", "scada").build()) {}

}  // namespace GWX
}  // namespace NRV
