#include "controllers/apps/AppsModels.h"

namespace NRV {
namespace GWX {

Docker::Docker() : UncheckedModel(Builder("docker", "docker").resolveDefaults()) {}

MqttBroker::MqttBroker() : UncheckedModel(Builder("mqttBroker", "mqttBroker").resolveDefaults()) {}

NodeRed::NodeRed() : UncheckedModel(Builder("nodeRed", "nodeRed").resolveDefaults()) {}

}  // namespace GWX
}  // namespace NRV
