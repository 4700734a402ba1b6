/*
 * Stores a tunnel notice through StatusController as an INFO message, passing true, and returns
 * that call's result.
 */
#include "controllers/network/TunnelNotice.h"

#include "controllers/monitoring/Status.h"

namespace NRV {
namespace GWX {

namespace TunnelNotice {

bool post(const std::string& guid, const std::string& text) {
    return StatusController::setStatusMessage(guid, "INFO", text, true);
}

}  // namespace TunnelNotice

}  // namespace GWX
}  // namespace NRV
