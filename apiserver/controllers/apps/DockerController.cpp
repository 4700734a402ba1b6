/*
 * Serves the "docker" collection through the generic Controller built for that name and model, and
 * offers it only where the system reports the Docker capability.
 */
#include "controllers/apps/DockerController.h"

#include "controllers/system/SystemSettings.h"

namespace NRV {
namespace GWX {

DockerController::DockerController() : Controller(Builder("docker", "docker").build()) {}

DockerController::~DockerController() = default;

bool DockerController::isSupported(const std::string&, const Json::Value&) {
    // A new System is built on each call, so the capability is checked per request.
    return System().hasCapability(SystemRecord::CAPABILITY_DOCKER);
}

}  // namespace GWX
}  // namespace NRV
