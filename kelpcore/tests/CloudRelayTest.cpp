// One relay request against a scripted cloud: how many tries each answer
// gets and the pauses between them, what each try carries, the reply, and
// how failures open the circuit, all on a held clock.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "CloudRelay.h"
#include "Util/HttpJson.h"
#include "nrv/JsonNesting.h"
#include "Util/tests/HeldClock.h"

namespace {

// Every try is signed with this identity, and the tests recompute the token from it.
const char* const IDENTITY = "00112233-4455-6677-8899-aabbccddeeff0012345678";
// The base has a path of its own ending in "/", so a request path lands after "/api/".
const char* const SERVICE = "https://cloud.example.com/api/";
// The request has no method, so the relay uses POST.
const char* const REQUEST = R"({"path":"m1/gateways/0011223344556677/check_in","request":{"a":1}})";

struct Call {
    std::string url;
    Json::Value body;
    std::string method;
};

// The cloud answers from a script (then its standing outcome); pauses move
// the held clock.
class ScriptedCloud {
public:
    explicit ScriptedCloud(HeldClock& clock) : m_clock(clock) {}

    // Each hook records what the relay did. call answers from the script, pause moves the held
    // clock and reports a stop, randomAddendMs gives the fixed addend, and reply collects the
    // published text.
    RelayServices services() {
        RelayServices services;
        services.call = [this](const std::string& url, const Json::Value& body, Json::Value& answer,
                               const std::string& method) {
            calls.push_back(Call{url, body, method});
            // Script entries are used in order, and once the script is empty every call gets
            // standing.
            const int outcome = script.empty() ? standing : script.front();
            if (!script.empty()) script.pop_front();
            // Only outcome 0 gives the scripted body; every other outcome, 202 included, leaves
            // the answer null.
            answer = outcome == 0 ? answerBody : Json::Value();
            return outcome;
        };
        services.pause = [this](uint64_t milliseconds) {
            pauses.push_back(milliseconds);
            m_clock.advance(milliseconds);
            // Returning false tells the relay a stop came during the pause.
            return !stopDuringPause;
        };
        services.randomAddendMs = [this] { return addend; };
        // Each call gives a new timestamp, so two tries of one request never carry the same one.
        services.timestamp = [this] { return "2024-01-02T03:04:05.00000" + std::to_string(++stamps) + "Z"; };
        services.reply = [this](const std::string& text) { replies.push_back(text); };
        return services;
    }

    std::deque<int> script;
    int standing = 0;
    Json::Value answerBody{Json::objectValue};
    uint64_t addend = 0;
    bool stopDuringPause = false;
    int stamps = 0;
    std::vector<Call> calls;
    std::vector<uint64_t> pauses;
    std::vector<std::string> replies;

private:
    HeldClock& m_clock;
};

Json::Value parse(const std::string& text) {
    Json::Value value;
    std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    reader->parse(text.data(), text.data() + text.size(), &value, nullptr);
    return value;
}

class CloudRelayTest : public ::testing::Test {
protected:
    // Each relay starts at the held clock's time and uses the fixture's cloud hooks.
    CloudRelay makeRelay(const RelaySettings& settings = RelaySettings()) {
        return CloudRelay(settings, SERVICE, IDENTITY, cloud.services(), clock.now());
    }

