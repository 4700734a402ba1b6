// The decoded sensor record as other programs read it from redis-server.
#include "DatabaseHandler.h"

#include <hiredis/hiredis.h>

#include <map>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "Database.h"
#include "LogCapture.h"
#include "ServiceRig.h"

namespace {

// A hash's fields by name, as HGETALL returns them.
typedef std::map<std::string, std::string> Record;

const char* const EUI = "00-11-22-33-44-55-66-77";
// The record's key is "lora@" followed by the EUI that the messages carry as their id.
const char* const KEY = "lora@00-11-22-33-44-55-66-77";

class DatabaseHandlerTest : public ::testing::Test {
protected:
    // The handler writes through the shared Database instance and the reader checks through its
    // own connection, both to this rig's server and database 2; the uplink tests expect an expiry
    // above 129000 seconds, under the 129600 given here.
    void SetUp() override {
        ASSERT_TRUE(m_redis.start());
        Database::instance().setup(m_redis.socketPath(), 2, 129600);
        m_reader.setup(m_redis.socketPath(), 2);
    }

    static BusMessage message(int32_t type, const std::string& document) {
        BusMessage message(type, BUS_SUBSYSTEM_LORAWAN, EUI);
        message.document.Parse(document.c_str());
        return message;
    }
    // A decoded uplink as the decoder puts it on the bus.
    static BusMessage decoded(const std::string& uplinkDecoded) {
        // An fcnt of 4294967295, the largest 32-bit unsigned value, must come back as written and
        // not wrap to a negative number.
        return message(UplinkDecoded, R"({"deveui":"00-11-22-33-44-55-66-77","rssi":-57,"lsnr":7.5,)"
                                      R"("fcnt":4294967295,"uplinkDecoded":)" + uplinkDecoded + "}");
    }

    void consume(BusMessage message) { m_handler.consume(message); }

    Record record() {
        Record fields;
        // The reply alternates field names and values; a missing key gives an empty array and so
        // an empty Record.
        redisReply* reply = m_reader.executeCommand("HGETALL %s", KEY);
        if (reply != nullptr && reply->type == REDIS_REPLY_ARRAY)
            for (size_t i = 0; i + 1 < reply->elements; i += 2)
                fields[reply->element[i]->str] = reply->element[i + 1]->str;
        if (reply != nullptr) freeReplyObject(reply);
        return fields;
    }
    long long ttl() {
        redisReply* reply = m_reader.executeCommand("TTL %s", KEY);
        // -100 stays apart from redis's own answers: -1 for a key without expiry and -2 for no
        // key.
        const long long seconds = reply != nullptr && reply->type == REDIS_REPLY_INTEGER ? reply->integer : -100;
        if (reply != nullptr) freeReplyObject(reply);
        return seconds;
    }

