#include "controllers/apps/MqttBrokerController.h"

#include <nrv/Logger.h>
#include <nrv/System.h>

namespace NRV {
namespace GWX {

namespace {
const char* const BROKER_SCRIPT = "/etc/init.d/mosquitto";
}  // namespace

MqttBrokerController::MqttBrokerController() : Controller(Builder("mqttBroker", "mqttBroker").build()) {}

MqttBrokerController::~MqttBrokerController() = default;

bool MqttBrokerController::doApplyNow() {
    NRV_LOG_INFO("[MQTTCTRL] Applying MQTT Settings");
    // The restart goes on in the background; its outcome is not awaited.
    NRV::System::runShell(NRV::System::shellCommand(BROKER_SCRIPT, {"restart"}) + " &");
    return true;
}

}  // namespace GWX
}  // namespace NRV
