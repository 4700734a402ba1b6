/*
 * Keeps one process-wide MQTT client: initialize connects, subscribes to the given topics and
 * starts the library's network thread; publish serializes a JSON value and sends it at QoS 1;
 * shutdown disconnects and stops that thread. Each incoming message reaches deliver, which checks
 * its size and nesting, parses the JSON, splits the topic on '/' and hands both to each registered
 * Handler in registration order. Handlers register on construction and unregister on destruction
 * under the lock deliver holds. The client pointer has its own mutex, so a handler that publishes
 * does not wait on the handler lock.
 */
#include "LoraApp/MessageQueue.h"

#include <mosquittopp.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "LoraApp/Entropy.h"
#include "nrv/JsonNesting.h"
#include "nrv/Lock.h"
#include "nrv/Logger.h"
#include "nrv/Text.h"

namespace NRV {
namespace MessageQueue {

namespace {

const int KEEP_ALIVE_SECONDS = 120;
const int QOS = 1;

// Created with clean session set, so the broker forgets subscriptions across connections; the
// topic list is kept for resubscribing.
class MqttWrapper : public mosqpp::mosquittopp {
public:
    MqttWrapper(const std::string& id, const std::vector<std::string>& topics)
        : mosqpp::mosquittopp(id.c_str(), true), m_topics(topics) {}
    // Pairs with the lib_init in initialize.
    ~MqttWrapper() override {
        disconnect();
        mosqpp::lib_cleanup();
    }

    void on_message(const struct mosquitto_message* message) override {
        if (message == nullptr || message->topic == nullptr) return;
        // A negative payload length is passed on as 0; the payload pointer may be null and deliver
        // handles that.
        deliver(message->topic, static_cast<const char*>(message->payload),
                message->payloadlen > 0 ? static_cast<std::size_t>(message->payloadlen) : 0);
    }

