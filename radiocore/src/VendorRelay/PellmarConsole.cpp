/*
 * Relays queued uplink messages to a remote console over HTTP and turns the console's answers into
 * downlink requests, driven by a small state machine. PellmarConsole holds the current state, and
 * its start and step forward to it. A state may install its successor through setState, and the
 * replaced state stays in m_retired until the forwarding call returns. Init reads the
 * pellmarConsole configuration and moves to Disabled or Connected. Connected sends the oldest
 * queued message on each step and counts a failure when every attempt fails; once failures reach
 * the limit it hands over to Disconnected, which waits for a randomized, doubling retry time.
 * Producer threads reach the queue under m_queueMutex, with m_queued signalled on each push, and
 * read the accepting flag as an atomic.
 */
#include "VendorRelay/PellmarConsole.h"

#include <chrono>
#include <typeinfo>

#include "Device/DownlinkRequest.h"
#include "Lora/MacLinks.h"
#include "Util/Base64.h"
#include "Util/Clock.h"
#include "Util/NetworkServerConfig.h"
#include "nrv/Logger.h"

namespace {

const std::size_t MAX_DOWNLINK_BYTES = 255;
// Statuses above this end a message's attempts in send. So 401 and 503 stop at once, while 400, a
// redirect and the 0 of a transport failure are tried again.
const long FINAL_STATUS_ABOVE = 400;
// Jitter added to each retry time: m_random() % 1000 adds 0 to 999 ms, so repeated retries do not
// land on the same moment.
const uint64_t RANDOM_SPREAD_MS = 1000;

class DisabledState : public PellmarConsoleState {
public:
    using PellmarConsoleState::PellmarConsoleState;
    const char* name() const override { return "PellmarConsoleDisabled"; }
};

class ConnectedState : public PellmarConsoleState {
public:
    using PellmarConsoleState::PellmarConsoleState;
    const char* name() const override { return "PellmarConsoleConnected"; }
    bool acceptsUplinks() const override { return true; }
    void step() override;
};

// Waits until the retry time after repeated failures; then one message is
// tried again: a success ends the back-off, a failure doubles it.
class DisconnectedState : public PellmarConsoleState {
public:
    using PellmarConsoleState::PellmarConsoleState;
    const char* name() const override { return "PellmarConsoleDisconnected"; }
    bool acceptsUplinks() const override { return true; }
    void step() override {
        if (m_relay.retryTimeReached()) m_relay.setState(std::make_unique<ConnectedState>(m_relay));
    }
};

class InitState : public PellmarConsoleState {
public:
    using PellmarConsoleState::PellmarConsoleState;
    const char* name() const override { return "PellmarConsoleInit"; }
    // The failure count and back-off are cleared first, so a restart never inherits an old wait.
    // Only a JSON boolean true enables the relay: a missing section, false or the string "true"
    // all lead to Disabled.
    void start() override {
        m_relay.resetFailures();
        const Json::Value& config = networkServerConfig();
        const Json::Value& section =
            config.isObject() && config["pellmarConsole"].isObject() ? config["pellmarConsole"] : Json::Value::nullSingleton();
        const Json::Value& enabled = section.isObject() ? section["enabled"] : Json::Value::nullSingleton();
        if (!(enabled.isBool() && enabled.asBool())) {
            NRV_LOG_TRACE("PELLMAR|Service disabled");
            m_relay.setState(std::make_unique<DisabledState>(m_relay));
            return;
        }
        std::string url = PellmarConsole::DEFAULT_URL;
        const Json::Value& configuredUrl = section["url"];
        if (configuredUrl.isString() && !configuredUrl.asString().empty()) {
            // The token travels in a header: only over TLS.
            if (configuredUrl.asString().compare(0, 8, "https://") == 0) url = configuredUrl.asString();
            else NRV_LOG_ERROR("PELLMAR|pellmarConsole.url is not an https URL; using %s", url.c_str());
        }
        m_relay.configure(section["token"].isString() ? section["token"].asString() : std::string(), url);
        NRV_LOG_TRACE("PELLMAR|Initialized");
        m_relay.setState(std::make_unique<ConnectedState>(m_relay));
    }
};

void ConnectedState::step() {
    // While failures are at the limit and the retry time is still ahead, nothing is taken from the
    // queue. The message waits until Disconnected hands back after the retry time.
    if (m_relay.isBackingOff()) {
        m_relay.setState(std::make_unique<DisconnectedState>(m_relay));
        return;
    }
    NRV_LOG_INFO("PELLMAR|Sending Uplink to Pellmar Console");
    Json::Value message;
    // Reached when step runs with an empty queue, for instance right after Disconnected hands
    // back; no failure is counted.
    if (!m_relay.takeOldest(message)) {
        NRV_LOG_ERROR("PELLMAR|Message Queue is empty");
        return;
    }
    // The message has already left the queue, so one whose attempts all fail is dropped; only the
    // failure count remembers it.
    if (m_relay.send(message)) return;
    const Json::Value& path = message["path"];
    NRV_LOG_ERROR("Curl call failed %s", path.isString() ? path.asString().c_str() : "");
    m_relay.countFailure();
}

PellmarConsole* currentRelay = nullptr;

}  // namespace

