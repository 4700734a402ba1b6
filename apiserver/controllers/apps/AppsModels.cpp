#include "controllers/apps/AppsModels.h"

namespace NRV {
namespace GWX {

App::App()
    : UncheckedModel(Builder("app", "apps")
                .setArrayCollection("_id")
                .allowKey("options")
                .allowKey("init")
                .allowKey("local")
                .setStrict(false)
                .resolveDefaults()) {}

Docker::Docker() : UncheckedModel(Builder("docker", "docker").resolveDefaults()) {}

MqttBroker::MqttBroker() : UncheckedModel(Builder("mqttBroker", "mqttBroker").resolveDefaults()) {}

NodeRed::NodeRed() : UncheckedModel(Builder("nodeRed", "nodeRed").resolveDefaults()) {}

}  // namespace GWX
}  // namespace NRV
