#pragma once
// PLACEHOLDERS of the device command controllers: each serves its entry point
// with the default data operations over its model until its own work lands.
#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

// Entry point "command", no model.
class CommandController : public Controller {
public:
    CommandController();
};

}  // namespace GWX
}  // namespace NRV
