// The key-value client against a real redis-server on a unix socket.
#include "plantlink/Database.h"

#include <hiredis/hiredis.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "ServiceRig.h"

using NRV::SCADA::Database;
using NRV::SCADA::DatabaseBase;
using NRV::SCADA::DatabaseSubscriber;

namespace {

// Each test gets its own server rig and points m_database at that rig's socket with logical
// database 2.
class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_redis.reset(new NRV::Testing::RedisRig());
        // A failed assertion in SetUp skips the test body, so no test runs without a server.
        ASSERT_TRUE(m_redis->start());
        // Database 2 is used so that reads from database 0 can show the writes did not land there.
        m_database.setup(m_redis->socketPath(), 2);
    }

    // A second client on another logical database shows where values went.
    std::string valueInDatabase(uint8_t number, const std::string& key, const std::string& field) {
        Database other;
        other.setup(m_redis->socketPath(), number);
        // The sentinel stays when hget finds nothing, so an absent field is told apart from an
        // empty value.
        std::string value = "<missing>";
        other.hget(key, field, &value);
        return value;
    }

    // Returns -100 when there is no reply or the reply is not an integer; the server's own TTL
    // answers for a missing key or a key with no expiry are -2 and -1. The reply from
    // executeCommand is freed here by the caller.
    long long ttlOf(const std::string& key) {
        redisReply* reply = m_database.executeCommand("TTL %s", key.c_str());
        if (reply == nullptr) return -100;
        const long long ttl = reply->type == REDIS_REPLY_INTEGER ? reply->integer : -100;
        freeReplyObject(reply);
        return ttl;
    }

    std::unique_ptr<NRV::Testing::RedisRig> m_redis;
    Database m_database;
};

// "two words %s" holds a space and a format directive, so the stored text matches only if the
// value is passed as a single argument rather than expanded as a format string.
TEST_F(DatabaseTest, ValuesGoToTheSelectedDatabaseAsWholeArguments) {
    EXPECT_EQ(DatabaseBase::DB_OK, m_database.hset("lora@a", "name", "two words %s"));
    EXPECT_EQ("two words %s", valueInDatabase(2, "lora@a", "name"));
    EXPECT_EQ("<missing>", valueInDatabase(0, "lora@a", "name"));

    EXPECT_EQ(DatabaseBase::DB_OK, m_database.hmset("lora@a", {{"temp", "21.500000"}, {"ok", "1"}, {"old", "x"}}));
    // Deleting a field that never existed still counts as DB_OK.
    EXPECT_EQ(DatabaseBase::DB_OK, m_database.hdel("lora@a", {"old", "never-there"}));
    std::string value;
    EXPECT_EQ(DatabaseBase::DB_OK, m_database.hget("lora@a", "temp", &value));
    EXPECT_EQ("21.500000", value);
    // "old" was removed by the hdel above, so the read is DB_NIL.
    EXPECT_EQ(DatabaseBase::DB_NIL, m_database.hget("lora@a", "old", &value));

    // An empty field list still sends the command; the server refuses it.
    EXPECT_EQ(DatabaseBase::DB_ERROR, m_database.hmset("lora@a", {}));
    EXPECT_EQ(DatabaseBase::DB_ERROR, m_database.hdel("lora@a", {}));
}

// An absent field and an absent key both give DB_NIL, a key holding another type gives
// DB_WRONG_TYPE, and neither result touches the output; a null output pointer is allowed.
TEST_F(DatabaseTest, HgetTellsMissingFromWrongKind) {
    ASSERT_EQ(DatabaseBase::DB_OK, m_database.hset("hash", "present", "v"));
    ASSERT_EQ(DatabaseBase::DB_OK, m_database.lpush("list", "v"));

    std::string value = "untouched";
    EXPECT_EQ(DatabaseBase::DB_NIL, m_database.hget("hash", "absent", &value));
    EXPECT_EQ(DatabaseBase::DB_NIL, m_database.hget("no-such-key", "present", &value));
    EXPECT_EQ("untouched", value);
    EXPECT_EQ(DatabaseBase::DB_WRONG_TYPE, m_database.hget("list", "present", &value));
    EXPECT_EQ("untouched", value);
    EXPECT_EQ(DatabaseBase::DB_OK, m_database.hget("hash", "present", nullptr));
}

