#include "controllers/apps/AppsControllers.h"

namespace NRV {
namespace GWX {

DockerController::DockerController() : Controller(Builder("docker", "docker").build()) {}

MqttBrokerController::MqttBrokerController() : Controller(Builder("mqttBroker", "mqttBroker").build()) {}

NodeRedController::NodeRedController() : Controller(Builder("nodeRed", "nodeRed").build()) {}

PackagesController::PackagesController() : Controller(Builder("packages").build()) {}

}  // namespace GWX
}  // namespace NRV
