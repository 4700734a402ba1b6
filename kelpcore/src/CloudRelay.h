#pragma once
// One relay request after another: each becomes a signed call to the cloud
// service with up to three tries, its answer is queued as the reply, and
// the circuit breaker counts the failures. What touches the outside (the
// HTTPS call, the pauses, the random addends, the clock text, the reply
// queue) comes in through RelayServices, so tests can hold all of it.
#include <json/json.h>

#include <cstdint>
#include <functional>
#include <string>

#include "CircuitBreaker.h"
#include "RelayFormats.h"
#include "RelaySettings.h"

struct RelayServices {
    // One HTTPS call: 0 for 200 or 201 (answer parsed, or null),
    // HTTP_ANSWER_TOO_DEEP for such an answer that nests too deep to be
    // read, -1 when the transfer failed, otherwise the HTTP status.
    std::function<int(const std::string& url, const Json::Value& body, Json::Value& answer,
                      const std::string& method)>
        call;
    // Waits; false when the process is stopping.
    std::function<bool(uint64_t milliseconds)> pause;
    // 0 to 999.
    std::function<uint64_t()> randomAddendMs;
    // The current time as the request timestamp text.
    std::function<std::string()> timestamp;
    // Hands the reply to the MQTT thread.
    std::function<void(const std::string& text)> reply;
};

class CloudRelay {
public:
    static const int TRIES = 3;

    enum class Outcome {
        REJECTED,  // not a relay request, or a path off the service; breaker untouched
        RELAYED,   // answered and the reply queued
        FAILED,    // every try failed, or the answer could not be relayed
                   // to the reply's readers; counted by the breaker
        STOPPED,   // the process began to stop between tries
    };

    CloudRelay(const RelaySettings& settings, const std::string& serviceBase, const std::string& identity,
               RelayServices services, uint64_t nowMs);

    Outcome handle(const std::string& datagram);

    // The pause before try `tryNumber` + 1 after a failed transfer.
    static uint64_t retryPauseMs(int tryNumber, uint64_t randomAddendMs) {
        return 2000 * static_cast<uint64_t>(tryNumber) + randomAddendMs;
    }

    CircuitBreaker& breaker() { return m_breaker; }

private:
    // RELAYED, FAILED or STOPPED.
    Outcome callWithTries(const RelayRequest& request, const std::string& url);

    std::string m_serviceBase;
    std::string m_identity;
    RelayServices m_services;
    CircuitBreaker m_breaker;
};
