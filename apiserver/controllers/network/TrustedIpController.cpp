/*
 * Controller for entry point "trustedIp" over the "trustedIp" model.
 */
#include "controllers/network/TrustedIpController.h"

namespace NRV {
namespace GWX {

TrustedIpController::TrustedIpController() : Controller(Builder("trustedIp", "trustedIp").build()) {}

}  // namespace GWX
}  // namespace NRV
