#include "controllers/apps/AppsModels.h"

namespace NRV {
namespace GWX {

CustomApp::CustomApp() : UncheckedModel(Builder("customApp", "customApps").resolveDefaults()) {}

CustomAppsConfig::CustomAppsConfig() : UncheckedModel(Builder("customAppsConfig", "customAppsConfig").resolveDefaults()) {}

bool CustomAppsConfig::isBackupOnInstall() const {
    const Json::Value* backup = isObject() ? find("backupOnInstall", "backupOnInstall" + 15) : nullptr;
    return backup != nullptr && backup->isBool() && backup->asBool();
}

Docker::Docker() : UncheckedModel(Builder("docker", "docker").resolveDefaults()) {}

MqttBroker::MqttBroker() : UncheckedModel(Builder("mqttBroker", "mqttBroker").resolveDefaults()) {}

NodeRed::NodeRed() : UncheckedModel(Builder("nodeRed", "nodeRed").resolveDefaults()) {}

}  // namespace GWX
}  // namespace NRV
