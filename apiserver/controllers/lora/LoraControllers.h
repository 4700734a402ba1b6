#pragma once
// PLACEHOLDERS of the LoRa network server controllers: each serves its entry point
// with the default data operations over its model until its own work lands.
#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

// Entry point "lora", no model.
class LoraController : public Controller {
public:
    LoraController();
};

// Entry point "loraNetwork", model "loraNetwork".
class LoraNetworkController : public Controller {
public:
    LoraNetworkController();
};

}  // namespace GWX
}  // namespace NRV
