#include "Process/MqttClient.h"

#include <mosquitto.h>
#include <netinet/in.h>
#include <poll.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "Database/Exception.h"
#include "Device/DownlinkRequest.h"
#include "Process/ConfigJson.h"
#include "Process/MqttSubscriptions.h"
#include "Process/ThreadExceptionLog.h"
#include "Util/Clock.h"
#include "Util/NetworkServerConfig.h"
#include "nrv/Lock.h"
#include "nrv/Logger.h"
#include "nrv/Text.h"

namespace {

const char* const DEFAULT_BROKER_HOST = "127.0.0.1";
const int DEFAULT_BROKER_PORT = 1883;
const int SUBSCRIBE_QOS = 2;
const int PUBLISH_QOS = 1;

struct KeepAliveTimes {
    NRV::Lock lock;
    uint64_t receivedAt = 0;
    uint64_t sentAt = 0;
};

KeepAliveTimes& keepAliveTimes() {
    static KeepAliveTimes times;
    return times;
}

std::mutex clientMutex;
std::unique_ptr<Mosquitto> client;

bool isOwnKeepAlive(const std::string& topic) {
    const MqttProcessKind& kind = mqttProcessKind();
    return (kind.relay.load() && topic == RELAY_KEEPALIVE_TOPIC) ||
           (kind.networkServer.load() && topic == NETWORK_KEEPALIVE_TOPIC);
}

// The library's global state is set up once per client and released with
// it (the library counts the calls).
void initialiseLibrary() { mosqpp::lib_init(); }

}  // namespace

Mosquitto::Mosquitto(const std::string& clientId, const std::string& host, int port, Loop loop)
    : mosqpp::mosquittopp((initialiseLibrary(), clientId.c_str()), true),
      m_loop(loop),
      m_host(host),
      m_clientId(clientId),
      m_port(port) {
    const Json::Value& mqtt = ConfigJson::member(networkServerConfig(), "mqtt");
    if (ConfigJson::has(mqtt, "username") && ConfigJson::has(mqtt, "password")) {
        username_pw_set(ConfigJson::text(mqtt["username"]).c_str(), ConfigJson::text(mqtt["password"]).c_str());
    }
    if (m_loop == Loop::CALLER) {
        // A caller that writes a batch at a time would otherwise be held
        // back to the library's default of 20 unacknowledged messages; our
        // own count of them is what the stop waits on.
        max_inflight_messages_set(0);
        connect_async(m_host.c_str(), m_port, m_keepAlive);
        return;
    }
    connect_async(m_host.c_str(), m_port, m_keepAlive);
    loop_start();
}

Mosquitto::~Mosquitto() {
    disconnect();
    if (m_loop == Loop::OWN_THREAD) loop_stop(false);
    mosqpp::lib_cleanup();
}

void Mosquitto::serve(uint32_t timeoutMs, int wakeFd) {
    pollfd watched[2];
    nfds_t count = 0;
    const int link = socket();
    if (link >= 0) watched[count++] = pollfd{link, static_cast<short>(POLLIN | (want_write() ? POLLOUT : 0)), 0};
    if (wakeFd >= 0) watched[count++] = pollfd{wakeFd, POLLIN, 0};
    if (::poll(watched, count, static_cast<int>(timeoutMs)) < 0 && errno != EINTR) {
        NRV_LOG_WARNING("MQTT - wait failed: %s", std::strerror(errno));
        return;
    }
    if (link >= 0 && (watched[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) loop_read(1);
    if (socket() >= 0 && want_write()) loop_write(1);
    loop_misc();
}

template <typename Done>
bool Mosquitto::waitUntil(uint64_t timeoutMs, Done done) {
    if (m_loop == Loop::OWN_THREAD) {
        std::unique_lock<std::mutex> guard(m_deliveryMutex);
        return m_deliveryChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs), done);
    }
    const uint64_t deadline = monotonicMs() + timeoutMs;
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(m_deliveryMutex);
            if (done()) return true;
        }
        const uint64_t now = monotonicMs();
        if (now >= deadline) return false;
        // Bounded so that a connection made meanwhile is looked at.
        serve(static_cast<uint32_t>(std::min<uint64_t>(deadline - now, 100)));
    }
}

bool Mosquitto::publish(const std::string& topic, const void* payload, int length) {
    // Counted before the library has it: the acknowledgement may arrive on
    // the network thread before the call returns.
    {
        std::lock_guard<std::mutex> guard(m_deliveryMutex);
        ++m_unacknowledged;
    }
    bool taken = false;
    try {
        taken = mosqpp::mosquittopp::publish(nullptr, topic.c_str(), length, payload, PUBLISH_QOS, false) ==
                MOSQ_ERR_SUCCESS;
    } catch (const Exception& exception) {
        logThreadException("Mosquitto publish exception : ", exception);
    }
    if (!taken) {
        std::lock_guard<std::mutex> guard(m_deliveryMutex);
        --m_unacknowledged;
        m_deliveryChanged.notify_all();
    }
    return taken;
}

std::size_t Mosquitto::unacknowledgedCount() const {
    std::lock_guard<std::mutex> guard(m_deliveryMutex);
    return m_unacknowledged;
}

bool Mosquitto::waitForConnection(uint64_t timeoutMs) {
    return waitUntil(timeoutMs, [this] { return m_connected.load(); });
}

