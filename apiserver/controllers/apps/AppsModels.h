#pragma once
// PLACEHOLDERS of the application management settings models: each is built with its
// collection, keys and defaults and keeps the data as it is given; their own
// checks land with the application management API.
#include "core/GatewayModel.h"

namespace NRV {
namespace GWX {

// Model "docker", collection "docker".
class Docker : public UncheckedModel {
public:
    Docker();
};

// Model "mqttBroker", collection "mqttBroker".
class MqttBroker : public UncheckedModel {
public:
    MqttBroker();
};

// Model "nodeRed", collection "nodeRed".
class NodeRed : public UncheckedModel {
public:
    NodeRed();
};

}  // namespace GWX
}  // namespace NRV
