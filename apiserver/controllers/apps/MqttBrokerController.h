#pragma once
// /api/mqttBroker: the broker's settings; applying them restarts the broker
// through its init script.
#include "core/GatewayController.h"

namespace NRV {
namespace GWX {

class MqttBrokerController : public Controller {
public:
    MqttBrokerController();
    ~MqttBrokerController() override;

protected:
    bool doApplyNow() override;
};

}  // namespace GWX
}  // namespace NRV
