// The MQTT thread: publishes the queued network-server events, copies each
// to the local application-data port and keeps the broker link alive. It
// ends on the stop flag; what is still queued then is published by the
// shut-down, after the threads that queue events have ended.
#include <algorithm>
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
// How long a new client has to connect before it is first looked at.
const uint64_t CONNECT_SETTLE_MS = 2000;

uint64_t since(uint64_t now, uint64_t then) { return now > then ? now - then : 0; }

void publishKeepAlive(Mosquitto& client) { client.publish(NETWORK_KEEPALIVE_TOPIC, nullptr, 0); }

// Waits like sleepUnlessStopping, serving the broker link of a client that
// this thread runs meanwhile (its connection and subscriptions go on).
bool waitServingClient(Mosquitto* client, uint64_t milliseconds) {
    if (client == nullptr || !client->servedByCaller()) return sleepUnlessStopping(milliseconds);
    const uint64_t end = monotonicMs() + milliseconds;
    while (!isProcessStopping()) {
        const uint64_t now = monotonicMs();
        if (now >= end) return true;
        client->serve(static_cast<uint32_t>(std::min<uint64_t>(end - now, IDLE_SLEEP_MS)));
    }
    return false;
}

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
    if (!waitServingClient(client, CONNECT_SETTLE_MS)) return;
    publishKeepAlive(*client);
    markKeepAliveSent(roundStart);
    waitServingClient(client, 6000);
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

// Waits for an event while serving the broker link of a client that this
// thread runs; true when one is queued.
bool waitForEvent(Mosquitto* client) {
    if (client == nullptr || !client->servedByCaller()) return mqttSendQueue().waitForMessage(IDLE_SLEEP_MS);
    return mqttSendQueue().waitForMessage(
        IDLE_SLEEP_MS, [client](int wakeFd, uint32_t milliseconds) { client->serve(milliseconds, wakeFd); });
}

void publishQueuedEvents(bool enabled, UdpSocket& socket) {
    std::vector<NRV::AutoPtr<MqttQueuedMessage>> batch;
    while (!isProcessStopping()) {
        if (enabled && superviseLink(monotonicMs())) continue;
        Mosquitto* client = enabled ? currentMqttClient() : nullptr;
        // Empty entries were dropped with a warning on the way.
        if (takeEventBatch(batch) == 0) {
            // The bound keeps the keep-alive and the stop flag looked at
            // while nothing is queued; a queued event ends the wait at once.
            waitForEvent(client);
            continue;
        }
        publishEvents(batch, enabled, client, socket);
        // The acknowledgements of earlier batches, without waiting.
        if (client != nullptr && client->servedByCaller()) client->serve(0);
    }
}

// A client made before this thread ran has had nobody to read its broker's
// answer yet: it is given the time a rebuilt one gets before the link is
// judged.
bool settleStartingClient() {
    Mosquitto* client = currentMqttClient();
    if (client == nullptr || !client->servedByCaller()) return sleepUnlessStopping(IDLE_SLEEP_MS);
    const uint64_t end = monotonicMs() + CONNECT_SETTLE_MS;
    while (!client->isConnected() && monotonicMs() < end) {
        if (!waitServingClient(client, IDLE_SLEEP_MS)) return false;
    }
    return !isProcessStopping();
}

}  // namespace

void* MqttThread(void*) {
    markKeepAliveReceived(monotonicMs());
    const bool enabled = isMqttEnabled();
    if (!(enabled ? settleStartingClient() : sleepUnlessStopping(IDLE_SLEEP_MS))) return nullptr;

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
