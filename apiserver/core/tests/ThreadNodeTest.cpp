// A worker collects on request, keeps the last result with an expiry and
// publishes it; readers never collect themselves.
#include "core/ThreadNode.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "JsonFixture.h"
#include "nrv/System.h"

namespace {
namespace ThreadNodeCases {

using NRV::API::ThreadNode;
using NRV::Testing::parseJson;

// Waits for an event of the worker; the limit only ends a hung test.
template <typename Predicate>
bool waitUntil(Predicate predicate) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Each collection answers the next number, as `result` says.
class CountingNode : public ThreadNode {
public:
    CountingNode(Json::ValueType type, int expiryMode, bool timestamped, const std::string& result)
        : ThreadNode("counting", type, expiryMode, timestamped), m_result(result) {}
    ~CountingNode() override {
        stop();
        wait();
    }
    int collections() const { return m_collections.load(); }

protected:
    Json::Value collect() override {
        const int number = ++m_collections;
        std::string text = m_result;
        const std::size_t at = text.find('N');
        if (at != std::string::npos) text.replace(at, 1, std::to_string(number));
        return parseJson(text);
    }

private:
    std::string m_result;
    std::atomic<int> m_collections{0};
};

class Recorder : public NRV::Subscriber<Json::Value> {
public:
    explicit Recorder(bool throws) : m_throws(throws) { m_name = throws ? "thrower" : "recorder"; }
    void update(const Json::Value& data) override {
        ++m_updates;
        m_last = data;
        if (m_throws) throw std::runtime_error("subscriber failure");
    }
    int updates() const { return m_updates.load(); }
    Json::Value last() const { return m_last; }

private:
    bool m_throws;
    std::atomic<int> m_updates{0};
    Json::Value m_last;
};

TEST(ThreadNode, EveryReadOfANodeWithAPeriodAsksForACollection) {
    CountingNode node(Json::objectValue, ThreadNode::EXPIRY_NONE, false, R"({"n": N})");
    Recorder stored(false);
    node.subscribe(&stored);
    node.setRefreshPeriod(60000);
    ASSERT_TRUE(node.start());
    ASSERT_TRUE(waitUntil([&] { return stored.updates() == 1; }));

    // No wait: the current data at once, and a collection follows.
    EXPECT_EQ(1, node.getData(0)["n"].asInt());
    ASSERT_TRUE(waitUntil([&] { return stored.updates() == 2; }));

    // A reader that waits gets the result of the collection its read asked for.
    EXPECT_EQ(3, node.getData(60000)["n"].asInt());
    node.unsubscribe(&stored);
}

TEST(ThreadNode, WithoutAPeriodItCollectsOnlyOnDemandAndNeverExpires) {
    CountingNode node(Json::objectValue, ThreadNode::EXPIRY_EMPTY, false, R"({"n": N})");
    Recorder stored(false);
    node.subscribe(&stored);
    ASSERT_TRUE(node.start());
    ASSERT_TRUE(waitUntil([&] { return stored.updates() == 1; }));
    node.setRefreshPeriod(0);

    EXPECT_EQ(2, node.getData(60000)["n"].asInt());
    // That collection cleared the demand: later reads ask for none.
    EXPECT_EQ(2, node.getData(300)["n"].asInt());
    EXPECT_EQ(2, node.collections());

    node.requestRefresh();
    ASSERT_TRUE(waitUntil([&] { return stored.updates() == 3; }));
    EXPECT_EQ(3, node.getData(0)["n"].asInt());
    node.unsubscribe(&stored);
}

TEST(ThreadNode, OldDataIsMarkedOrEmptiedByTheExpiryMode) {
    struct Case {
        int mode;
        Json::ValueType type;
        const char* data;
        const char* expired;
    };
    const Case cases[] = {
        {ThreadNode::EXPIRY_MARK, Json::objectValue, R"({"a": 1})", R"({"a": 1, "expired": true})"},
        {ThreadNode::EXPIRY_MARK, Json::arrayValue, R"([{"a": 1}, 2])", R"([{"a": 1, "expired": true}, 2])"},
        {ThreadNode::EXPIRY_EMPTY, Json::objectValue, R"({"a": 1})", R"({})"},
        {ThreadNode::EXPIRY_EMPTY, Json::arrayValue, R"([1, 2])", R"([])"},
        {ThreadNode::EXPIRY_NONE, Json::objectValue, R"({"a": 1})", R"({"a": 1})"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.data);
        // Never started: only setData fills it.
        CountingNode node(test.type, test.mode, false, "{}");
        node.setRefreshPeriod(60000);
        ASSERT_TRUE(node.setData(parseJson(test.data)));
        EXPECT_EQ(parseJson(test.data), node.getData(0));

        node.setRefreshPeriod(1);
        ASSERT_TRUE(waitUntil([&] { return node.getExpiryTime() < NRV::System::timeMicros(); }));
        EXPECT_EQ(parseJson(test.expired), node.getData(0));
    }

    CountingNode node(Json::objectValue, ThreadNode::EXPIRY_MARK, false, "{}");
    EXPECT_FALSE(node.setData(parseJson("[]")));
}

TEST(ThreadNode, ResultsAreStampedAndPublishedToEverySubscriber) {
    CountingNode node(Json::arrayValue, ThreadNode::EXPIRY_MARK, true, R"([{"n": N, "expired": true}, 5])");
    Recorder thrower(true);
    Recorder recorder(false);
    node.subscribe(&thrower);
    node.subscribe(&recorder);
    node.subscribe(&recorder);
    node.setRefreshPeriod(60000);
    ASSERT_TRUE(node.start());
    ASSERT_TRUE(waitUntil([&] { return recorder.updates() == 1; }));

    // Subscribers get the result as collected; readers get it stamped.
    EXPECT_EQ(1, thrower.updates());
    EXPECT_EQ(parseJson(R"([{"n": 1, "expired": true}, 5])"), recorder.last());
    const Json::Value data = node.getData(0);
    EXPECT_FALSE(data[0].isMember("expired"));
    EXPECT_EQ(20u, data[0]["timestamp"].asString().size());
    EXPECT_EQ(5, data[1].asInt());

    node.unsubscribe(&thrower);
    node.unsubscribe(&recorder);
}

}  // namespace ThreadNodeCases
}  // namespace
