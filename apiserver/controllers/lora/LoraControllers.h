#pragma once
// PLACEHOLDERS of the LoRa network server controllers: each serves its entry point
// with the default data operations over its model until its own work lands.
#include "controllers/lora/LoraNetworkController.h"
#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

// Entry point "lora", no model.
class LoraController : public Controller {
public:
    LoraController();
};


}  // namespace GWX
}  // namespace NRV
