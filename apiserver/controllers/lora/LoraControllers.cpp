#include "controllers/lora/LoraControllers.h"

namespace NRV {
namespace GWX {

ScadaController::ScadaController() : Controller(Builder("scada", "scada").build()) {}

}  // namespace GWX
}  // namespace NRV
