/*
 * Tests schema creation and the migration chain. A new database is built up to v23, a database
 * stamped with an older version runs only the later steps, and a failing step is rolled back and
 * stops the chain. Legacy node tables are imported through saveJoinedDevice, and keys that differ
 * from the network key go to the allow-list file. buildLayout makes an older database by running
 * the base layout and the migration scripts up to a version. Each test gets back the network
 * server configuration it changed.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include "Database/DatabaseSchema.h"
#include "Database/Exception.h"
#include "Database/LoraDatabase.h"
#include "DatabaseTestSupport.h"
#include "Util/NetworkServerConfig.h"

namespace {

using DatabaseTest::LogCapture;
using DatabaseTest::Rows;
using DatabaseTest::select;
using DatabaseTest::value;

// SetUp fills this file with text, so a test can see whether the open emptied or rewrote it.
const char* const ALLOW_LIST = "/home/root/whitelist.jsonlines";

std::vector<std::string> columnsOf(SqlDb::Connection& connection, const std::string& table) {
    std::vector<std::string> names;
    for (const auto& row : select(connection, "PRAGMA table_info(" + table + ");")) names.push_back(row[1]);
    return names;
}

std::vector<std::string> lastColumnsOf(SqlDb::Connection& connection, const std::string& table, std::size_t count) {
    const std::vector<std::string> names = columnsOf(connection, table);
    // min keeps the start inside the vector when the table has fewer than count columns.
    return std::vector<std::string>(names.end() - static_cast<long>(std::min(count, names.size())), names.end());
}

void run(SqlDb::Connection& connection, const std::string& sql) {
    ASSERT_TRUE(connection.query(nullptr, sql, false)) << sql;
}

// A database in the base layout, stamped with `version` after the steps up
// to it have run.
void buildLayout(SqlDb::Connection& connection, unsigned version) {
    run(connection, DatabaseSchema::CREATE_SCHEMA_TABLE);
    // The base layout carries stamp 17 before any migration step runs.
    run(connection, "UPDATE schema SET version = '17' WHERE rowid = 1;");
    run(connection, DatabaseSchema::CREATE_BASE_LAYOUT);
    for (std::size_t index = 0; index < DatabaseSchema::MIGRATION_STEP_COUNT; ++index) {
        // Steps are chosen by their version, so buildLayout(17) runs none and buildLayout(21) runs
        // every step numbered up to 21.
        if (DatabaseSchema::MIGRATION_STEPS[index].version <= version) {
            run(connection, DatabaseSchema::MIGRATION_STEPS[index].script);
        }
    }
}

class DatabaseMigrationsTest : public DatabaseTest::DatabaseFolders {
protected:
    void SetUp() override {
        DatabaseFolders::SetUp();
        // Written before each test, so an open that leaves the file alone keeps this text.
        NRV::Testing::writeBoardFile(ALLOW_LIST, "left over from before");
        // Saved so that TearDown can undo settings a test makes, such as the netID and the network
        // key.
        m_config = networkServerConfig();
    }
    void TearDown() override {
        networkServerConfig() = m_config;
        DatabaseFolders::TearDown();
    }

private:
    Json::Value m_config;
};

TEST_F(DatabaseMigrationsTest, NewDatabaseIsCreatedAndBroughtToTheLatestLayout) {
    LoraDatabase database(settings().sourcePath);
    SqlDb::Connection& connection = database.connection();
    LogCapture log;
    database.OpenDatabase();

    // A database that does not exist yet reads as v0, so the base layout is created and every step
    // runs.
    EXPECT_TRUE(log.contains("Database version: v0"));
    EXPECT_TRUE(log.contains("Latest version:   v23"));
    EXPECT_TRUE(log.contains("Creating database"));
    for (int step = 18; step <= 23; ++step) {
        EXPECT_TRUE(log.contains("Updated database to v" + std::to_string(step))) << step;
    }
    EXPECT_EQ("23", value(connection, "SELECT version FROM schema;"));
    EXPECT_EQ("1", value(connection, "SELECT count(*) FROM schema;"));

    EXPECT_EQ((Rows{{"adr_policies"}, {"application_networks"}, {"device_profiles"}, {"downlink_packets"},
                    {"downlink_queue"}, {"end_devices"}, {"gateway_statistics"}, {"gateways"}, {"group_gateways"},
                    {"groups"}, {"network_profiles"}, {"network_statistics"}, {"nonces"}, {"schema"}, {"sessions"},
                    {"uplink_packets"}, {"used_dev_nonces"}}),
              select(connection, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'"
                                 " ORDER BY name;"));
    EXPECT_EQ((Rows{{"LW102-OTA-US915", "US915", "1", "1.0.2"},
                    {"LW102-OTA-AU915", "AU915", "1", "1.0.2"},
                    {"LW102-OTA-EU868", "EU868", "1", "1.0.2"},
                    {"LW102-OTA-AS923", "AS923", "1", "1.0.2"},
                    {"LW102-OTA-IN865", "IN865", "1", "1.0.2"},
                    {"LW102-OTA-KR920", "KR920", "1", "1.0.2"}}),
              select(connection, "SELECT device_profile_id, rf_region, supports_class_c, mac_version"
                                 " FROM device_profiles ORDER BY id;"));
    EXPECT_EQ((Rows{{"1", "DEFAULT-CLASS-A", "A"}, {"2", "DEFAULT-CLASS-B", "B"}, {"3", "DEFAULT-CLASS-C", "C"}}),
              select(connection, "SELECT id, network_profile_id, device_class FROM network_profiles ORDER BY id;"));

    const Rows statistics = select(connection, "SELECT * FROM network_statistics;");
    ASSERT_EQ(1u, statistics.size());
    // 24 columns: the id, the 22 counters and created_at.
    ASSERT_EQ(24u, statistics[0].size());
    for (std::size_t column = 1; column <= 22; ++column) EXPECT_EQ("0", statistics[0][column]) << column;
    // 20 characters, as in 2020-01-01T00:00:00Z.
    EXPECT_EQ(20u, statistics[0][23].size()) << "created_at as YYYY-MM-DDTHH:MM:SSZ";

    EXPECT_EQ((std::vector<std::string>{"id", "device_eui", "serial_number", "product_id", "hardware_version",
                                        "firmware_version", "name", "tags", "device_profile_id",
                                        "device_profile_updated_at", "network_profile_id",
                                        "network_profile_updated_at", "rejoin_count", "created_at"}),
              columnsOf(connection, "end_devices"));
    EXPECT_EQ((std::vector<std::string>{"id", "device_id", "nonce", "app_nonce"}), columnsOf(connection, "nonces"));
    EXPECT_EQ((std::vector<std::string>{"created_at", "is_class_b", "beacon_frequency", "multicast"}),
              lastColumnsOf(connection, "sessions", 4));
    EXPECT_EQ((std::vector<std::string>{"updated_at", "adr_step", "adr_min_dr", "adr_max_dr"}),
              lastColumnsOf(connection, "network_profiles", 4));

    // Without node tables the allow-list is emptied, and the new layout is
    // marked for the next save.
    EXPECT_EQ("", NRV::Testing::readBoardFile(ALLOW_LIST));
    // Migration leaves no transaction open.
    EXPECT_FALSE(connection.isInTransaction());
    EXPECT_TRUE(connection.isDirty());
}

TEST_F(DatabaseMigrationsTest, Version17DatabaseKeepsItsDevicesAndLinksThemToTheClassProfiles) {
    LoraDatabase database(settings().sourcePath);
    SqlDb::Connection& connection = database.connection();
    buildLayout(connection, 17);
    // Device 4 has the class Q, device 5 has the EUI ending in ff, and the session of device 5 has
    // dev_addr 4294967295.
    run(connection,
        "INSERT INTO end_devices (device_eui, name, class, rejoin_count, created_at) VALUES"
        " ('0000000000000001', 'alpha', 'A', 2, '2020-01-01T00:00:00Z'),"
        " ('0000000000000002', 'bravo', 'B', 0, '2020-01-02T00:00:00Z'),"
        " ('0000000000000003', 'charlie', 'C', 0, '2020-01-03T00:00:00Z'),"
        " ('0000000000000004', 'delta', 'Q', 0, '2020-01-04T00:00:00Z'),"
        " ('00000000000000ff', 'broken', 'A', 0, '2020-01-05T00:00:00Z');"
        "INSERT INTO sessions (device_id, dev_addr, created_at) VALUES (1, 4660, 'x'), (5, 4294967295, 'y');");

    LogCapture log;
    database.OpenDatabase();
    EXPECT_TRUE(log.contains("Database version: v17"));
    EXPECT_FALSE(log.contains("Creating database"));
    EXPECT_TRUE(log.contains("Updated database to v18"));
    EXPECT_TRUE(log.contains("Updated database to v23"));

    EXPECT_EQ("23", value(connection, "SELECT version FROM schema;"));
    // Classes A, B and C link to network profiles 1 to 3. The unknown class Q also links to 3, and
    // the device ending in ff is gone.
    EXPECT_EQ((Rows{{"1", "0000000000000001", "alpha", "1", "2", "2020-01-01T00:00:00Z"},
                    {"2", "0000000000000002", "bravo", "2", "0", "2020-01-02T00:00:00Z"},
                    {"3", "0000000000000003", "charlie", "3", "0", "2020-01-03T00:00:00Z"},
                    {"4", "0000000000000004", "delta", "3", "0", "2020-01-04T00:00:00Z"}}),
              select(connection, "SELECT id, device_eui, name, network_profile_id, rejoin_count, created_at"
                                 " FROM end_devices ORDER BY id;"));
    // Only the session of device 1 remains, and its multicast takes the default 0.
    EXPECT_EQ((Rows{{"1", "4660", "0"}}), select(connection, "SELECT device_id, dev_addr, multicast FROM sessions;"));
}

TEST_F(DatabaseMigrationsTest, Version21KeepsOnlyTheFirstNonceRowOfADevice) {
    LoraDatabase database(settings().sourcePath);
    SqlDb::Connection& connection = database.connection();
    buildLayout(connection, 21);
    ASSERT_EQ("21", value(connection, "SELECT version FROM schema;"));
    // Device 7 has two nonce rows; only the first, with nonce 1, may survive step 22.
    run(connection, "INSERT INTO nonces (device_id, nonce, app_nonce) VALUES (7, 1, 10), (7, 2, 20), (8, 3, 30);");

    LogCapture log;
    database.OpenDatabase();
    EXPECT_FALSE(log.contains("Updated database to v21"));
    EXPECT_TRUE(log.contains("Updated database to v22"));
    EXPECT_EQ((Rows{{"7", "1", "10"}, {"8", "3", "30"}}),
              select(connection, "SELECT device_id, nonce, app_nonce FROM nonces ORDER BY id;"));
    // Foreign key enforcement is on after the migration.
    EXPECT_EQ("1", value(connection, "PRAGMA foreign_keys;"));
}

TEST_F(DatabaseMigrationsTest, LatestDatabaseIsLeftUntouched) {
    LoraDatabase database(settings().sourcePath);
    SqlDb::Connection& connection = database.connection();
    database.OpenDatabase();
    // The save leaves the connection clean, so isDirty below shows that the second open changed
    // nothing.
    ASSERT_EQ(SQLITE_OK, connection.saveIfDirty(true));
    // Rows like those the steps dropped in the v17 test stay here, because no step runs at v23.
    run(connection, " INSERT INTO end_devices (device_eui, created_at) VALUES ('00000000000000ff', 'x');"
                    "INSERT INTO sessions (device_id, dev_addr, created_at) VALUES (1, 4294967295, 'x');");

    LogCapture log;
    database.OpenDatabase();
    EXPECT_TRUE(log.contains("Database version: v23"));
    EXPECT_FALSE(log.contains("Updated database"));
    EXPECT_EQ("1", value(connection, "SELECT count(*) FROM sessions WHERE dev_addr = 4294967295;"));
    EXPECT_FALSE(connection.isDirty());
}

TEST_F(DatabaseMigrationsTest, FailedStepIsRolledBackAndStopsTheChain) {
    LoraDatabase database(settings().sourcePath);
    SqlDb::Connection& connection = database.connection();
    buildLayout(connection, 19);
    // Step 20 adds this column again and fails after it replaced the nonces.
    run(connection, "ALTER TABLE sessions ADD multicast SHORT INTEGER DEFAULT 0;");
    run(connection, "INSERT INTO nonces (device_id, nonce, count_seen, first_seen, last_seen) VALUES (1, 5, 1, 'a', 'b');");

    LogCapture log;
    database.OpenDatabase();
    EXPECT_TRUE(log.contains("Failed to update database to v20"));
    // No later step is tried after the failure.
    EXPECT_FALSE(log.contains("database to v21"));
    EXPECT_FALSE(connection.isInTransaction());
    EXPECT_EQ("19", value(connection, "SELECT version FROM schema;"));
    // The nonce row from before step 20 is back, since the step's changes were rolled back.
    EXPECT_EQ((Rows{{"1", "5", "1"}}), select(connection, "SELECT device_id, nonce, count_seen FROM nonces;"));

    // Later statements are not caught in the abandoned transaction.
    run(connection, "INSERT INTO gateways (gateway_eui, protocol_version, ip_address, ip_port, last_seen, created_at)"
                    " VALUES ('0102030405060708', 2, '1.2.3.4', '1700', 'x', 'x');");
    // The file reopened from the source path holds the gateway, so the save wrote it.
    ASSERT_EQ(SQLITE_OK, connection.saveIfDirty(true));
    SqlDb::Connection reopened(settings().sourcePath);
    EXPECT_EQ("1", value(reopened, "SELECT count(*) FROM gateways;"));
}

// Records the devices handed to the joined-device store.
class RecordingDatabase : public LoraDatabase {
public:
    using LoraDatabase::LoraDatabase;
    struct Call {
        uint32_t devAddr;
        std::string deviceEui, joinEui, applicationEui;
        uint32_t netId;
        std::string networkKey, applicationKey;
        uint32_t up, down;
        std::string deviceClass;
    };
    std::vector<Call> calls;

    bool saveJoinedDevice(uint32_t devAddr, const Lora::EUI& deviceEui, const Lora::EUI& joinEui,
                          const Lora::EUI& applicationEui, uint32_t netId, const Lora::CypherKey& networkKey,
                          const Lora::CypherKey& applicationKey, uint32_t up, uint32_t down,
                          const std::string& deviceClass, const std::string&, const std::string&) override {
        // EUIs and keys are kept as text so the test compares strings; the last two arguments are
        // ignored.
        calls.push_back({devAddr, deviceEui.plainText(), joinEui.plainText(), applicationEui.plainText(), netId,
                         networkKey.text(), applicationKey.text(), up, down, deviceClass});
        return true;
    }
};

// The test checks that every one of these tables is gone after the open; network and statistics
// hold no rows.
void buildNodeTables(SqlDb::Connection& connection) {
    run(connection,
        "CREATE TABLE nodes (address TEXT, appeui TEXT, deveui TEXT, authenticationkey TEXT, encryptionkey TEXT,"
        " lastdownmsgseqno TEXT, lastmessagems TEXT, jointime TEXT, class TEXT);"
        "CREATE TABLE packets (node TEXT, seqno TEXT);"
        "CREATE TABLE appkeys (deveui TEXT, appeui TEXT, appkey TEXT);"
        "CREATE TABLE network (x); CREATE TABLE statistics (x);");
}

TEST_F(DatabaseMigrationsTest, NodeDevicesAreImportedAndOwnKeysGoToTheAllowList) {
    // netID 000013 gives the netId 0x13 checked below. The network key equals node 1's app key, so
    // only node 2 goes to the allow-list.
    networkServerConfig()["lora"]["netID"] = "000013";
    networkServerConfig()["network"]["key"] = "00112233445566778899aabbccddeeff";
    RecordingDatabase database(settings().sourcePath);
    SqlDb::Connection& connection = database.connection();
    buildNodeTables(connection);
    // EUIs are stored with dashes here; the import hands them on without dashes.
    run(connection,
        "INSERT INTO nodes VALUES ('0000abcd', '00-00-00-00-00-00-00-a1', '00-00-00-00-00-00-00-d1',"
        " '0102030405060708090a0b0c0d0e0f10', '1112131415161718191a1b1c1d1e1f20', '41', '1000',"
        " '2019-05-01 10:00:00', 'A');"
        "INSERT INTO nodes VALUES ('0000abce', '00-00-00-00-00-00-00-a2', '00-00-00-00-00-00-00-d2',"
        " '2122232425262728292a2b2c2d2e2f30', '3132333435363738393a3b3c3d3e3f40', '7', '2000',"
        " '2019-05-02 10:00:00', 'C');"
        "INSERT INTO packets VALUES ('0000abcd', '12'), ('0000abce', 'none');"
        "INSERT INTO appkeys VALUES ('00-00-00-00-00-00-00-d1', '00-00-00-00-00-00-00-a1',"
        " '00112233445566778899aabbccddeeff');"
        "INSERT INTO appkeys VALUES ('00-00-00-00-00-00-00-d2', '00-00-00-00-00-00-00-a2',"
        " 'A0A1A2A3A4A5A6A7A8A9AAABACADAEAF');");

    database.OpenDatabase();

    ASSERT_EQ(2u, database.calls.size());
    const RecordingDatabase::Call& first = database.calls[0];
    EXPECT_EQ(0xabcdu, first.devAddr);
    EXPECT_EQ("00000000000000d1", first.deviceEui);
    EXPECT_EQ("00000000000000a1", first.joinEui);
    EXPECT_EQ("00000000000000a1", first.applicationEui);
    EXPECT_EQ(0x13u, first.netId);
    EXPECT_EQ("0102030405060708090a0b0c0d0e0f10", first.networkKey);
    EXPECT_EQ("1112131415161718191a1b1c1d1e1f20", first.applicationKey);
    // up comes from packets.seqno, 12, and down 42 is one more than lastdownmsgseqno 41.
    EXPECT_EQ(12u, first.up);
    EXPECT_EQ(42u, first.down);
    EXPECT_EQ("A", first.deviceClass);
    EXPECT_EQ(0u, database.calls[1].up) << "an unreadable uplink counter imports as 0";

    // Only the node whose key differs from the network key is listed.
    EXPECT_EQ("{\n\t\"appeui\" : \"00000000000000a2\",\n\t\"appkey\" : \"a0d2eebaa5bcf54bff675019b79e54f3\",\n"
              "\t\"class\" : \"C\",\n\t\"deveui\" : \"00000000000000d2\"\n}",
              NRV::Testing::readBoardFile(ALLOW_LIST));
    struct stat info;
    ASSERT_EQ(0, ::stat(NRV::Paths::map(ALLOW_LIST).c_str(), &info));
    EXPECT_EQ(0600u, info.st_mode & 0777u);

    EXPECT_EQ("0", value(connection, "SELECT count(*) FROM sqlite_master WHERE name IN"
                                     " ('nodes', 'appkeys', 'network', 'packets', 'statistics');"));
    EXPECT_EQ("23", value(connection, "SELECT version FROM schema;"));
}

TEST_F(DatabaseMigrationsTest, NodeWithAnUnreadableAddressStopsTheOpen) {
    RecordingDatabase database(settings().sourcePath);
    buildNodeTables(database.connection());
    run(database.connection(), "INSERT INTO nodes VALUES ('zz', '', '', '', '', '1', '1', '', 'A');"
                               "INSERT INTO packets VALUES ('zz', '1');");
    // The address zz does not parse, so the open throws before any device is saved, and the
    // allow-list ends up empty.
    EXPECT_THROW(database.OpenDatabase(), Exception);
    EXPECT_TRUE(database.calls.empty());
    EXPECT_EQ("", NRV::Testing::readBoardFile(ALLOW_LIST));
}

}  // namespace
