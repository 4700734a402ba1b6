// A downlink request from a local application: a "topic payload" datagram
// of the application-data port, handled like an MQTT message on that topic
// ("lora/<DevEUI>/down" with its JSON request, "lora/<DevEUI>/clear").
#include <cstddef>
#include <cstdint>
#include <string>

#include "Device/DownlinkRequest.h"
#include "Process/PeriodicSettings.h"
#include "support/RadiocoreWorld.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    FuzzSupport::RadiocoreWorld::begin();
    const std::string datagram(reinterpret_cast<const char*>(data), size);
    std::string topic;
    std::string payload;
    if (splitAppDataDatagram(datagram, topic, payload)) handleDownstreamMessage(topic, payload);
    FuzzSupport::RadiocoreWorld::dropEvents();
    return 0;
}