bool Mosquitto::waitForAcknowledgements(uint64_t timeoutMs) {
    return waitUntil(timeoutMs, [this] { return m_unacknowledged == 0; });
}

void Mosquitto::on_connect(int rc) {
    if (rc != 0) {
        NRV_LOG_ERROR("MQTT - Impossible to connect with server(%d)", rc);
        return;
    }
    NRV_LOG_TRACE("MQTT - connected with server %s", m_clientId.c_str());
    {
        std::lock_guard<std::mutex> guard(m_deliveryMutex);
        m_connected.store(true);
        m_deliveryChanged.notify_all();
    }
    // Events go out as soon as they are published: Nagle's algorithm would
    // hold each small packet until the broker's acknowledgement of the last.
    const int noDelay = 1;
    if (setsockopt(socket(), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay) != 0)
        NRV_LOG_WARNING("MQTT - could not turn off packet coalescing: %s", std::strerror(errno));
    if (NRV::Text::startsWith(m_clientId, "KELP_SERVER")) {
        subscribe(nullptr, RELAY_KEEPALIVE_TOPIC, SUBSCRIBE_QOS);
    } else {
        for (const std::string& filter : networkServerTopicFilters()) subscribe(nullptr, filter.c_str(), SUBSCRIBE_QOS);
    }
}

void Mosquitto::on_disconnect(int rc) {
    NRV_LOG_TRACE("MQTT - disconnected (%d)", rc);
    m_connected.store(false);
}

// Every publish is QoS 1: called once the broker has acknowledged it.
void Mosquitto::on_publish(int) {
    std::lock_guard<std::mutex> guard(m_deliveryMutex);
    if (m_unacknowledged > 0) --m_unacknowledged;
    m_deliveryChanged.notify_all();
}

void Mosquitto::on_message(const struct mosquitto_message* message) {
    try {
        const std::string topic = message->topic != nullptr ? message->topic : "";
        if (isOwnKeepAlive(topic)) {
            markKeepAliveReceived(monotonicMs());
            return;
        }
        // The payload's own length: it may hold zero bytes and has no end mark.
        const std::string payload =
            message->payload != nullptr && message->payloadlen > 0
                ? std::string(static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen))
                : std::string();
        handleDownstreamMessage(topic, payload);
    } catch (const Exception& exception) {
        logThreadException("Mosquitto Msg exception : ", exception);
    }
}

void Mosquitto::on_subscribe(int mid, int qosCount, const int* grantedQos) {
    NRV_LOG_TRACE("MQTT - subscribed id: %d qos_count: %d granted_qos: %d", mid, qosCount,
                  qosCount > 0 && grantedQos != nullptr ? grantedQos[0] : -1);
}

void Mosquitto::on_error() { NRV_LOG_ERROR("MQTT - error occured"); }

MqttProcessKind& mqttProcessKind() {
    static MqttProcessKind kind;
    return kind;
}

void markKeepAliveReceived(uint64_t nowMs) {
    NRV::LockGuard guard(keepAliveTimes().lock);
    keepAliveTimes().receivedAt = nowMs;
}

uint64_t keepAliveReceivedAt() {
    NRV::LockGuard guard(keepAliveTimes().lock);
    return keepAliveTimes().receivedAt;
}

void markKeepAliveSent(uint64_t nowMs) {
    NRV::LockGuard guard(keepAliveTimes().lock);
    keepAliveTimes().sentAt = nowMs;
}

uint64_t keepAliveSentAt() {
    NRV::LockGuard guard(keepAliveTimes().lock);
    return keepAliveTimes().sentAt;
}

MqttBroker configuredMqttBroker() {
    const Json::Value& mqtt = ConfigJson::member(networkServerConfig(), "mqtt");
    if (ConfigJson::has(mqtt, "host") && ConfigJson::has(mqtt, "port")) {
        uint64_t port = 0;
        if (ConfigJson::convertsToUnsigned(mqtt["port"], port) && port <= 0xFFFF) {
            return MqttBroker{ConfigJson::text(mqtt["host"]), static_cast<int>(port)};
        }
        NRV_LOG_WARNING("MQTT port is not usable, using %s:%d", DEFAULT_BROKER_HOST, DEFAULT_BROKER_PORT);
    }
    return MqttBroker{DEFAULT_BROKER_HOST, DEFAULT_BROKER_PORT};
}

Mosquitto* createConfiguredMqttClient() {
    const MqttBroker broker = configuredMqttBroker();
    return new (std::nothrow)
        Mosquitto(configText("network", "eui"), broker.host, broker.port, Mosquitto::Loop::CALLER);
}

Mosquitto* currentMqttClient() {
    std::lock_guard<std::mutex> guard(clientMutex);
    return client.get();
}

void replaceMqttClient(Mosquitto* replacement) {
    std::unique_ptr<Mosquitto> previous;
    {
        std::lock_guard<std::mutex> guard(clientMutex);
        previous = std::move(client);
        client.reset(replacement);
    }
    // Deleted outside the lock: it waits for the library's network thread.
    previous.reset();
}

bool isMqttLinkLost(bool clientConnected, uint64_t nowMs, uint64_t keepAliveReceivedMs) {
    // The network thread may stamp a keep-alive after `nowMs` was read.
    const uint64_t silence = nowMs > keepAliveReceivedMs ? nowMs - keepAliveReceivedMs : 0;
    return !clientConnected || silence > KEEPALIVE_LOSS_MS;
}
