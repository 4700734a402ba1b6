// The kelp socket and the cloud request queue.
#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "Cloud/CloudClient.h"
#include "Process/ProcessIdentity.h"
#include "Util/NetworkServerConfig.h"
#include "Util/UdpSocket.h"
#include "nrv/Logger.h"

namespace {

// A function-local static, so the socket is built on first use and the same one is shared by bind,
// send and close.
UdpSocket& kelpSocket() {
    static UdpSocket socket;
    return socket;
}

// A FIFO of serialized requests. `mutex` guards `texts`, and `queued` is notified after each push.
struct RequestQueue {
    std::mutex mutex;
    std::condition_variable queued;
    std::deque<std::string> texts;
};

RequestQueue& requestQueue() {
    static RequestQueue queue;
    return queue;
}

}  // namespace

namespace KelpSender {

// Read again on every send. A missing, non-integral or out-of-range kelpPort falls back to
// DEFAULT_PORT, so 0 or 70000 both give the default.
uint16_t configuredPort() {
    const Json::Value& config = networkServerConfig();
    if (!config.isObject() || !config.isMember("udp")) return DEFAULT_PORT;
    const Json::Value& udp = config["udp"];
    if (!udp.isObject() || !udp.isMember("kelpPort")) return DEFAULT_PORT;
    const Json::Value& port = udp["kelpPort"];
    if (!port.isIntegral() || port.asLargestInt() <= 0 || port.asLargestInt() > 65535) return DEFAULT_PORT;
    return static_cast<uint16_t>(port.asLargestInt());
}

bool bindSocket() {
    UdpSocket& socket = kelpSocket();
    // Bound on loopback only; requests go to the relay on the same host.
    if (socket.bind(0, false, UdpSocket::LOOPBACK)) return true;
    NRV_LOG_ERROR("Failed to open Kelp socket");
    return false;
}

void closeSocket() { kelpSocket().close(); }

bool sendNow(const std::string& text) {
    // The size is checked before anything else. A request that is too big is refused and logged,
    // and it is never split.
    if (text.size() > MAX_REQUEST_BYTES) {
        NRV_LOG_WARNING("KELP request of %zu bytes not sent: the relay takes at most %zu", text.size(),
                        MAX_REQUEST_BYTES);
        return false;
    }
    sockaddr_in relay{};
    relay.sin_family = AF_INET;
    relay.sin_port = htons(configuredPort());
    relay.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    UdpSocket& socket = kelpSocket();
    // Fails while the socket is unbound, for example between closeSocket and the next bindSocket.
    // A failed request is only logged at debug level and is neither retried nor requeued.
    if (!socket.isBound() || !socket.sendTo(relay, text.data(), text.size())) {
        NRV_LOG_DEBUG("KELP request failed");
        return false;
    }
    return true;
}

// Never blocks. It moves the oldest text out and returns false when the queue is empty.
bool takeQueued(std::string& text) {
    RequestQueue& queue = requestQueue();
    std::lock_guard<std::mutex> guard(queue.mutex);
    if (queue.texts.empty()) return false;
    text = std::move(queue.texts.front());
    queue.texts.pop_front();
    return true;
}

bool waitForQueued(uint64_t milliseconds) {
    RequestQueue& queue = requestQueue();
    std::unique_lock<std::mutex> guard(queue.mutex);
    // The predicate protects against spurious wakeups. It returns true as soon as the queue is
    // non-empty and false on timeout, and it never pops anything.
    return queue.queued.wait_for(guard, std::chrono::milliseconds(milliseconds),
                                 [&queue] { return !queue.texts.empty(); });
}

void clearQueue() {
    RequestQueue& queue = requestQueue();
    std::lock_guard<std::mutex> guard(queue.mutex);
    queue.texts.clear();
}

}  // namespace KelpSender

// Taken by value, so adding the serial does not change the caller's object. A non-object or a
// request without "path" is refused. Assigning request.brisal_serial creates the "request" object
// if it is missing.
bool queueKelpRequest(Json::Value request) {
    if (!request.isObject() || !request.isMember("path")) return false;
    request["request"]["brisal_serial"] = processIdentity().gatewaySerial;
    // Serialized before locking, so the lock is held only for the push. The size limit is enforced
    // later, by sendNow.
    std::string text = Json::writeString(Json::StreamWriterBuilder(), request);
    RequestQueue& queue = requestQueue();
    {
        std::lock_guard<std::mutex> guard(queue.mutex);
        queue.texts.push_back(std::move(text));
    }
    // Notified after the lock is released, so the woken waiter does not block on it at once.
    queue.queued.notify_one();
    return true;
}
