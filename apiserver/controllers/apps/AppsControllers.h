#pragma once
// PLACEHOLDERS of the application management controllers: each serves its entry point
// with the default data operations over its model until its own work lands.
#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

// Entry point "docker", model "docker".
class DockerController : public Controller {
public:
    DockerController();
};

// Entry point "mqttBroker", model "mqttBroker".
class MqttBrokerController : public Controller {
public:
    MqttBrokerController();
};

// Entry point "nodeRed", model "nodeRed".
class NodeRedController : public Controller {
public:
    NodeRedController();
};

// Entry point "packages", no model.
class PackagesController : public Controller {
public:
    PackagesController();
};

}  // namespace GWX
}  // namespace NRV
