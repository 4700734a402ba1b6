/*
 * Start-up helpers shared by the tools. loadNetworkAndValidate loads the network configuration,
 * fills in a default transmission type when none is set, and runs applyDefaultsAndValidate,
 * turning any exception it throws into a logged false. connectMessageQueue starts from a local
 * broker address and port, lets NetworkServerQuery supply the broker settings, and subscribes to
 * uplink, packet-sent and downlink-queued topics for every device.
 */
#include "LoraApp/Tool/ToolStart.h"

#include <cstdint>
#include <exception>
#include <string>

#include "LoraApp/MessageQueue.h"
#include "LoraApp/NetworkServerQuery.h"
#include "nrv/Logger.h"

namespace NRV {
namespace LoRa {
namespace Tool {

bool loadNetworkAndValidate(ToolSettings& settings, TransmissionType defaultType) {
    // This runs before validation, which uses NetworkServerQuery and NetworkSettings.
    NetworkServerQuery::loadNetworkConfig();
    // A type read from the settings file always wins over defaultType.
    if (!settings.hasTransmissionType()) settings.setTransmissionType(defaultType);
    try {
        settings.applyDefaultsAndValidate();
    } catch (const std::exception& error) {
        NRV_LOG_ERROR("Error: '%s'\n", error.what());
        return false;
    }
    return true;
}

bool connectMessageQueue(const char* clientPrefix) {
    std::string host = "127.0.0.1";
    uint16_t port = 1883;
    std::string userName;
    std::string password;
    NetworkServerQuery::getMqttConfig(host, port, userName, password);
    if (!NRV::MessageQueue::initialize(clientPrefix, host, port, userName, password,
                                       {"lora/+/up", "lora/+/packet_sent", "lora/+/down_queued"})) {
        NRV_LOG_ERROR("Could not initialize message queue");
        return false;
    }
    return true;
}

}  // namespace Tool
}  // namespace LoRa
}  // namespace NRV
