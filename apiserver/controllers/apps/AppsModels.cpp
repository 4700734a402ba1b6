#include "controllers/apps/AppsModels.h"

namespace NRV {
namespace GWX {

App::App()
    : Model(Builder("app", "apps")
                .setArrayCollection("_id")
                .allowKey("options")
                .allowKey("init")
                .allowKey("local")
                .setStrict(false)
                .resolveDefaults()) {}

bool App::doValidate() { return true; }

AppStore::AppStore() : Model(Builder("appStore", "appStore").resolveDefaults()) {}

bool AppStore::doValidate() { return true; }

CustomApp::CustomApp() : Model(Builder("customApp", "customApps").resolveDefaults()) {}

bool CustomApp::doValidate() { return true; }

CustomAppsConfig::CustomAppsConfig() : Model(Builder("customAppsConfig", "customAppsConfig").resolveDefaults()) {}

bool CustomAppsConfig::doValidate() { return true; }

Docker::Docker() : Model(Builder("docker", "docker").resolveDefaults()) {}

bool Docker::doValidate() { return true; }

MqttBroker::MqttBroker() : Model(Builder("mqttBroker", "mqttBroker").resolveDefaults()) {}

bool MqttBroker::doValidate() { return true; }

NodeRed::NodeRed() : Model(Builder("nodeRed", "nodeRed").resolveDefaults()) {}

bool NodeRed::doValidate() { return true; }

}  // namespace GWX
}  // namespace NRV
