#pragma once
// The sensor vendor's console relay: every uplink is forwarded to the
// vendor's console over HTTPS, and a downlink the console answers with is
// queued for the device.
//
// Uplink threads only append to a bounded queue under its own lock; the
// relay thread takes one message per step and makes the HTTP request, so an
// uplink never waits for the console. What a step does depends on the state:
// Init reads the configuration, Disabled ignores everything, Connected sends,
// Disconnected waits out the back-off after repeated failures.
#include <json/json.h>
#include <rapidjson/fwd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>

class GatewayView;
class PellmarConsole;

class PellmarConsoleState {
public:
    explicit PellmarConsoleState(PellmarConsole& relay) : m_relay(relay) {}
    virtual ~PellmarConsoleState() = default;
    PellmarConsoleState(const PellmarConsoleState&) = delete;
    PellmarConsoleState& operator=(const PellmarConsoleState&) = delete;

    virtual const char* name() const = 0;
    virtual void start() {}
    virtual void step() {}
    // Whether uplinks are queued in this state.
    virtual bool acceptsUplinks() const { return false; }

protected:
    PellmarConsole& m_relay;
};

class PellmarConsole {
public:
    static constexpr std::size_t QUEUE_LIMIT = 64;
    static constexpr uint32_t FAILURE_LIMIT = 10;
    static constexpr uint64_t FIRST_BACKOFF_MS = 5000;
    static constexpr uint64_t BACKOFF_LIMIT_MS = 320000;
    static constexpr int ATTEMPTS = 3;
    static constexpr const char* PATH = "/uplink/v1/console_uplink_handler";
    static constexpr const char* DEFAULT_URL = "https://console.pellmar.com/uplink/v1/console_uplink_handler";

    // One POST of `body` to `url`: true on HTTP 200 or 201, with the answer
    // parsed into `answer` (null when it is no JSON). `status` is the HTTP
    // status, 0 when none was received.
    using HttpPost =
        std::function<bool(const std::string& url, const Json::Value& body, Json::Value& answer, long& status)>;
    // Hands a downlink request to the device's queue; false when refused.
    using DownlinkQueue = std::function<bool(Json::Value& request)>;

    // Starts in the Init state. Without `post` the process's shared HTTP
    // handle is used; without `queueDownlink`, the downlink queue.
    PellmarConsole(HttpPost post = HttpPost(), DownlinkQueue queueDownlink = DownlinkQueue());
    ~PellmarConsole();
    PellmarConsole(const PellmarConsole&) = delete;
    PellmarConsole& operator=(const PellmarConsole&) = delete;

    // Reads pellmarConsole.enabled, .token and .url: Connected when
    // enabled, Disabled otherwise.
    void start();
    // From the uplink threads: queues the console message of the uplink
    // event; nothing while the relay does not take uplinks.
    void postUplink(const rapidjson::Value& event, uint64_t gatewayEui);
    // One step of the current state (the relay thread).
    void step();
    // Waits up to `milliseconds` until a message is queued; true when one
    // is. A message queued before the call is seen as well.
    bool waitForMessage(uint64_t milliseconds);

    // --- Used by the states ---------------------------------------------
    void setState(std::unique_ptr<PellmarConsoleState> state);
    bool enqueueUplink(Json::Value message);
    bool takeOldest(Json::Value& message);
    // Sends one message, up to three attempts; true when the console took it.
    bool send(const Json::Value& message);
    // Counts a failed message; at the limit the next try waits for the
    // back-off, which then doubles.
    void countFailure();
    void resetFailures();

    void configure(const std::string& token, const std::string& url);
    bool isBackingOff() const;  // failure limit reached, retry time ahead
    bool retryTimeReached() const;

    // --- Observed by tests and the log -----------------------------------
    std::string stateName() const;
    std::size_t queuedCount() const;
    uint32_t failureCount() const { return m_failures; }
    uint64_t backoffMs() const { return m_backoff; }
    uint64_t retryTime() const { return m_retryTime; }

private:
    void queueAnswer(const Json::Value& message, const Json::Value& answer);
    bool postWithSharedHttp(const std::string& url, const Json::Value& body, Json::Value& answer, long& status);

    std::unique_ptr<PellmarConsoleState> m_state;
    std::unique_ptr<PellmarConsoleState> m_retired;
    std::atomic<bool> m_accepting{false};

    mutable std::mutex m_queueMutex;
    std::condition_variable m_queued;
    std::deque<Json::Value> m_messages;

    // Read and written by the relay thread only (its steps).
    std::string m_token;
    std::string m_url = DEFAULT_URL;
    uint32_t m_failures = 0;
    uint64_t m_retryTime = 0;
    uint64_t m_backoff = FIRST_BACKOFF_MS;
    std::minstd_rand m_random;

    HttpPost m_post;
    DownlinkQueue m_queueDownlink;
};

// The console message of an uplink event (see ConsoleUplink.cpp); the
// gateway's position comes from `gateways` when it knows one.
Json::Value buildConsoleUplink(const rapidjson::Value& event, uint64_t gatewayEui, GatewayView* gateways);

// The text of a message or answer for the log, with the device payloads
// ("data", "payload") left out.
std::string loggableText(const Json::Value& value);

// The process's relay: created by start-up, null before.
PellmarConsole* currentPellmarConsole();
void setCurrentPellmarConsole(PellmarConsole* relay);

// The relay thread: one message per wake-up, then a pause of 200 ms (none
// on the boards that have both gateway3Base and accessPoint3).
void* PellmarConsoleThread(void*);
