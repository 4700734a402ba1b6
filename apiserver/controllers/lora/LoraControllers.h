#pragma once
// PLACEHOLDERS of the LoRa network server and SCADA controllers: each serves its entry point
// with the default data operations over its model until its own work lands.
#include "controllers/lora/LoraController.h"
#include "controllers/lora/LoraNetworkController.h"
#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

// Entry point "scada", model "scada".
class ScadaController : public Controller {
public:
    ScadaController();
};

}  // namespace GWX
}  // namespace NRV
