#pragma once
// The process-wide MQTT client of the application-layer tools: one
// connection to the local broker, the handlers that every received message
// is handed to, and the publish operation.
//
// Messages are delivered on the MQTT library's network thread, under the
// queue lock, to every registered handler in registration order. A handler
// that takes a lock of its own while handling must take it after the queue
// lock everywhere else too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <rapidjson/document.h>

namespace NRV {
namespace MessageQueue {

// Connects to the broker (client id: prefix + 12 random hex digits, clean
// session, keep-alive 120 s), subscribes to the topics with QoS 1 and starts
// the network thread. True at once when a client exists already; false after
// an error log when the broker cannot be reached or refuses a subscription.
bool initialize(const std::string& clientIdPrefix, const std::string& host, uint16_t port,
                const std::string& userName, const std::string& password,
                const std::vector<std::string>& topics);

// Publishes the document as compact JSON, QoS 1, not retained. False when
// there is no client or the library refuses. Safe from any thread.
bool publish(const std::string& topic, const rapidjson::Value& document);

// Disconnects and stops the network thread; true when no client remains.
bool shutdown();

// Base of everything that wants the received messages. Registers itself on
// construction and unregisters on destruction (both under the queue lock, so
// a handler is never destroyed while a message is being delivered to it).
class Handler {
public:
    Handler();
    virtual ~Handler();
    Handler(const Handler&) = delete;
    Handler& operator=(const Handler&) = delete;

    // The topic split at "/" and the parsed payload.
    virtual void handle(const std::vector<std::string>& topic, const rapidjson::Document& document) = 0;

protected:
    // Stops deliveries to this handler, waiting for one in progress. A
    // class whose operations `handle` reaches calls this first in its
    // destructor, so that no message meets it half destroyed.
    void unregister();
};

// Hands one message to every handler as the network thread does: the topic
// is split, the payload parsed (a parse error, or a payload longer than
// NRV::JSON_MESSAGE_MAX_BYTES, is logged and the message dropped), and each handler
// called under the queue lock.
void deliver(const std::string& topic, const char* payload, std::size_t length);

}  // namespace MessageQueue
}  // namespace NRV
