#pragma once
// The network server's MQTT client (libmosquitto) and the state the MQTT
// thread keeps about the broker link.
//
// On connecting, the client subscribes to the device topics, the cloud-relay
// topic and its own keep-alive topic; every incoming message but the
// keep-alive goes to the downlink handler of the MAC layer. Only the MQTT
// thread (and start-up and shut-down, while it does not run) creates,
// replaces and deletes the current client.
//
// The library is used through its C interface: its C++ binding always
// installs a log callback, and with one installed the library formats a log
// line for every packet it sends or receives, which nothing here reads.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

struct mosquitto;
struct mosquitto_message;

class Mosquitto {
public:
    static const int KEEP_ALIVE_SECONDS = 5;

    // Who runs the library's network loop: its own thread, or the thread
    // that publishes, through serve(). The latter hands no event to another
    // thread: the caller's next serve() writes what it published.
    enum class Loop { OWN_THREAD, CALLER };

    // Connects in the background; results arrive through on_connect. User
    // name and password are set when `mqtt` has both.
    Mosquitto(const std::string& clientId, const std::string& host, int port, Loop loop = Loop::OWN_THREAD);
    // Disconnects and, with its own thread, waits for it.
    ~Mosquitto();
    Mosquitto(const Mosquitto&) = delete;
    Mosquitto& operator=(const Mosquitto&) = delete;

    // QoS 1, not retained; true when the library took the message.
    bool publish(const std::string& topic, const void* payload, int length);

    bool isConnected() const { return m_connected.load(); }
    const std::string& clientId() const { return m_clientId; }

    // Messages the library took that the broker has not acknowledged
    // (PUBACK) yet; deleting the client loses them.
    std::size_t unacknowledgedCount() const;
    // Each false when the wait ran out first. A client served by its
    // caller is served meanwhile.
    bool waitForConnection(uint64_t timeoutMs);
    bool waitForAcknowledgements(uint64_t timeoutMs);

    // Loop::CALLER only, from one thread at a time: reads what the broker
    // sent (acknowledgements, messages: their callbacks run here), writes
    // what is pending and keeps the link alive. Publishing only queues the
    // packets of such a client: they leave here, together. Waits up to `timeoutMs` for
    // the broker, or until `wakeFd` (when not negative) turns readable.
    void serve(uint32_t timeoutMs, int wakeFd = -1);
    bool servedByCaller() const { return m_loop == Loop::CALLER; }

    // The library's callbacks, on the thread that runs its network loop.
    void on_connect(int rc);
    void on_disconnect(int rc);
    void on_publish(int mid);
    void on_message(const struct mosquitto_message* message);
    void on_subscribe(int mid, int qosCount, const int* grantedQos);

private:
    template <typename Done>
    bool waitUntil(uint64_t timeoutMs, Done done);
    // Loop::CALLER: writes every packet the library has queued.
    void writePending();

    // Null when the library could not make one: every call then fails.
    struct mosquitto* m_mosq = nullptr;
    Loop m_loop;
    std::string m_host;
    std::string m_clientId;
    int m_port;
    int m_keepAlive = KEEP_ALIVE_SECONDS;
    std::atomic<bool> m_connected{false};
    // Guards the count; the condition tells of connections and
    // acknowledgements.
    mutable std::mutex m_deliveryMutex;
    std::condition_variable m_deliveryChanged;
    std::size_t m_unacknowledged = 0;
};

// Which program runs this code: the keep-alive topic the client watches
// depends on it. Each main sets it first thing.
struct MqttProcessKind {
    std::atomic<bool> networkServer{false};
    std::atomic<bool> relay{false};
};
MqttProcessKind& mqttProcessKind();

// The keep-alive the MQTT thread sends to itself through the broker.
constexpr const char* NETWORK_KEEPALIVE_TOPIC = "lora/net_keepalive";
constexpr const char* RELAY_KEEPALIVE_TOPIC = "lora/kelp_keepalive";
void markKeepAliveReceived(uint64_t nowMs);
uint64_t keepAliveReceivedAt();
void markKeepAliveSent(uint64_t nowMs);
uint64_t keepAliveSentAt();

// The broker of `mqtt`: host and port when both are present, else
// 127.0.0.1 and 1883.
struct MqttBroker {
    std::string host;
    int port;
};
MqttBroker configuredMqttBroker();
// A new client for the configured broker, with `network`.`eui` as its id,
// served by its caller (the MQTT thread, or the shut-down once that thread
// has ended); null when it cannot be made.
Mosquitto* createConfiguredMqttClient();

// The current client; null while MQTT is off or a rebuild is under way.
Mosquitto* currentMqttClient();
// Replaces the current client, deleting the previous one.
void replaceMqttClient(Mosquitto* client);

// The MQTT thread rebuilds the client when there is no connected one, or
// when its keep-alive has not come back for more than KEEPALIVE_LOSS_MS.
constexpr uint64_t KEEPALIVE_LOSS_MS = 30000;
bool isMqttLinkLost(bool clientConnected, uint64_t nowMs, uint64_t keepAliveReceivedMs);
