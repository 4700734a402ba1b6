#include "Process/EventPublishing.h"

#include <arpa/inet.h>

#include <string>

#include "Lora/EventQueue.h"
#include "Process/ConfigJson.h"
#include "Process/MqttClient.h"
#include "Process/Redundancy.h"
#include "Util/Clock.h"
#include "Util/NetworkServerConfig.h"
#include "Util/UdpSocket.h"
#include "nrv/Logger.h"

namespace {

uint16_t appPortUp() {
    const Json::Value& port = ConfigJson::member(ConfigJson::member(networkServerConfig(), "udp"), "appPortUp");
    return static_cast<uint16_t>(ConfigJson::unsignedOr(port, 1784));
}

// The copy for local applications: the topic, a blank and the payload up to
// its first zero byte, then a line end as a datagram of its own.
void copyToApplicationPort(UdpSocket& socket, const std::string& topic, const MqttQueuedMessage& message) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(appPortUp());
    if (inet_pton(AF_INET, UdpSocket::LOOPBACK, &target.sin_addr) != 1) {
        NRV_LOG_ERROR("Could not get local address.");
        return;
    }
    if (!isRedundancyActive()) return;
    const char* payload = reinterpret_cast<const char*>(message.payload.get());
    const std::string copy = topic + " " + (payload != nullptr ? std::string(payload) : std::string());
    const uint16_t length = static_cast<uint16_t>(copy.size());
    if (!socket.sendTo(target, copy.data(), length)) NRV_LOG_ERROR("UDP message send on socket failed");
    if (!socket.sendTo(target, "\r\n", 2)) NRV_LOG_ERROR("UDP message send on socket failed");
}

uint64_t remainingMs(uint64_t deadline) {
    const uint64_t now = monotonicMs();
    return deadline > now ? deadline - now : 0;
}

}  // namespace

bool isMqttEnabled() {
    const Json::Value& enabled = ConfigJson::member(ConfigJson::member(networkServerConfig(), "mqtt"), "enabled");
    return enabled.isBool() && enabled.asBool();
}

bool publishEvent(const MqttQueuedMessage& message, bool mqttEnabled, Mosquitto* client, UdpSocket& copies) {
    const std::string topic = message.topic();
    bool published = !mqttEnabled;
    if (mqttEnabled && client != nullptr) published = client->publish(topic, message.payload.get(), message.length);
    if (copies.isBound()) copyToApplicationPort(copies, topic, message);
    return published;
}

std::size_t publishRemainingEvents(uint64_t timeoutMs) {
    const uint64_t deadline = monotonicMs() + timeoutMs;
    const bool enabled = isMqttEnabled();
    const bool queued = mqttSendQueue().size() > 0;
    Mosquitto* client = enabled ? currentMqttClient() : nullptr;
    if (enabled && queued && client == nullptr) {
        // The stop came while the MQTT thread was replacing its client.
        client = createConfiguredMqttClient();
        replaceMqttClient(client);
    }
    // The library refuses messages while it has no connection.
    if (client != nullptr && queued) client->waitForConnection(remainingMs(deadline));

    UdpSocket copies;
    if (queued && !copies.bind(0, false, UdpSocket::LOOPBACK)) NRV_LOG_ERROR("Failed to open appDataUp socket");
    std::size_t refused = 0;
    for (NRV::AutoPtr<MqttQueuedMessage> message = mqttSendQueue().takeFront(); !message.isNull();
         message = mqttSendQueue().takeFront()) {
        if (!publishEvent(*message, enabled, client, copies)) ++refused;
    }
    copies.close();

    std::size_t unacknowledged = 0;
    if (client != nullptr && !client->waitForAcknowledgements(remainingMs(deadline))) {
        unacknowledged = client->unacknowledgedCount();
    }
    const std::size_t left = refused + unacknowledged;
    if (left > 0) {
        NRV_LOG_WARNING("%zu events left at shut-down: %zu not taken by the MQTT client, %zu not acknowledged by "
                        "the broker within %llu ms",
                        left, refused, unacknowledged, static_cast<unsigned long long>(timeoutMs));
    }
    return left;
}