TEST_F(DatabaseTest, TypedHgetConvertsOrLeavesTheOutputAlone) {
    // Each row gives the stored text and, for the bool, uint32 and int32 getters, the expected
    // result and output. Outputs start as true and 99, so a row that expects those values checks
    // that the output was left alone.
    struct Case {
        const char* stored;
        int boolResult;
        bool boolValue;
        int uintResult;
        uint32_t uintValue;
        int intResult;
        int32_t intValue;
    };
    const int OK = DatabaseBase::DB_OK, WRONG = DatabaseBase::DB_WRONG_TYPE;
    const Case cases[] = {
        {"0", OK, false, OK, 0, OK, 0},
        {"7", OK, true, OK, 7, OK, 7},
        {"x", WRONG, true, WRONG, 99, WRONG, 99},
        {"-1", OK, true, WRONG, 99, OK, -1},
        {"4294967295", OK, true, OK, 4294967295u, WRONG, 99},
        {"", WRONG, true, WRONG, 99, WRONG, 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("stored \"") + c.stored + "\"");
        ASSERT_EQ(DatabaseBase::DB_OK, m_database.hset("typed", "f", c.stored));
        bool boolValue = true;
        uint32_t uintValue = 99;
        int32_t intValue = 99;
        EXPECT_EQ(c.boolResult, m_database.hgetBool("typed", "f", &boolValue));
        EXPECT_EQ(c.boolValue, boolValue);
        EXPECT_EQ(c.uintResult, m_database.hgetUint32("typed", "f", &uintValue));
        EXPECT_EQ(c.uintValue, uintValue);
        EXPECT_EQ(c.intResult, m_database.hgetInt32("typed", "f", &intValue));
        EXPECT_EQ(c.intValue, intValue);
    }

    ASSERT_EQ(DatabaseBase::DB_OK, m_database.hset("typed", "f", "7.5"));
    float number = 0;
    EXPECT_EQ(DatabaseBase::DB_OK, m_database.hgetFloat("typed", "f", &number));
    EXPECT_FLOAT_EQ(7.5f, number);
    bool flag = false;
    // Typed getters report a missing field the same way hget does.
    EXPECT_EQ(DatabaseBase::DB_NIL, m_database.hgetBool("typed", "missing", &flag));
}

TEST_F(DatabaseTest, BrpopTakesTheOldestEntryOrTimesOut) {
    // lpush adds at the head and brpop takes from the tail, so "first" comes out first.
    ASSERT_EQ(DatabaseBase::DB_OK, m_database.lpush("queue", "first"));
    ASSERT_EQ(DatabaseBase::DB_OK, m_database.lpush("queue", "second"));
    std::string value;
    EXPECT_EQ(DatabaseBase::DB_OK, m_database.brpop("queue", 1, &value));
    EXPECT_EQ("first", value);
    EXPECT_EQ(DatabaseBase::DB_OK, m_database.brpop("queue", 1, &value));
    EXPECT_EQ("second", value);
    // The pop waits longer than the connect time-out without failing.
    EXPECT_EQ(DatabaseBase::DB_TIMEOUT, m_database.brpop("queue", 1, &value));
    // A timed-out pop leaves the output holding the last value that was popped.
    EXPECT_EQ("second", value);
    // A write after the timeout shows the connection is still usable.
    EXPECT_EQ(DatabaseBase::DB_OK, m_database.hset("queue", "still", "connected"));
}

TEST_F(DatabaseTest, ExpireUsesTheConfiguredTimeToLive) {
    // The third setup argument is the default expiry used by expire without a count. The TTL is
    // checked within 400..500 so that time passing during the test does not matter.
    m_database.setup(m_redis->socketPath(), 2, 500);
    ASSERT_EQ(DatabaseBase::DB_OK, m_database.hset("lora@b", "f", "v"));
    EXPECT_EQ(DatabaseBase::DB_OK, m_database.expire("lora@b"));
    const long long ttl = ttlOf("lora@b");
    EXPECT_GT(ttl, 400);
    EXPECT_LE(ttl, 500);
    // An explicit count overrides the configured default.
    EXPECT_EQ(DatabaseBase::DB_OK, m_database.expire("lora@b", 129600));
    EXPECT_GT(ttlOf("lora@b"), 129000);
    // Expiring a missing key is still reported as DB_OK.
    EXPECT_EQ(DatabaseBase::DB_OK, m_database.expire("no-such-key"));
}