    // The session is clean: after the library reconnects (a broker restart)
    // the subscriptions must be made again or the tool would hear nothing.
    void on_connect(int result) override {
        if (result != 0) return;
        // The first successful connect is skipped because initialize subscribes itself right after
        // connect; only later connects subscribe here.
        if (!m_connectedBefore) {
            m_connectedBefore = true;
            return;
        }
        for (const std::string& topic : m_topics) subscribe(nullptr, topic.c_str(), QOS);
    }

private:
    const std::vector<std::string> m_topics;
    bool m_connectedBefore = false;
};

// Guards the handler list; held while a message is delivered.
NRV::Lock& queueLock() {
    static NRV::Lock lock;
    return lock;
}

std::vector<Handler*>& handlers() {
    static std::vector<Handler*> list;
    return list;
}

// The client is guarded by a lock of its own, so that a publish never waits
// for a delivery and stopping the network thread never waits for a handler.
std::mutex& clientLock() {
    static std::mutex lock;
    return lock;
}

// Null while not started; a shared pointer so a caller holding a copy keeps the client alive while
// shutdown swaps it out.
std::shared_ptr<MqttWrapper>& client() {
    static std::shared_ptr<MqttWrapper> instance;
    return instance;
}

std::shared_ptr<MqttWrapper> currentClient() {
    std::lock_guard<std::mutex> guard(clientLock());
    return client();
}

std::string randomClientSuffix() {
    uint8_t random[12];
    NRV::LoRa::readEntropy(random, sizeof random);
    static const char digits[] = "0123456789abcdef";
    std::string suffix;
    // Twelve random bytes, each cut to its low nibble, give twelve hex digits appended to the
    // client id prefix.
    for (uint8_t byte : random) suffix += digits[byte & 0x0F];
    return suffix;
}

// Keeps empty elements: "a//b" gives a, "", b; "/x" gives "", x; an empty topic gives one empty
// element.
std::vector<std::string> splitTopic(const std::string& topic) {
    std::vector<std::string> elements;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = topic.find('/', start);
        elements.push_back(topic.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) return elements;
        start = slash + 1;
    }
}

}  // namespace

bool initialize(const std::string& clientIdPrefix, const std::string& host, uint16_t port,
                const std::string& userName, const std::string& password,
                const std::vector<std::string>& topics) {
    // One start-up at a time. The client lock is taken only to set the
    // pointer, never around calls into the MQTT library: its network thread
    // holds the library's own locks when it delivers, and deliveries publish.
    static std::mutex startUp;
    std::lock_guard<std::mutex> starting(startUp);
    // An existing client means already started: returns true without connecting again.
    if (currentClient()) return true;
    try {
        const std::string id = clientIdPrefix + randomClientSuffix();
        auto created = std::make_shared<MqttWrapper>(id, topics);
        mosqpp::lib_init();
        NRV_LOG_INFO("Connecting to message broker at %s:%u", host.c_str(), static_cast<unsigned>(port));
        if (!userName.empty()) created->username_pw_set(userName.c_str(), password.c_str());
        const int connected = created->connect(host.c_str(), port, KEEP_ALIVE_SECONDS);
        // Only invalid parameters and system errors abort; any other connect result still stores
        // the client and starts the loop.
        if (connected == MOSQ_ERR_INVAL) throw std::invalid_argument("MQTT connection parameters were invalid");
        if (connected == MOSQ_ERR_ERRNO) throw std::runtime_error(std::strerror(errno));
        {
            std::lock_guard<std::mutex> guard(clientLock());
            // Set before subscribing and loop_start, so publishes made once messages flow find the
            // client.
            client() = created;
        }
        // Stops at the first failed subscription, but the client stays set and the loop still
        // starts, so false here means connected without every subscription.
        bool subscribed = true;
        for (const std::string& topic : topics) {
            if (created->subscribe(nullptr, topic.c_str(), QOS) != MOSQ_ERR_SUCCESS) {
                subscribed = false;
                break;
            }
        }
        created->loop_start();
        return subscribed;
    } catch (const std::exception& error) {
        NRV_LOG_ERROR("Exception while initializing message queue: %s", error.what());
        std::lock_guard<std::mutex> guard(clientLock());
        // Clearing the pointer lets a later initialize try again, since the early return above
        // checks it.
        client().reset();
        return false;
    }
}

bool publish(const std::string& topic, const rapidjson::Value& document) {
    const std::shared_ptr<MqttWrapper> mqtt = currentClient();
    if (!mqtt) return false;
    rapidjson::StringBuffer text;
    rapidjson::Writer<rapidjson::StringBuffer> writer(text);
    document.Accept(writer);
    // False when no client is set; true means the library's publish call returned success.
    return mqtt->publish(nullptr, topic.c_str(), static_cast<int>(text.GetSize()), text.GetString(), QOS,
                         false) == MOSQ_ERR_SUCCESS;
}

bool shutdown() {
    std::shared_ptr<MqttWrapper> stopping;
    {
        std::lock_guard<std::mutex> guard(clientLock());
        // Only the swap happens under the client lock; disconnect and the thread join run outside
        // it, so a concurrent publish just sees no client.
        stopping.swap(client());
    }
    if (stopping) {
        stopping->disconnect();
        stopping->loop_stop(false);
    }
    // True unless another initialize set a new client meanwhile.
    return !currentClient();
}

void deliver(const std::string& topic, const char* payload, std::size_t length) {
    // Oversized payloads are dropped before any nesting check or parsing.
    if (length > JSON_MESSAGE_MAX_BYTES) {
        NRV_LOG_ERROR("Message on %s dropped: %zu bytes, more than the %zu read", NRV::Text::forLog(topic).c_str(),
                      length, JSON_MESSAGE_MAX_BYTES);
        return;
    }
    const std::vector<std::string> elements = splitTopic(topic);
    // Deep nesting is rejected before rapidjson sees the text; the logged offset is always 0 here.
    if (payload != nullptr && !NRV::jsonNestingWithinLimit(payload, payload + length)) {
        NRV_LOG_ERROR("JSON parse error (offset %d): %s", 0, NRV::jsonNestingError().c_str());
        return;
    }
    rapidjson::Document document;
    // A null payload parses as empty text, which rapidjson reports as a parse error and the
    // message is dropped.
    document.Parse(payload == nullptr ? "" : payload, payload == nullptr ? 0 : length);
    if (document.HasParseError()) {
        NRV_LOG_ERROR("JSON parse error (offset %d): %s", static_cast<int>(document.GetErrorOffset()),
                      rapidjson::GetParseError_En(document.GetParseError()));
        return;
    }
    NRV::LockGuard guard(queueLock());
    std::vector<Handler*>& list = handlers();
    // An exception from one handler stops delivery of this message to every later handler; it is
    // logged, not rethrown.
    try {
        // By index: a handler may register another while it runs.
        for (std::size_t i = 0; i < list.size(); ++i) list[i]->handle(elements, document);
    } catch (const std::exception& error) {
        NRV_LOG_ERROR("Message on %s not handled: %s", NRV::Text::forLog(topic).c_str(),
                      NRV::Text::forLog(error.what()).c_str());
    } catch (...) {
        NRV_LOG_ERROR("Message on %s not handled", NRV::Text::forLog(topic).c_str());
    }
}

Handler::Handler() {
    NRV::LockGuard guard(queueLock());
    // Registers on construction, so a handler gets messages as soon as it exists; taking the lock
    // waits out any delivery in progress.
    handlers().push_back(this);
}

Handler::~Handler() { unregister(); }

void Handler::unregister() {
    NRV::LockGuard guard(queueLock());
    std::vector<Handler*>& list = handlers();
    // Removes every entry for this handler; a second call finds nothing to erase.
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}

}  // namespace MessageQueue
}  // namespace NRV