PellmarConsole::PellmarConsole(HttpPost post, DownlinkQueue queueDownlink)
    : m_random(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count())),
      m_post(std::move(post)),
      m_queueDownlink(std::move(queueDownlink)) {
    if (!m_post) {
        // Without a given poster, requests go out on the process's shared HTTP handle with this
        // relay's token and URL.
        m_post = [this](const std::string& url, const Json::Value& body, Json::Value& answer, long& status) {
            return postWithSharedHttp(url, body, answer, status);
        };
    }
    if (!m_queueDownlink) {
        m_queueDownlink = [](Json::Value& request) {
            int64_t identifier = 0;
            return queueDownlinkFromJson(nullptr, request, identifier);
        };
    }
    // Init does its work in start, not here, so start must run before step can send anything. The
    // previous m_state was empty, so nothing is retired yet.
    setState(std::make_unique<InitState>(*this));
    m_retired.reset();
}

PellmarConsole::~PellmarConsole() = default;

void PellmarConsole::start() {
    m_state->start();
    // Frees whatever state was replaced during the forwarded call, now that it has returned.
    m_retired.reset();
}

void PellmarConsole::step() {
    m_state->step();
    m_retired.reset();
}

void PellmarConsole::postUplink(const rapidjson::Value& event, uint64_t gatewayEui) {
    // Connected and Disconnected accept uplinks, and the tests show a disabled relay queueing
    // nothing, so an uplink refused here is lost, not kept.
    if (!m_accepting.load()) return;
    enqueueUplink(buildConsoleUplink(event, gatewayEui, macLinks().gateways));
}

void PellmarConsole::setState(std::unique_ptr<PellmarConsoleState> state) {
    NRV_LOG_TRACE("PELLMAR|State Transition to : %s", state->name());
    // Kept in an atomic flag so postUplink on producer threads can check it without a lock.
    m_accepting.store(state->acceptsUplinks());
    // A state installs its successor from its own start or step: the old
    // one lives until that call has returned.
    m_retired = std::move(m_state);
    m_state = std::move(state);
}

bool PellmarConsole::enqueueUplink(Json::Value message) {
    {
        std::lock_guard<std::mutex> guard(m_queueMutex);
        // A full queue refuses the new message rather than dropping an older one.
        if (m_messages.size() >= QUEUE_LIMIT) {
            NRV_LOG_ERROR("PELLMAR|Unable To Add Message to Queue");
            return false;
        }
        m_messages.push_back(std::move(message));
    }
    NRV_LOG_TRACE("PELLMAR|Added Message to Queue");
    m_queued.notify_one();
    return true;
}

