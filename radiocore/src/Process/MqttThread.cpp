// The MQTT thread: publishes the queued network-server events, copies each
// to the local application-data port and keeps the broker link alive.
#include <arpa/inet.h>

#include <new>

#include "Database/Exception.h"
#include "Lora/EventQueue.h"
#include "Process/ConfigJson.h"
#include "Process/MqttClient.h"
#include "Process/ProcessSockets.h"
#include "Process/Redundancy.h"
#include "Process/StopFlag.h"
#include "Process/ThreadExceptionLog.h"
#include "Process/WorkerThreads.h"
#include "Util/Clock.h"
#include "Util/NetworkServerConfig.h"
#include "Util/UdpSocket.h"
#include "nrv/Logger.h"

namespace {

const uint64_t KEEPALIVE_PERIOD_MS = 5000;
const uint64_t IDLE_SLEEP_MS = 100;
const char* const LOCAL_ADDRESS = "127.0.0.1";

bool isMqttEnabled() {
    const Json::Value& enabled = ConfigJson::member(ConfigJson::member(networkServerConfig(), "mqtt"), "enabled");
    return enabled.isBool() && enabled.asBool();
}

uint16_t appPortUp() {
    const Json::Value& port = ConfigJson::member(ConfigJson::member(networkServerConfig(), "udp"), "appPortUp");
    return static_cast<uint16_t>(ConfigJson::unsignedOr(port, 1784));
}

uint64_t since(uint64_t now, uint64_t then) { return now > then ? now - then : 0; }

void publishKeepAlive(Mosquitto& client) { client.publish(NETWORK_KEEPALIVE_TOPIC, nullptr, 0); }

// Replaces the client and waits for the new one to settle (9 s in all).
void rebuildClient(uint64_t roundStart) {
    const Mosquitto* previous = currentMqttClient();
    NRV_LOG_DEBUG("MQTT disconnected NET: %d KELP: %d Connected: %d Keepalive: %llu.",
                  mqttProcessKind().networkServer.load() ? 1 : 0, mqttProcessKind().relay.load() ? 1 : 0,
                  previous != nullptr && previous->isConnected() ? 1 : 0,
                  static_cast<unsigned long long>(since(monotonicMs(), keepAliveReceivedAt())));
    replaceMqttClient(nullptr);
    if (!sleepUnlessStopping(1000)) return;

    const MqttBroker broker = configuredMqttBroker();
    Mosquitto* client = new (std::nothrow) Mosquitto(configText("network", "eui"), broker.host, broker.port);
    if (client == nullptr) {
        NRV_LOG_ERROR("Failed to create MQTT client, exiting application");
        requestProcessStop();
        return;
    }
    replaceMqttClient(client);
    if (!sleepUnlessStopping(2000)) return;
    publishKeepAlive(*client);
    markKeepAliveSent(roundStart);
    sleepUnlessStopping(6000);
}

// Sends the keep-alive when due; true when the client had to be rebuilt.
bool superviseLink(uint64_t now) {
    Mosquitto* client = currentMqttClient();
    if (client != nullptr && since(now, keepAliveSentAt()) > KEEPALIVE_PERIOD_MS) {
        publishKeepAlive(*client);
        markKeepAliveSent(now);
    }
    const bool connected = client != nullptr && client->isConnected();
    if (!isMqttLinkLost(connected, now, keepAliveReceivedAt())) return false;
    rebuildClient(now);
    return true;
}

// The copy for local applications: the topic, a blank and the payload up to
// its first zero byte, then a line end as a datagram of its own.
void copyToApplicationPort(UdpSocket& socket, const std::string& topic, const MqttQueuedMessage& message) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(appPortUp());
    if (inet_pton(AF_INET, LOCAL_ADDRESS, &target.sin_addr) != 1) {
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

void publishQueuedEvents(bool enabled, UdpSocket& socket) {
    while (!isProcessStopping()) {
        if (enabled && superviseLink(monotonicMs())) continue;
        // The bound keeps the keep-alive and the stop flag looked at while
        // nothing is queued; a queued event ends the wait at once.
        if (!mqttSendQueue().waitForMessage(IDLE_SLEEP_MS)) continue;
        NRV::AutoPtr<MqttQueuedMessage> message = mqttSendQueue().takeFront();
        if (message.isNull()) {
            NRV_LOG_WARNING("NULL message pulled from mqtt queue");
            sleepMs(IDLE_SLEEP_MS);
            continue;
        }
        const std::string topic = message->topic();
        Mosquitto* client = currentMqttClient();
        if (enabled && client != nullptr) client->publish(topic, message->payload.get(), message->length);
        copyToApplicationPort(socket, topic, *message);
    }
}

}  // namespace

void* MqttThread(void*) {
    markKeepAliveReceived(monotonicMs());
    const bool enabled = isMqttEnabled();
    if (!sleepUnlessStopping(IDLE_SLEEP_MS)) return nullptr;

    UdpSocket& socket = appDataUpSocket();
    while (!isProcessStopping()) {
        if (!socket.bind(0, false, LOCAL_ADDRESS)) {
            NRV_LOG_ERROR("Failed to open appDataUp socket");
            sleepUnlessStopping(6000);
            continue;
        }
        try {
            publishQueuedEvents(enabled, socket);
        } catch (const Exception& exception) {
            logThreadException("MQTT Thread Msg exception : ", exception);
        }
        socket.close();
        sleepUnlessStopping(1000);
    }
    return nullptr;
}
