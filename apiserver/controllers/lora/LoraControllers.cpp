#include "controllers/lora/LoraControllers.h"

namespace NRV {
namespace GWX {

LoraNetworkController::LoraNetworkController() : Controller(Builder("loraNetwork", "loraNetwork").build()) {}

ScadaController::ScadaController() : Controller(Builder("scada", "scada").build()) {}

}  // namespace GWX
}  // namespace NRV