bool PellmarConsole::waitForMessage(uint64_t milliseconds) {
    std::unique_lock<std::mutex> guard(m_queueMutex);
    // The predicate is checked before any waiting, so a message queued before the call is found
    // without a notification. False means the queue stayed empty for the whole wait.
    return m_queued.wait_for(guard, std::chrono::milliseconds(milliseconds), [this] { return !m_messages.empty(); });
}

bool PellmarConsole::takeOldest(Json::Value& message) {
    std::lock_guard<std::mutex> guard(m_queueMutex);
    if (m_messages.empty()) return false;
    message = std::move(m_messages.front());
    m_messages.pop_front();
    return true;
}

std::size_t PellmarConsole::queuedCount() const {
    std::lock_guard<std::mutex> guard(m_queueMutex);
    return m_messages.size();
}

std::string PellmarConsole::stateName() const { return m_state->name(); }

void PellmarConsole::configure(const std::string& token, const std::string& url) {
    m_token = token;
    m_url = url;
}

void PellmarConsole::resetFailures() {
    m_failures = 0;
    m_retryTime = monotonicMs();
    m_backoff = FIRST_BACKOFF_MS;
}

bool PellmarConsole::isBackingOff() const { return m_failures >= FAILURE_LIMIT && !retryTimeReached(); }

bool PellmarConsole::retryTimeReached() const { return monotonicMs() >= m_retryTime; }

void PellmarConsole::countFailure() {
    ++m_failures;
    // Below the limit a failure only counts. At and past the limit, each failure sets the retry
    // time to now plus the back-off plus jitter, then doubles the back-off until it reaches the
    // cap. With a 5000 ms back-off, the retry lands 5000 to 5999 ms ahead and the next back-off is
    // 10000.
    if (m_failures < FAILURE_LIMIT) return;
    m_retryTime = monotonicMs() + m_backoff + m_random() % RANDOM_SPREAD_MS;
    if (m_backoff < BACKOFF_LIMIT_MS) m_backoff *= 2;
}

bool PellmarConsole::send(const Json::Value& message) {
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        Json::Value answer;
        long status = 0;
        if (m_post(m_url, message, answer, status)) {
            // Any success clears the failures and the back-off, ending a back-off in progress. The
            // old retry time stays but no longer matters with failures at 0.
            m_failures = 0;
            m_backoff = FIRST_BACKOFF_MS;
            queueAnswer(message, answer);
            return true;
        }
        // The console refused this message; trying it again changes nothing.
        if (status > FINAL_STATUS_ABOVE) break;
    }
    return false;
}

void PellmarConsole::queueAnswer(const Json::Value& message, const Json::Value& answer) {
    // An answer that is not an object, or has no non-empty string payload, queues nothing; an
    // answer that was not JSON arrives here as null.
    if (!answer.isObject() || !answer["payload"].isString() || answer["payload"].asString().empty()) return;
    uint8_t bytes[MAX_DOWNLINK_BYTES];
    const uint16_t count = base64Decode(answer["payload"].asString(), bytes, sizeof bytes);
    if (count == 0) {
        NRV_LOG_ERROR("PELLMAR|Invalid downlink payload");
        return;
    }
    Json::Value request(Json::objectValue);
    // The decoded bytes are encoded again instead of passing the console's text on: in the tests,
    // "AQ" from the console goes out as "AQ==" with data_size 1.
    request["data"] = base64Encode(bytes, count, true);
    request["data_size"] = Json::Int(count);
    // Port and ack are copied as they stand; a missing one is copied as null.
    request["deveui"] = message["devEUI"];
    request["port"] = answer["port"];
    request["ack"] = answer["ack"];
    if (m_queueDownlink(request)) NRV_LOG_TRACE("PELLMAR|Downlink enqueued");
    else NRV_LOG_ERROR("PELLMAR|Downlink enqueue failed, queue is full");
}

// The relay the relay thread serves, set and cleared through setCurrentPellmarConsole.
PellmarConsole* currentPellmarConsole() { return currentRelay; }

void setCurrentPellmarConsole(PellmarConsole* relay) { currentRelay = relay; }
