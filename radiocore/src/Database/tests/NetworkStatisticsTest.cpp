/*
 * Tests parseNumberText, the JSON conversion of NetworkStatistics, and StatsClient, which saves
 * and loads the global counters through the network_statistics table of a LoraDatabase opened in
 * test folders. The StatsClient fixture resets the global counters both before and after each
 * test, so values never leak between tests.
 */
#include <gtest/gtest.h>

#include "Database/LoraDatabase.h"
#include "Database/NetworkStatistics.h"
#include "Database/NumberText.h"
#include "Database/StatsClient.h"
#include "DatabaseTestSupport.h"

namespace {

using DatabaseTest::LogCapture;
using DatabaseTest::value;

TEST(ParseNumberText, ReadsDecimalOrPrefixedHexUpToTheFirstOtherCharacter) {
    struct Case {
        const char* text;
        bool separators;
        uint32_t expected;
    };
    // When no digit is read, the result is 0xFFFFFFFF: empty text, letters, a bare "0x" or a
    // leading '-'. Parsing stops at the first other character, so "0x1g" gives 1. With separators
    // enabled, a '-' between hex digits is skipped, giving 0x1234, but a '-' right after the
    // prefix still fails.
    const Case cases[] = {
        {"1234", false, 1234},       {"12ab", false, 12},         {"0x1F", false, 0x1f},
        {"0x1g", false, 1},          {"", false, 0xFFFFFFFF},     {"abc", false, 0xFFFFFFFF},
        {"0x", false, 0xFFFFFFFF},   {"-5", false, 0xFFFFFFFF},   {"0x12-34", false, 0x12},
        {"0x12-34", true, 0x1234},   {"0x-12", true, 0xFFFFFFFF}, {"0", false, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, parseNumberText(c.text, c.separators)) << c.text;
}

TEST(NetworkStatisticsJson, JoinResponsePercentilesFollowTheSortedSamples) {
    struct Case {
        std::vector<uint32_t> samples;
        uint32_t average, p90, p70, p30, p10;
    };
    // No samples leaves every field 0, and one sample fills every field. Samples of 10 to 100
    // average 55, and 300, 100, 200 average 200. The percentiles come from the sorted values,
    // whatever order the samples were given in.
    const Case cases[] = {
        {{}, 0, 0, 0, 0, 0},
        {{250}, 250, 250, 250, 250, 250},
        {{300, 100, 200}, 200, 300, 200, 100, 100},
        {{100, 90, 80, 70, 60, 50, 40, 30, 20, 10}, 55, 90, 70, 30, 10},
    };
    for (const Case& c : cases) {
        NetworkStatistics record;
        record.joinResponseTimes.assign(c.samples.begin(), c.samples.end());
        const Json::Value json = NetworkStatistics::toJson(record);
        EXPECT_EQ(c.average, json["join_response_avg"].asUInt());
        EXPECT_EQ(c.p90, json["join_response_90"].asUInt());
        EXPECT_EQ(c.p70, json["join_response_70"].asUInt());
        EXPECT_EQ(c.p30, json["join_response_30"].asUInt());
        EXPECT_EQ(c.p10, json["join_response_10"].asUInt());
    }
}

TEST(NetworkStatisticsJson, CountersRoundTripAndMissingKeysReadAsZero) {
    NetworkStatistics record;
    // Each entry's pointer to member lets the loop set every stored counter to 7 without naming
    // any of them.
    for (const NetworkStatistics::Counter& counter : NetworkStatistics::COUNTERS) record.*counter.member = 7;
    record.rx_joins_too_late = 42;
    const Json::Value json = NetworkStatistics::toJson(record);
    // The expected 33 members are the 28 counters plus the five join-response fields.
    EXPECT_EQ(28u + 5u, json.size());

    NetworkStatistics copy;
    NetworkStatistics::fromJson(copy, json);
    EXPECT_EQ(42u, copy.rx_joins_too_late);
    EXPECT_EQ(7u, copy.rx_mic_fails);

    // A member that is missing or not a number reads as 0, and that 0 overwrites the 7 copied in
    // earlier.
    Json::Value partial = json;
    partial.removeMember("rx_pkts");
    partial["tx_pkts"] = "not a number";
    NetworkStatistics::fromJson(copy, partial);
    EXPECT_EQ(0u, copy.rx_pkts);
    EXPECT_EQ(0u, copy.tx_pkts);
}

class StatsClientTest : public DatabaseTest::DatabaseFolders {
protected:
    void SetUp() override {
        DatabaseFolders::SetUp();
        resetNetworkStatistics();
        // The database is opened only after the counters are reset, so any values it loads are not
        // mixed with leftovers from an earlier test.
        m_database = std::make_unique<LoraDatabase>(settings().sourcePath);
        m_database->OpenDatabase();
    }
    void TearDown() override {
        // The database is closed before the parent fixture's TearDown.
        m_database.reset();
        resetNetworkStatistics();
        DatabaseFolders::TearDown();
    }
    SqlDb::Connection& connection() { return m_database->connection(); }

private:
    std::unique_ptr<LoraDatabase> m_database;
};

TEST_F(StatsClientTest, SaveStatementListsTheStoredCountersWithoutBlanksAfterCommas) {
    NetworkStatistics zero;
    // Only counters backed by a column appear. Each is written as "column = value", joined by
    // commas with no space, and the statement ends with ';'.
    EXPECT_EQ("UPDATE network_statistics SET mic_fails = 0,crc_errors = 0,join_requests = 0,join_requests_ok = 0,"
              "join_requests_nok_mic = 0,join_requests_nok_unknown = 0,join_dups = 0,join_1st_wnd = 0,"
              "join_2nd_wnd = 0,join_dropped = 0,pkt_down = 0,pkt_up = 0,pkt_dup = 0,pkt_1st_wnd = 0,"
              "pkt_2nd_wnd = 0,pkt_ping_slot = 0,pkt_dropped = 0,tx_1st_wnd = 0,tx_2nd_wnd = 0,"
              "tx_ping_slot = 0,tx_ack_pkts = 0,tx_ack_dups = 0;",
              LoraDatabase::StatsClient::saveStatement(zero));
}

TEST_F(StatsClientTest, SavedCountersLoadIntoTheRunningCountersAndTheBaseline) {
    NetworkStatistics& counters = networkStatistics();
    {
        // The inner scope destroys the client right after the save, so the later StatsClient has
        // to read the counters back from the table.
        LoraDatabase::StatsClient client(&connection());
        counters.rx_mic_fails = 1;
        counters.rx_joins_ok = 22;
        counters.pkts_ping_slot = 10;
        counters.tx_ack_dups = 20;
        counters.pkts_missed = 12;  // not stored
        client.saveStatistics();
    }
    EXPECT_EQ("22", value(connection(), "SELECT join_requests_ok FROM network_statistics;"));
    // The UPDATE marks the connection dirty, so the next save copies it to the source.
    EXPECT_TRUE(connection().isDirty());

    resetNetworkStatistics();
    // pkts_missed is set after the reset to show that loading leaves alone any counter that has no
    // column.
    counters.pkts_missed = 5;
    LoraDatabase::StatsClient loaded(&connection());
    EXPECT_EQ(1u, counters.rx_mic_fails);
    EXPECT_EQ(22u, counters.rx_joins_ok);
    EXPECT_EQ(10u, counters.pkts_ping_slot);
    EXPECT_EQ(20u, counters.tx_ack_dups);
    EXPECT_EQ(5u, counters.pkts_missed) << "counters without a column keep their values";
    // Loading also copies the values into the reported baseline, including the counter without a
    // column.
    EXPECT_EQ(22u, reportedNetworkStatistics().rx_joins_ok);
    EXPECT_EQ(5u, reportedNetworkStatistics().pkts_missed);
}

TEST_F(StatsClientTest, MissingRowKeepsTheCountersAndUnreadableColumnsLoadAsAllOnes) {
    networkStatistics().rx_pkts = 3;
    // With the row deleted, the constructor logs the failure and leaves the running counters as
    // they were.
    connection().query(nullptr, "DELETE FROM network_statistics;", false);
    {
        LogCapture log;
        LoraDatabase::StatsClient client(&connection());
        EXPECT_TRUE(log.contains("Failed to retrieve statistics from DB"));
        EXPECT_EQ(3u, networkStatistics().rx_pkts);
    }
    // The text 'junk', and the NULL left in columns that were not inserted, both load as
    // 0xFFFFFFFF, the parser's failure value. The pkt_up column loads into rx_pkts.
    connection().query(nullptr,
                       "INSERT INTO network_statistics (mic_fails, pkt_up, created_at) VALUES ('junk', 9, 'x');",
                       false);
    LoraDatabase::StatsClient client(&connection());
    EXPECT_EQ(0xFFFFFFFFu, networkStatistics().rx_mic_fails);
    EXPECT_EQ(9u, networkStatistics().rx_pkts);
    EXPECT_EQ(0xFFFFFFFFu, networkStatistics().rx_crc_errors) << "NULL column";
}

}  // namespace