TEST_F(DatabaseTest, ReconnectsAndSelectsAgainOnceTheServerIsBack) {
    ASSERT_EQ(DatabaseBase::DB_OK, m_database.hset("lora@c", "f", "before"));
    // Once the rig is released, writes and ensureConnected report DB_NO_CONNECTION.
    m_redis.reset();
    EXPECT_EQ(DatabaseBase::DB_NO_CONNECTION, m_database.hset("lora@c", "f", "while away"));
    EXPECT_EQ(DatabaseBase::DB_NO_CONNECTION, m_database.ensureConnected());

    m_redis.reset(new NRV::Testing::RedisRig());
    ASSERT_TRUE(m_redis->start());
    // m_database keeps its earlier setup, so this success shows it reconnected by itself. The read
    // from database 2 shows it also selected that database again.
    EXPECT_EQ(DatabaseBase::DB_OK, m_database.hset("lora@c", "f", "after"));
    EXPECT_EQ("after", valueInDatabase(2, "lora@c", "f"));
}

// The server refuses to select database 200. That refusal is reported as no connection by every
// call, and executeCommand returns null.
TEST_F(DatabaseTest, RefusedSelectionFailsEveryOperation) {
    Database beyond;
    beyond.setup(m_redis->socketPath(), 200);
    std::string value;
    EXPECT_EQ(DatabaseBase::DB_NO_CONNECTION, beyond.ensureConnected());
    EXPECT_EQ(DatabaseBase::DB_NO_CONNECTION, beyond.hset("k", "f", "v"));
    EXPECT_EQ(DatabaseBase::DB_NO_CONNECTION, beyond.hget("k", "f", &value));
    EXPECT_EQ(DatabaseBase::DB_NO_CONNECTION, beyond.lpush("k", "v"));
    EXPECT_EQ(DatabaseBase::DB_NO_CONNECTION, beyond.brpop("k", 1, &value));
    EXPECT_EQ(nullptr, beyond.executeCommand("PING"));
}

// The counter is atomic because the subscriber loop updates it on its own thread while the test
// thread reads it. Only array replies are counted.
struct Notifications {
    std::atomic<int> count{0};
    static void count_one(redisReply* reply, void* context) {
        if (reply->type == REDIS_REPLY_ARRAY) ++static_cast<Notifications*>(context)->count;
    }
};

TEST_F(DatabaseTest, SubscriberDeliversKeyspaceEventsUntilStopped) {
    DatabaseSubscriber subscriber;
    subscriber.setup(m_redis->socketPath(), 2);
    Notifications notifications;
    // The loop blocks, so it runs on an async thread and receives the callback together with its
    // context pointer.
    auto loop = std::async(std::launch::async, [&] { return subscriber.loop(&Notifications::count_one, &notifications); });

    // Events of the subscribed database arrive once the subscription stands.
    EXPECT_TRUE(NRV::Testing::waitFor(
        [&] {
            // The write is repeated on each try, because an event written before the subscription
            // stands is never delivered.
            m_database.hset("lora@d", "f", "v");
            return notifications.count.load() > 0;
        },
        20000));

    // Nothing arrives now: the loop must still notice the stop flag.
    subscriber.stop();
    // The bounded wait turns a loop that ignores stop into a test failure. A stop that was asked
    // for ends the loop with DB_OK.
    ASSERT_EQ(std::future_status::ready, loop.wait_for(std::chrono::seconds(10)));
    EXPECT_EQ(DatabaseBase::DB_OK, loop.get());
}

TEST_F(DatabaseTest, SubscriberSubscribesAgainAfterTheServerCameBack) {
    DatabaseSubscriber subscriber;
    subscriber.setup(m_redis->socketPath(), 2);
    Notifications notifications;
    auto loop = std::async(std::launch::async, [&] { return subscriber.loop(&Notifications::count_one, &notifications); });
    auto notified = [&] {
        m_database.hset("lora@e", "f", "v");
        return notifications.count.load() > 0;
    };
    ASSERT_TRUE(NRV::Testing::waitFor(notified, 20000));

    // The rig is replaced while the loop runs. The counter is reset so the second wait counts only
    // events received after the loop subscribed again.
    m_redis.reset(new NRV::Testing::RedisRig());
    ASSERT_TRUE(m_redis->start());
    notifications.count = 0;
    EXPECT_TRUE(NRV::Testing::waitFor(notified, 20000));

    subscriber.stop();
    ASSERT_EQ(std::future_status::ready, loop.wait_for(std::chrono::seconds(10)));
}

}  // namespace
