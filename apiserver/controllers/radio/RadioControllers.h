#pragma once
// PLACEHOLDERS of the cellular, wireless and serial controllers: each serves its entry point
// with the default data operations over its model until its own work lands.
#include "controllers/radio/PppController.h"
#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

// Entry point "gps", model "gps".
class GpsController : public Controller {
public:
    GpsController();
};

}  // namespace GWX
}  // namespace NRV
