/*
 * Tests for LoraDatabase in per-test folders. A recording subclass checks the order and arguments
 * of delegated deletes and of the process-wide forwarding functions. Other tests open a real
 * database to check session updates, counting, reconnecting and profile reading. A last test
 * checks that each skipped statement is logged once per process.
 */
#include <gtest/gtest.h>

#include "Database/LoraDatabase.h"
#include "Database/SkippedStatements.h"
#include "nrv/Text.h"
#include "DatabaseTestSupport.h"

namespace {

using DatabaseTest::LogCapture;
using DatabaseTest::Rows;
using DatabaseTest::select;

// Records the operations that the tested ones delegate to.
class RecordingLoraDatabase : public LoraDatabase {
public:
    using LoraDatabase::LoraDatabase;
    // Each overridden operation appends one entry, so this vector records both call order and
    // arguments.
    std::vector<std::string> calls;

    void deleteJoinRequests() override { calls.push_back("joins"); }
    void deleteUplinkPackets() override { calls.push_back("uplinks"); }
    void deleteDownlinkPackets() override { calls.push_back("downlinks"); }
    // Arguments are formatted in decimal, so 0x1000 and 0x100 show as "4096 256". Returning true
    // lets a caller tell the call reached this object.
    bool addAddressRange(uint32_t start, uint32_t size) override {
        calls.push_back("range " + std::to_string(start) + " " + std::to_string(size));
        return true;
    }
    void deleteDeviceByAddress(uint32_t devAddr) override { calls.push_back("delete " + std::to_string(devAddr)); }
};

class LoraDatabaseTest : public DatabaseTest::DatabaseFolders {
protected:
    // Databases in these tests are locals destroyed when the test body ends. Clearing the process
    // database first keeps a dangling pointer from reaching the next test.
    void TearDown() override {
        setCurrentDatabase(nullptr);
        DatabaseFolders::TearDown();
    }
};

TEST_F(LoraDatabaseTest, EmptyEuiIsTheUnsetEuiEvenOnAnEmptyDatabase) {
    LoraDatabase database(settings().sourcePath);
    EXPECT_EQ("ff-ff-ff-ff-ff-ff-ff-ff", database.emptyEui().text());
    EXPECT_EQ(0xFFFFFFFFFFFFFFFFull, database.emptyEui().value());
}

// The expected order is join requests, then downlinks, then uplinks.
TEST_F(LoraDatabaseTest, DeleteAllPacketsDeletesJoinRequestsFirstAndUplinksLast) {
    RecordingLoraDatabase database(settings().sourcePath);
    database.deleteAllPackets();
    EXPECT_EQ((std::vector<std::string>{"joins", "downlinks", "uplinks"}), database.calls);
}

// With no process database the forwarding functions return false or do nothing. Once one is set,
// they pass their arguments to it unchanged.
TEST_F(LoraDatabaseTest, ForwardingFunctionsDoNothingWithoutTheProcessDatabase) {
    ASSERT_EQ(nullptr, currentDatabase());
    EXPECT_FALSE(databaseAddAddressRange(0x1000, 0x100));
    databaseDeleteDeviceByAddress(7);
    EXPECT_FALSE(databaseSaveJoinedDevice(1, Lora::EUI(), Lora::EUI(), Lora::EUI(), 0, Lora::CypherKey(),
                                          Lora::CypherKey(), 0, 0, "", "", ""));

    RecordingLoraDatabase database(settings().sourcePath);
    setCurrentDatabase(&database);
    EXPECT_TRUE(databaseAddAddressRange(0x1000, 0x100));
    databaseDeleteDeviceByAddress(7);
    EXPECT_EQ((std::vector<std::string>{"range 4096 256", "delete 7"}), database.calls);
}

TEST_F(LoraDatabaseTest, UpdateSessionJoinEuiWritesTheSessionOfTheDevice) {
    LoraDatabase database(settings().sourcePath);
    database.OpenDatabase();
    SqlDb::Connection& connection = database.connection();
    // Seeds a device and its session through the raw connection. EUI("1") later parses to
    // 0000000000000001, which matches this device_eui.
    connection.query(nullptr,
                     "INSERT INTO end_devices (device_eui, created_at) VALUES ('0000000000000001', 'x');"
                     "INSERT INTO sessions (device_id, join_eui, app_eui, created_at) VALUES (1, 'j', 'a', 'x');",
                     false);

    EXPECT_TRUE(database.updateSessionJoinEui(Lora::EUI("1"), Lora::EUI("00-80-00-00-00-00-e1-9c"),
                                              Lora::EUI("0123456789abcdef"), true));
    // The second argument is stored as app_eui and the third as join_eui, both as plain 16-digit
    // hex. The flag true is stored as 1.
    EXPECT_EQ((Rows{{"0123456789abcdef", "008000000000e19c", "1"}}),
              select(connection, "SELECT join_eui, app_eui, remote_join FROM sessions;"));

    // A device without a row changes nothing and still succeeds.
    EXPECT_TRUE(database.updateSessionJoinEui(Lora::EUI("2"), Lora::EUI("3"), Lora::EUI("4"), false));
    // The row is unchanged, so updating device 2, which has no row, touched nothing.
    EXPECT_EQ((Rows{{"0123456789abcdef", "008000000000e19c", "1"}}),
              select(connection, "SELECT join_eui, app_eui, remote_join FROM sessions;"));

    // Without the sessions table the update fails, returns false and logs. The capture starts
    // after the drop, so it holds only the update's lines.
    connection.query(nullptr, "DROP TABLE sessions;", false);
    LogCapture log;
    EXPECT_FALSE(database.updateSessionJoinEui(Lora::EUI("1"), Lora::EUI("3"), Lora::EUI("4"), false));
    EXPECT_TRUE(log.contains("SQL Query failed to update device eui's"));
}

// A failing statement reads as 0 instead of an error. The opened database holds six device
// profiles, which this test expects.
TEST_F(LoraDatabaseTest, CountReaderGivesZeroForAFailedStatement) {
    LoraDatabase database(settings().sourcePath);
    database.OpenDatabase();
    LoraDatabase::DeviceCountClient failed(&database.connection(), "SELECT count(*) FROM missing_table;");
    EXPECT_EQ(0u, failed.readCount());
    LoraDatabase::DeviceCountClient counted(&database.connection(), "SELECT count(*) FROM device_profiles;");
    EXPECT_EQ(6u, counted.readCount());
}

// The rows are deleted only from the open working copy, after the backup succeeds with 0.
// Reconnecting and finding 6 again shows the source was reloaded.
TEST_F(LoraDatabaseTest, ReconnectLoadsTheSourceAgain) {
    LoraDatabase database(settings().sourcePath);
    database.OpenDatabase();
    ASSERT_EQ(0, database.BackupDatabase(1));
    database.connection().query(nullptr, "DELETE FROM device_profiles;", false);

    EXPECT_TRUE(database.reconnect());
    EXPECT_TRUE(database.isOpen());
    EXPECT_EQ("6", DatabaseTest::value(database.connection(), "SELECT count(*) FROM device_profiles;"));
}

// The selected columns follow the order the reader expects. After the three default profiles,
// ordered by id, one more read gives a record whose id is -1.
TEST_F(LoraDatabaseTest, ProfileReaderGivesTheNoRowRecordPastTheLastRow) {
    LoraDatabase database(settings().sourcePath);
    database.OpenDatabase();
    LoraDatabase::NetworkProfileClient client(
        &database.connection(),
        "SELECT id, network_profile_id, network_profile_uuid, rx1_delay, rx1_datarate_offset, rx2_datarate_index,"
        " rx2_frequency, channel_mask, redundancy, max_duty_cycle, downlink_dwell_time, uplink_dwell_time, max_eirp,"
        " uplink_channels, downlink_channels, adr_ack_limit, adr_ack_delay, ping_slot_periodicity,"
        " ping_slot_datarate, ping_slot_frequency, device_class, class_b_timeout, class_c_timeout, created_at,"
        " updated_at FROM network_profiles ORDER BY id;");
    EXPECT_EQ("DEFAULT-CLASS-A", client.readRow().network_profile_id);
    EXPECT_EQ("DEFAULT-CLASS-B", client.readRow().network_profile_id);
    EXPECT_EQ("DEFAULT-CLASS-C", client.readRow().network_profile_id);
    EXPECT_EQ(-1, client.readRow().id);
}

}  // namespace

namespace {

// noteSkippedStatement returns true the first time it sees a statement and false for repeats. Its
// memory lasts for the whole process.
TEST(SkippedStatements, EachSkippedStatementIsLoggedOnce) {
    // Statements of this run's own: the process remembers every one it noted.
    static int runs = 0;
    // The run counter makes each repetition of this test use new statement texts, so a repeated
    // run does not hit statements already noted.
    const std::string run = " -- run " + std::to_string(++runs);
    const std::string deletion = "DELETE FROM device_statistics" + run;
    const std::string update = "UPDATE end_devices SET class" + run;
    DatabaseTest::LogCapture log;
    EXPECT_TRUE(noteSkippedStatement(deletion, "no such table"));
    EXPECT_FALSE(noteSkippedStatement(deletion, "no such table"));
    EXPECT_TRUE(noteSkippedStatement(update, "no such column"));
    const std::string text = log.text();
    EXPECT_EQ(1u, NRV::Text::count(text, deletion));
    EXPECT_EQ(1u, NRV::Text::count(text, update));
}

}  // namespace
