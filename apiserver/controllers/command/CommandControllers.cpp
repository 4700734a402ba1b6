#include "controllers/command/CommandControllers.h"

namespace NRV {
namespace GWX {

CommandController::CommandController() : Controller(Builder("command").build()) {}

}  // namespace GWX
}  // namespace NRV