    NRV::Testing::RedisRig m_redis;
    NRV::SCADA::Database m_reader;
    DatabaseHandler m_handler;
};

// A null member deletes the field, an empty string leaves it as it was, booleans become 1 and 0,
// doubles get six decimals, and integers past 32 bits, up to the largest 64-bit unsigned one, are
// kept exact.
TEST_F(DatabaseHandlerTest, UplinkWritesFiguresAndMembersAndRefreshesTheExpiry) {
    m_reader.hmset(KEY, {{"old", "stale"}, {"keep", "as it was"}});
    consume(decoded(R"({"temp":21.5,"ok":true,"off":false,"count":3,"name":"a","old":null,"keep":"",)"
                              R"("big":3000000000,"low":-5000000000,"huge":18446744073709551615})"));
    const Record expected = {
        {"uplinkRSSI", "-57"}, {"uplinkSNR", "7.500000"}, {"uplinkFCnt", "4294967295"},
        {"temp", "21.500000"}, {"ok", "1"},              {"off", "0"},
        {"count", "3"},        {"name", "a"},            {"keep", "as it was"},
        {"big", "3000000000"}, {"low", "-5000000000"},   {"huge", "18446744073709551615"},
    };
    EXPECT_EQ(expected, record());
    EXPECT_GT(ttl(), 129000);
}

// Objects and arrays are skipped one by one with a log line; the flat members beside them are
// still written.
TEST_F(DatabaseHandlerTest, NestedMembersAreLoggedAndTheRestWritten) {
    NRV::Testing::LogCapture log;
    consume(decoded(R"({"inner":{"a":1},"list":[1,2],"temp":1})"));
    const Record fields = record();
    EXPECT_EQ(0u, fields.count("inner"));
    EXPECT_EQ(0u, fields.count("list"));
    EXPECT_EQ("1", fields.at("temp"));
    EXPECT_TRUE(log.contains("[DATABASE-HANDLER] Field has wrong type: inner")) << log.text();
    EXPECT_TRUE(log.contains("[DATABASE-HANDLER] Field has wrong type: list")) << log.text();
}

TEST_F(DatabaseHandlerTest, EmptyResultStillRecordsTheUplink) {
    consume(decoded("{}"));
    const Record expected = {{"uplinkRSSI", "-57"}, {"uplinkSNR", "7.500000"}, {"uplinkFCnt", "4294967295"}};
    EXPECT_EQ(expected, record());
    EXPECT_GT(ttl(), 129000);
}

// A result that is no object, a missing uplinkDecoded or a document that is no object writes
// nothing at all, not even the radio figures.
TEST_F(DatabaseHandlerTest, ResultThatIsNoObjectStoresNothing) {
    BusMessage messages[] = {decoded("[1,2]"), decoded("42"), decoded("null"), message(UplinkDecoded, R"({"rssi":-57})"),
                             message(UplinkDecoded, "[]")};
    for (BusMessage& bad : messages) {
        NRV::Testing::LogCapture log;
        m_handler.consume(bad);
        EXPECT_TRUE(record().empty());
        EXPECT_TRUE(log.contains("[DATABASE-HANDLER] uplinkDecoded not found")) << log.text();
    }
}

// A status writes only scheduleDownlinkStatus: the expiry cut to 1000 seconds is not refreshed, so
// the TTL stays at or below 1000.
TEST_F(DatabaseHandlerTest, StatusLeavesTheRecordAndItsExpiryAlone) {
    consume(decoded(R"({"temp":1})"));
    m_reader.expire(KEY, 1000);
    consume(message(DownlinkSendStatus, R"({"status":"success","id":3,"scheduleDownlinkStatus":"Queued: id=3"})"));
    Record fields = record();
    EXPECT_EQ("Queued: id=3", fields["scheduleDownlinkStatus"]);
    EXPECT_EQ("1", fields["temp"]);
    EXPECT_GT(ttl(), 900);
    EXPECT_LE(ttl(), 1000);

    consume(message(DownlinkClearStatus, R"({"scheduleDownlinkStatus":"Cleared"})"));
    EXPECT_EQ("Cleared", record()["scheduleDownlinkStatus"]);
}

// A TTL of -1 means the key exists without an expiry.
TEST_F(DatabaseHandlerTest, StatusOfAnUnknownDeviceCreatesARecordWithoutExpiry) {
    consume(message(DownlinkClearStatus, R"({"scheduleDownlinkStatus":"Failed to clear downlink queue."})"));
    EXPECT_EQ((Record{{"scheduleDownlinkStatus", "Failed to clear downlink queue."}}), record());
    EXPECT_EQ(-1, ttl());
}

// Type 0 is refused even when it carries an uplinkDecoded object.
TEST_F(DatabaseHandlerTest, OtherTypesAreRefused) {
    NRV::Testing::LogCapture log;
    consume(message(UplinkReceived, R"({"uplinkDecoded":{"temp":1}})"));
    EXPECT_TRUE(record().empty());
    EXPECT_TRUE(log.contains("[DATABASE-HANDLER] Wrong message type [0]")) << log.text();
}

}  // namespace
