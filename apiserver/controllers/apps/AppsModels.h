#pragma once
// PLACEHOLDERS of the application management settings models: each is built with its
// collection, keys and defaults and keeps the data as it is given; their own
// checks land with the application management API.
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

// Model "app", array collection "apps" by "_id".
class App : public Model {
public:
    App();
    bool doValidate() override;
};

// Model "appStore", collection "appStore".
class AppStore : public Model {
public:
    AppStore();
    bool doValidate() override;
};

// Model "customApp", collection "customApps".
class CustomApp : public Model {
public:
    CustomApp();
    bool doValidate() override;
};

// Model "customAppsConfig", collection "customAppsConfig".
class CustomAppsConfig : public Model {
public:
    CustomAppsConfig();
    bool doValidate() override;
};

// Model "docker", collection "docker".
class Docker : public Model {
public:
    Docker();
    bool doValidate() override;
};

// Model "mqttBroker", collection "mqttBroker".
class MqttBroker : public Model {
public:
    MqttBroker();
    bool doValidate() override;
};

// Model "nodeRed", collection "nodeRed".
class NodeRed : public Model {
public:
    NodeRed();
    bool doValidate() override;
};

}  // namespace GWX
}  // namespace NRV
