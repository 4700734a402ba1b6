/*
 * Turns each relay datagram into a signed HTTPS call through the injected RelayServices and feeds
 * the circuit breaker with the result. `handle` parses the datagram and checks the path against
 * the service base; only a SERVICE target goes on to `callWithTries`. `callWithTries` stamps every
 * try with a fresh timestamp and token, retries only failed transfers, and on success queues the
 * reply and closes the breaker. Failures are recorded by `handle`: for a missing service, or when
 * `callWithTries` returns FAILED.
 */
#include "CloudRelay.h"

#include <exception>

#include "Util/Clock.h"
#include "Util/HttpJson.h"
#include "nrv/JsonNesting.h"
#include "nrv/Logger.h"
#include "nrv/Text.h"

namespace {

// The value `call` returns when the transfer itself failed.
const int TRANSFER_FAILED = -1;

// Every 2xx answer is a success; only 200 and 201 carry a result.
bool isSuccess(int outcome) { return outcome == 0 || (outcome >= 200 && outcome <= 299); }

}  // namespace

// The breaker starts closed, with its reopen time at the given `nowMs`.
CloudRelay::CloudRelay(const RelaySettings& settings, const std::string& serviceBase, const std::string& identity,
                       RelayServices services, uint64_t nowMs)
    : m_serviceBase(serviceBase),
      m_identity(identity),
      m_services(std::move(services)),
      m_breaker(settings.breakerThreshold, settings.breakerTimeMs, settings.breakerTimeMaxMs, nowMs) {}

// Any std::exception thrown inside, whether from parsing or from the call path, ends as REJECTED
// and leaves the breaker as it is.
CloudRelay::Outcome CloudRelay::handle(const std::string& datagram) {
    RelayRequest request;
    std::string rejection;
    std::string url;
    try {
        if (!parseRelayRequest(datagram, request, rejection)) {
            NRV_LOG_ERROR("%s", rejection.c_str());
            return Outcome::REJECTED;
        }
        const std::string path = request.path.asString();
        switch (relayTarget(m_serviceBase, path, url)) {
            case RelayTarget::OFF_SERVICE:
                NRV_LOG_ERROR("Relay path leaves the cloud service, request dropped [%s]",
                              NRV::Text::forLog(path).c_str());
                return Outcome::REJECTED;
            case RelayTarget::NO_SERVICE:
                // Counted as a failed call: the service is not reachable.
                NRV_LOG_ERROR("Cloud call not made: network.kelpServer is not an https URL");
                NRV_LOG_ERROR("Curl call failed %s", NRV::Text::forLog(path).c_str());
                // The breaker is given a fresh monotonic time rather than a time taken earlier.
                m_breaker.recordFailure(monotonicMs(), m_services.randomAddendMs());
                return Outcome::FAILED;
            case RelayTarget::SERVICE:
                break;
            case RelayTarget::DOT_SEGMENT:
                NRV_LOG_ERROR("Relay path with a \".\" or \"..\" segment, request dropped [%s]",
                              NRV::Text::forLog(path).c_str());
                return Outcome::REJECTED;
        }
        NRV_LOG_TRACE("Curl Request %s", NRV::Text::forLog(url).c_str());
        const Outcome outcome = callWithTries(request, url);
        if (outcome == Outcome::FAILED) {
            NRV_LOG_ERROR("Curl call failed %s", NRV::Text::forLog(path).c_str());
            m_breaker.recordFailure(monotonicMs(), m_services.randomAddendMs());
        }
        return outcome;
    } catch (const std::exception&) {
        NRV_LOG_ERROR("EXCEPTION: Failed to parse JSON [%s]", NRV::Text::forLog(datagram).c_str());
        return Outcome::REJECTED;
    }
}

CloudRelay::Outcome CloudRelay::callWithTries(const RelayRequest& request, const std::string& url) {
    const std::string path = request.path.asString();
    // The request is copied, so the timestamp and token written on each try never change
    // `request`.
    Json::Value body = request.request;
    for (int tryNumber = 1; tryNumber <= TRIES; ++tryNumber) {
        const std::string timestamp = m_services.timestamp();
        body["timestamp"] = timestamp;
        // The token includes the timestamp, so both are rebuilt together on every try.
        body["token"] = relayRequestToken(m_identity, timestamp, path);
        Json::Value answer;
        const int outcome = m_services.call(url, body, answer, request.method);
        if (outcome == HTTP_ANSWER_TOO_DEEP) {
            // The same answer again would not nest any less.
            NRV_LOG_WARNING("Cloud answer not relayed, too deep: %s", NRV::jsonNestingError().c_str());
            return Outcome::FAILED;
        }
        if (isSuccess(outcome)) {
            // Outcome 0 (200 or 201) passes the parsed answer. Any other 2xx status, such as 204,
            // builds the reply from a null value.
            const std::string reply = relayReplyText(outcome == 0 ? answer : Json::Value(), request.method,
                                                     timestamp, request.path);
            // A reply its readers drop would leave the sender waiting for
            // an answer that was counted as given.
            const std::string unreadable = relayReplyUnreadable(reply);
            if (!unreadable.empty()) {
                NRV_LOG_WARNING("Cloud answer not relayed, %s", unreadable.c_str());
                return Outcome::FAILED;
            }
            NRV_LOG_TRACE("Curl Response %s", NRV::Text::forLog(reply).c_str());
            m_services.reply(reply);
            m_breaker.recordSuccess();
            return Outcome::RELAYED;
        }
        // Only failed transfers are retried, after a pause that grows with the try number: 2000 ms
        // plus the addend after try 1, and 4000 ms plus the addend after try 2. A failed transfer
        // on the last try leaves the loop.
        if (outcome == TRANSFER_FAILED && tryNumber < TRIES) {
            NRV_LOG_TRACE("----- retry -----");
            // A stop during the pause ends as STOPPED, which the breaker does not count.
            if (!m_services.pause(retryPauseMs(tryNumber, m_services.randomAddendMs()))) return Outcome::STOPPED;
            continue;
        }
        // The service refused the request itself: another try would not help.
        if (outcome > 400) break;
    }
    return Outcome::FAILED;
}