    HeldClock clock;
    ScriptedCloud cloud{clock};
};

TEST_F(CloudRelayTest, TriesAndPausesByAnswer) {
    const uint64_t addend = 321;
    const struct {
        const char* name;
        std::vector<int> script;
        CloudRelay::Outcome outcome;
        std::size_t tries;
        std::vector<uint64_t> pauses;
    } cases[] = {
        {"200", {0}, CloudRelay::Outcome::RELAYED, 1, {}},
        {"202", {202}, CloudRelay::Outcome::RELAYED, 1, {}},
        {"204", {204}, CloudRelay::Outcome::RELAYED, 1, {}},
        {"404", {404, 0}, CloudRelay::Outcome::FAILED, 1, {}},
        {"503", {503, 0}, CloudRelay::Outcome::FAILED, 1, {}},
        {"400 three times at once", {400, 400, 400, 0}, CloudRelay::Outcome::FAILED, 3, {}},
        {"302 then 200", {302, 0}, CloudRelay::Outcome::RELAYED, 2, {}},
        {"refused three times", {-1, -1, -1, 0}, CloudRelay::Outcome::FAILED, 3, {2000 + addend, 4000 + addend}},
        {"refused, then 200", {-1, 0}, CloudRelay::Outcome::RELAYED, 2, {2000 + addend}},
        {"refused, then 503", {-1, 503, 0}, CloudRelay::Outcome::FAILED, 2, {2000 + addend}},
        {"400, refused, refused", {400, -1, -1, 0}, CloudRelay::Outcome::FAILED, 3, {4000 + addend}},
    };
    for (const auto& test : cases) {
        // The cloud is shared by every case, so its records are cleared. A new relay per case
        // starts with a closed breaker.
        cloud.script.assign(test.script.begin(), test.script.end());
        cloud.calls.clear();
        cloud.pauses.clear();
        cloud.replies.clear();
        cloud.addend = addend;
        CloudRelay relay = makeRelay();
        EXPECT_EQ(test.outcome, relay.handle(REQUEST)) << test.name;
        EXPECT_EQ(test.tries, cloud.calls.size()) << test.name;
        EXPECT_EQ(test.pauses, cloud.pauses) << test.name;
        const bool relayed = test.outcome == CloudRelay::Outcome::RELAYED;
        EXPECT_EQ(relayed ? 1u : 0u, cloud.replies.size()) << test.name;
        // Each failed case counts exactly one breaker failure, and each relayed case counts none.
        EXPECT_EQ(relayed ? 0 : 1, relay.breaker().failures()) << test.name;
    }
}

TEST_F(CloudRelayTest, EachTryIsSignedWithItsOwnTimestampAndTheReplyCarriesTheLastOne) {
    // The first try is refused and the second answered, giving two signed calls.
    cloud.script = {-1, 0};
    cloud.answerBody = parse(R"({"interval":60})");
    CloudRelay relay = makeRelay();
    ASSERT_EQ(CloudRelay::Outcome::RELAYED, relay.handle(REQUEST));

    ASSERT_EQ(2u, cloud.calls.size());
    for (const Call& call : cloud.calls) {
        EXPECT_EQ("https://cloud.example.com/api/m1/gateways/0011223344556677/check_in", call.url);
        EXPECT_EQ("POST", call.method);
        EXPECT_EQ(1, call.body["a"].asInt());
        // The token is recomputed from the body's own timestamp, so each try must be signed with
        // the timestamp it carries.
        EXPECT_EQ(relayRequestToken(IDENTITY, call.body["timestamp"].asString(),
                                    "m1/gateways/0011223344556677/check_in"),
                  call.body["token"].asString());
    }
    EXPECT_NE(cloud.calls[0].body["timestamp"], cloud.calls[1].body["timestamp"]);

    ASSERT_EQ(1u, cloud.replies.size());
    const Json::Value reply = parse(cloud.replies[0]);
    // The reply carries the timestamp of the answered try, the second one.
    EXPECT_EQ(cloud.calls[1].body["timestamp"], reply["timestamp"]);
    EXPECT_EQ("POST", reply["method"].asString());
    EXPECT_EQ("m1/gateways/0011223344556677/check_in", reply["path"].asString());
    EXPECT_EQ(60, reply["result"]["interval"].asInt());
}

TEST_F(CloudRelayTest, ResultIsNullWhenTheAnswerHasNone) {
    // Both 0 and 202 with no answer body are relayed. The reply still has a "result" member, set
    // to null.
    for (int outcome : {0, 202}) {
        cloud.script = {outcome};
        cloud.answerBody = Json::Value();
        cloud.replies.clear();
        CloudRelay relay = makeRelay();
        ASSERT_EQ(CloudRelay::Outcome::RELAYED, relay.handle(R"({"path":"p","request":{},"method":"GET"})"));
        ASSERT_EQ(1u, cloud.replies.size());
        const Json::Value reply = parse(cloud.replies[0]);
        EXPECT_TRUE(reply.isMember("result"));
        EXPECT_TRUE(reply["result"].isNull()) << outcome;
        EXPECT_EQ("GET", reply["method"].asString());
    }
}

// An answer its readers would drop is a failed call: no reply, no further
// try (the same answer would come again), counted by the breaker.
TEST_F(CloudRelayTest, AnswerTheReadersWouldDropFailsTheCall) {
    Json::Value deep(Json::arrayValue);
    // Starting from one array and wrapping it JSON_NESTING_LIMIT−1 times gives JSON_NESTING_LIMIT
    // nested arrays. The reply object then adds one more level around it.
    for (unsigned level = 1; level < NRV::JSON_NESTING_LIMIT; ++level) {
        Json::Value outer(Json::arrayValue);
        outer.append(deep);
        deep = outer;
    }
    // Compact, well under the limit; indented, over it.
    Json::Value wide(Json::arrayValue);
    while (wide.size() < NRV::JSON_MESSAGE_MAX_BYTES / 8) wide.append(Json::Value(Json::arrayValue)).append(1);
    const struct {
        const char* name;
        int outcome;
        Json::Value answer;
    } cases[] = {
        {"too deep to read", HTTP_ANSWER_TOO_DEEP, Json::Value()},
        {"too deep once relayed", 0, deep},
        {"too long once relayed", 0, wide},
    };
    for (const auto& test : cases) {
        // A 0 follows in the script, so a retry would succeed. A single recorded call therefore
        // shows there was no further try.
        cloud.script = {test.outcome, 0};
        cloud.answerBody = test.answer;
        cloud.calls.clear();
        cloud.replies.clear();
        CloudRelay relay = makeRelay();
        EXPECT_EQ(CloudRelay::Outcome::FAILED, relay.handle(REQUEST)) << test.name;
        EXPECT_EQ(1u, cloud.calls.size()) << test.name;
        EXPECT_TRUE(cloud.replies.empty()) << test.name;
        EXPECT_EQ(1, relay.breaker().failures()) << test.name;
    }
}

TEST_F(CloudRelayTest, RejectedRequestsNeitherCallNorCount) {
    RelaySettings settings;
    settings.breakerThreshold = 1;
    // A base without a path of its own, where a path could reach another host.
    CloudRelay relay(settings, "https://cloud.example.com", IDENTITY, cloud.services(), clock.now());
    // Covers an empty object, null, an array, cut-off JSON, a path with "@" that moves the host, a
    // path with ".." segments, and a request that is text. Each is refused before any call.
    for (const char* datagram : {"{}", "null", "[]", "{\"path\":", R"({"path":"@evil.host/x","request":{}})",
                                 R"({"path":"/m1/../../admin","request":{}})",
                                 R"({"path":"x","request":"text"})"}) {
        EXPECT_EQ(CloudRelay::Outcome::REJECTED, relay.handle(datagram)) << datagram;
    }
    EXPECT_TRUE(cloud.calls.empty());
    EXPECT_EQ(CircuitBreaker::State::CLOSED, relay.breaker().state(clock.now()));
}

TEST_F(CloudRelayTest, WithoutAServiceNothingIsSentAndTheFailureCounts) {
    RelaySettings settings;
    settings.breakerThreshold = 1;
    // An empty base is NO_SERVICE: nothing is sent, yet the failure counts, and threshold 1 opens
    // the breaker.
    CloudRelay relay(settings, "", IDENTITY, cloud.services(), clock.now());
    EXPECT_EQ(CloudRelay::Outcome::FAILED, relay.handle(REQUEST));
    EXPECT_TRUE(cloud.calls.empty());
    EXPECT_EQ(CircuitBreaker::State::OPEN, relay.breaker().state(clock.now()));
}

TEST_F(CloudRelayTest, FailuresOpenTheCircuitAndASuccessResetsTheConfiguredBackoff) {
    RelaySettings settings;
    settings.breakerThreshold = 3;
    settings.breakerTimeMs = 1000;
    CloudRelay relay = makeRelay(settings);
    // Trace: three 503s reach threshold 3, so the wait is 1000+700 = 1700. After 1701 ms the
    // half-open trial fails and the back-off doubles to 2000+700 = 2700. A success then closes the
    // breaker, and the next trip waits 1000+700 again.
    cloud.standing = 503;
    cloud.addend = 700;
    for (int i = 0; i < 3; ++i) relay.handle(REQUEST);
    EXPECT_EQ(1700u, relay.breaker().openFor(clock.now()));

    clock.advance(1701);
    relay.handle(REQUEST);  // a failed trial
    EXPECT_EQ(2700u, relay.breaker().openFor(clock.now()));

    clock.advance(2701);
    cloud.standing = 0;
    EXPECT_EQ(CloudRelay::Outcome::RELAYED, relay.handle(REQUEST));
    EXPECT_EQ(CircuitBreaker::State::CLOSED, relay.breaker().state(clock.now()));
    cloud.standing = 503;
    for (int i = 0; i < 3; ++i) relay.handle(REQUEST);
    EXPECT_EQ(1700u, relay.breaker().openFor(clock.now())) << "back to kelp.breakerTime, not 5000";
}

TEST_F(CloudRelayTest, AStopDuringAPauseEndsTheRequestUncounted) {
    RelaySettings settings;
    settings.breakerThreshold = 1;
    // Every try is refused and the first pause reports a stop. The result is STOPPED after one
    // call, and with threshold 1 the uncounted failure leaves the breaker CLOSED.
    cloud.standing = -1;
    cloud.stopDuringPause = true;
    CloudRelay relay = makeRelay(settings);
    EXPECT_EQ(CloudRelay::Outcome::STOPPED, relay.handle(REQUEST));
    EXPECT_EQ(1u, cloud.calls.size());
    EXPECT_EQ(CircuitBreaker::State::CLOSED, relay.breaker().state(clock.now()));
}

}  // namespace
