// The relay's MQTT thread: keeps the broker link alive with a keep-alive
// it sends to itself every 5 s, rebuilds the client when the link is lost,
// and publishes the queued replies one at a time, in order.
//
// A reply leaves the queue for good only once the broker has acknowledged
// it: one the library refused, or that was still unacknowledged when the
// link was rebuilt, is published again on the new link before any later
// one (at least once, never out of order).
#include "Database/Exception.h"
#include "KelpServer.h"
#include "Lora/EventQueue.h"
#include "Process/ConfigJson.h"
#include "Process/MqttClient.h"
#include "Process/StopFlag.h"
#include "Process/ThreadExceptionLog.h"
#include "Util/Clock.h"
#include "Util/NetworkServerConfig.h"
#include "nrv/Logger.h"

const char* const KELP_CLIENT_ID = "KELP_SERVER";

namespace {

const uint64_t KEEPALIVE_PERIOD_MS = 5000;
const uint32_t QUEUE_WAIT_MS = 10;
const uint64_t ERROR_PAUSE_MS = 100;
// On the way out, queued replies still go out for this long while the link
// is up.
const uint64_t FINAL_PUBLISH_MS = 2000;

uint64_t since(uint64_t now, uint64_t then) { return now > then ? now - then : 0; }

void publishKeepAlive(Mosquitto& client) { client.publish(RELAY_KEEPALIVE_TOPIC, nullptr, 0); }

// The reply being published and whether the current client has taken it.
struct PendingReply {
    NRV::AutoPtr<MqttQueuedMessage> message;
    bool published = false;
};

// Replaces the client and gives the new one time to settle (about 9 s).
void rebuildClient(uint64_t passStart) {
    const Mosquitto* previous = currentMqttClient();
    NRV_LOG_DEBUG("MQTT disconnected NET: %d KELP: %d Connected: %d Keepalive: %llu.",
                  mqttProcessKind().networkServer.load() ? 1 : 0, mqttProcessKind().relay.load() ? 1 : 0,
                  previous != nullptr && previous->isConnected() ? 1 : 0,
                  static_cast<unsigned long long>(since(monotonicMs(), keepAliveReceivedAt())));
    replaceMqttClient(nullptr);
    if (!sleepUnlessStopping(1000)) return;
    const MqttBroker broker = configuredMqttBroker();
    Mosquitto* client = new (std::nothrow) Mosquitto(KELP_CLIENT_ID, broker.host, broker.port);
    if (client == nullptr) {
        NRV_LOG_ERROR("Failed to create MQTT client, exiting application");
        requestProcessStop();
        return;
    }
    replaceMqttClient(client);
    if (!sleepUnlessStopping(2000)) return;
    publishKeepAlive(*client);
    markKeepAliveSent(passStart);
    sleepUnlessStopping(6000);
}

// Sends the keep-alive when due; true when the link was lost and the client
// has been rebuilt.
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

// One step with the reply at hand: publish it, or see whether the broker
// has acknowledged it. The reply is released once acknowledged.
void advance(PendingReply& pending, Mosquitto* client) {
    if (client == nullptr) {
        sleepMs(QUEUE_WAIT_MS);
        return;
    }
    if (!pending.published) {
        const MqttQueuedMessage& message = *pending.message;
        pending.published = client->publish(message.topic, message.payload.get(), message.length);
        // Refused by the library: the link is going; the supervision sees to it.
        if (!pending.published) sleepMs(QUEUE_WAIT_MS);
        return;
    }
    // Keep-alives count too: nothing unacknowledged means the reply is in.
    if (client->waitForAcknowledgements(QUEUE_WAIT_MS)) {
        pending.message.reset();
        pending.published = false;
    }
}

// Takes the next reply off the queue when none is at hand; false when there
// is none.
bool takeNext(PendingReply& pending) {
    if (pending.message) return true;
    if (!mqttSendQueue().waitForMessage(QUEUE_WAIT_MS)) return false;
    pending.message = mqttSendQueue().takeFront();
    pending.published = false;
    if (!pending.message) {
        NRV_LOG_WARNING("NULL message pulled from mqtt queue");
        return false;
    }
    return true;
}

void publishWhileRunning(bool enabled, PendingReply& pending) {
    while (!isProcessStopping()) {
        try {
            if (enabled && superviseLink(monotonicMs())) {
                // The new client has not taken the reply at hand yet.
                pending.published = false;
                continue;
            }
            if (takeNext(pending)) advance(pending, currentMqttClient());
        } catch (const Exception& exception) {
            logThreadException("MQTT Thread Msg exception : ", exception);
            sleepUnlessStopping(ERROR_PAUSE_MS);
        }
    }
}

// Replies answered just before the stop still go out while the link holds.
void publishRemaining(PendingReply& pending) {
    const uint64_t deadline = monotonicMs() + FINAL_PUBLISH_MS;
    while (monotonicMs() < deadline) {
        Mosquitto* client = currentMqttClient();
        if (client == nullptr || !client->isConnected()) return;
        if (!pending.message && mqttSendQueue().size() == 0) return;
        if (takeNext(pending)) advance(pending, client);
    }
}

}  // namespace

void* KelpMqttThread(void*) {
    markKeepAliveReceived(monotonicMs());
    const Json::Value& enabledValue = ConfigJson::member(ConfigJson::member(networkServerConfig(), "mqtt"), "enabled");
    const bool enabled = enabledValue.isBool() && enabledValue.asBool();
    PendingReply pending;
    if (sleepUnlessStopping(ERROR_PAUSE_MS)) publishWhileRunning(enabled, pending);
    publishRemaining(pending);
    replaceMqttClient(nullptr);
    return nullptr;
}
