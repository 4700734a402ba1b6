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
struct mosquitto* newLibraryClient(const std::string& clientId, Mosquitto* owner) {
    mosquitto_lib_init();
    return mosquitto_new(clientId.c_str(), true, owner);
}

Mosquitto& owner(void* object) { return *static_cast<Mosquitto*>(object); }

// No log callback is set: without one the library formats no log lines.
void setCallbacks(struct mosquitto* mosq) {
    mosquitto_connect_callback_set(mosq, [](struct mosquitto*, void* object, int rc) { owner(object).on_connect(rc); });
    mosquitto_disconnect_callback_set(mosq,
                                      [](struct mosquitto*, void* object, int rc) { owner(object).on_disconnect(rc); });
    mosquitto_publish_callback_set(mosq, [](struct mosquitto*, void* object, int mid) { owner(object).on_publish(mid); });
    mosquitto_message_callback_set(mosq, [](struct mosquitto*, void* object, const struct mosquitto_message* message) {
        owner(object).on_message(message);
    });
    mosquitto_subscribe_callback_set(mosq, [](struct mosquitto*, void* object, int mid, int qosCount,
                                              const int* grantedQos) {
        owner(object).on_subscribe(mid, qosCount, grantedQos);
    });
}

}  // namespace

Mosquitto::Mosquitto(const std::string& clientId, const std::string& host, int port, Loop loop)
    : m_mosq(newLibraryClient(clientId, this)), m_loop(loop), m_host(host), m_clientId(clientId), m_port(port) {
    if (m_mosq == nullptr) {
        NRV_LOG_ERROR("MQTT - client %s could not be made: %s", m_clientId.c_str(), std::strerror(errno));
        return;
    }
    setCallbacks(m_mosq);
    const Json::Value& mqtt = ConfigJson::member(networkServerConfig(), "mqtt");
    if (ConfigJson::has(mqtt, "username") && ConfigJson::has(mqtt, "password")) {
        mosquitto_username_pw_set(m_mosq, ConfigJson::text(mqtt["username"]).c_str(),
                                  ConfigJson::text(mqtt["password"]).c_str());
    }
    if (m_loop == Loop::CALLER) {
        // A caller that writes a batch at a time would otherwise be held
        // back to the library's default of 20 unacknowledged messages; our
        // own count of them is what the stop waits on.
        mosquitto_max_inflight_messages_set(m_mosq, 0);
        // Otherwise the library writes each packet to the socket the moment
        // it is queued; this way serve() writes a whole batch at once.
        mosquitto_threaded_set(m_mosq, true);
        mosquitto_connect_async(m_mosq, m_host.c_str(), m_port, m_keepAlive);
        return;
    }
    mosquitto_connect_async(m_mosq, m_host.c_str(), m_port, m_keepAlive);
    mosquitto_loop_start(m_mosq);
}

Mosquitto::~Mosquitto() {
    if (m_mosq != nullptr) {
        mosquitto_disconnect(m_mosq);
        // Only queued while the caller serves the client.
        if (m_loop == Loop::CALLER && mosquitto_socket(m_mosq) >= 0) writePending();
        if (m_loop == Loop::OWN_THREAD) mosquitto_loop_stop(m_mosq, false);
        mosquitto_destroy(m_mosq);
    }
    mosquitto_lib_cleanup();
}

void Mosquitto::serve(uint32_t timeoutMs, int wakeFd) {
    pollfd watched[2];
    nfds_t count = 0;
    const int link = m_mosq != nullptr ? mosquitto_socket(m_mosq) : -1;
    if (link >= 0)
        watched[count++] = pollfd{link, static_cast<short>(POLLIN | (mosquitto_want_write(m_mosq) ? POLLOUT : 0)), 0};
    if (wakeFd >= 0) watched[count++] = pollfd{wakeFd, POLLIN, 0};
    if (::poll(watched, count, static_cast<int>(timeoutMs)) < 0 && errno != EINTR) {
        NRV_LOG_WARNING("MQTT - wait failed: %s", std::strerror(errno));
        return;
    }
    if (m_mosq == nullptr) return;
    if (link >= 0 && (watched[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) mosquitto_loop_read(m_mosq, 1);
    // Before the write, so that a keep-alive ping it queues goes out with it.
    mosquitto_loop_misc(m_mosq);
    if (mosquitto_socket(m_mosq) >= 0 && mosquitto_want_write(m_mosq)) writePending();
}

void Mosquitto::writePending() {
    // The library writes each packet on its own; corked, the batch leaves in
    // as few segments as fit instead of one per packet (and the broker reads
    // it in as few wake-ups). Uncorking sends what is left at once.
    const int link = mosquitto_socket(m_mosq);
    const int cork = 1;
    const bool corked = setsockopt(link, IPPROTO_TCP, TCP_CORK, &cork, sizeof cork) == 0;
    mosquitto_loop_write(m_mosq, 1);
    const int uncork = 0;
    if (corked && mosquitto_socket(m_mosq) == link) setsockopt(link, IPPROTO_TCP, TCP_CORK, &uncork, sizeof uncork);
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
        taken = m_mosq != nullptr &&
                mosquitto_publish(m_mosq, nullptr, topic.c_str(), length, payload, PUBLISH_QOS, false) ==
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
    if (setsockopt(mosquitto_socket(m_mosq), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay) != 0)
        NRV_LOG_WARNING("MQTT - could not turn off packet coalescing: %s", std::strerror(errno));
    if (NRV::Text::startsWith(m_clientId, "KELP_SERVER")) {
        mosquitto_subscribe(m_mosq, nullptr, RELAY_KEEPALIVE_TOPIC, SUBSCRIBE_QOS);
    } else {
        for (const std::string& filter : networkServerTopicFilters())
            mosquitto_subscribe(m_mosq, nullptr, filter.c_str(), SUBSCRIBE_QOS);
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
