// The MQTT thread: publishes the queued network-server events, copies each
// to the local application-data port and keeps the broker link alive. It
// ends on the stop flag; what is still queued then is published by the
// shut-down, after the threads that queue events have ended.
#include <vector>

#include "Database/Exception.h"
#include "Lora/EventQueue.h"
#include "Process/EventPublishing.h"
#include "Process/MqttClient.h"
#include "Process/ProcessSockets.h"
#include "Process/StopFlag.h"
#include "Process/ThreadExceptionLog.h"
#include "Process/WorkerThreads.h"
#include "Util/Clock.h"
#include "Util/UdpSocket.h"
#include "nrv/Logger.h"

namespace {

const uint64_t KEEPALIVE_PERIOD_MS = 5000;
const uint64_t IDLE_SLEEP_MS = 100;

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

    Mosquitto* client = createConfiguredMqttClient();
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

void publishQueuedEvents(bool enabled, UdpSocket& socket) {
    std::vector<NRV::AutoPtr<MqttQueuedMessage>> batch;
    while (!isProcessStopping()) {
        if (enabled && superviseLink(monotonicMs())) continue;
        // The bound keeps the keep-alive and the stop flag looked at while
        // nothing is queued; a queued event ends the wait at once.
        if (!mqttSendQueue().waitForMessage(IDLE_SLEEP_MS)) continue;
        // Empty entries were dropped with a warning on the way.
        if (takeEventBatch(batch) == 0) {
            sleepMs(IDLE_SLEEP_MS);
            continue;
        }
        publishEvents(batch, enabled, currentMqttClient(), socket);
    }
}

}  // namespace

void* MqttThread(void*) {
    markKeepAliveReceived(monotonicMs());
    const bool enabled = isMqttEnabled();
    if (!sleepUnlessStopping(IDLE_SLEEP_MS)) return nullptr;

    UdpSocket& socket = appDataUpSocket();
    while (!isProcessStopping()) {
        if (!socket.bind(0, false, UdpSocket::LOOPBACK)) {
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
