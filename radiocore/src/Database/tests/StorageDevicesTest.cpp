// Devices and sessions written to and read back from a real database.
#include <gtest/gtest.h>

#include "Database/Exception.h"
#include "nrv/Text.h"
#include "StorageTestSupport.h"

namespace {

using DatabaseTest::LogCapture;
using DatabaseTest::Rows;

// Shared identifiers for every test. The helpers below default to DEVICE_EUI and DEV_ADDR, so a
// test that names neither acts on this one device and its session.
const Lora::EUI DEVICE_EUI("00-11-22-33-44-55-66-77");
const Lora::EUI JOIN_EUI("00-00-00-00-00-00-00-01");
const Lora::EUI APP_EUI("00-99-99-99-a0-00-00-00");
const Lora::CypherKey NETWORK_KEY("000102030405060708090a0b0c0d0e0f");
const Lora::CypherKey APPLICATION_KEY("f0e0d0c0b0a090807060504030201000");
// The same address is given as the hex text "01020304" in the addSession test, and the lookups
// there find it under this value.
const uint32_t DEV_ADDR = 0x01020304;

// Builds a JSON object from name/value pairs in the order given. Each pair is assigned in turn, so
// a name given twice keeps its last value.
Json::Value object(std::initializer_list<std::pair<const char*, Json::Value>> members) {
    Json::Value result(Json::objectValue);
    for (const auto& member : members) result[member.first] = member.second;
    return result;
}

// Before each test, SetUp loads the profile lists. The profile names used below then resolve to
// row ids: the join tests expect id 3 for both "LW102-OTA-EU868" and "DEFAULT-CLASS-C".
class StorageDevicesTest : public StorageTest::Database {
protected:
    void SetUp() override {
        Database::SetUp();
        loadProfileLists();
    }

    // Stores a joined device with net id 0x13, up counter 5, down counter 7 and an empty class
    // string. The later tests check those values back, e.g. up_counter 5 and nwk_down_counter 7 on
    // a session that no test has touched.
    bool saveJoined(const Lora::EUI& eui, uint32_t devAddr, const std::string& deviceProfile = "LW102-OTA-EU868",
                    const std::string& networkProfile = "DEFAULT-CLASS-C") {
        return database->saveJoinedDevice(devAddr, eui, JOIN_EUI, APP_EUI, 0x13, NETWORK_KEY, APPLICATION_KEY, 5, 7,
                                          "", deviceProfile, networkProfile);
    }
    // The column name is spliced into the SQL unquoted, so a caller can pass an expression such as
    // typeof(serial_number). The device is matched by the EUI's plain text form.
    std::string deviceColumn(const std::string& column, const Lora::EUI& eui = DEVICE_EUI) {
        return value("SELECT " + column + " FROM end_devices WHERE device_eui = '" + eui.plainText() + "'");
    }
    // Like deviceColumn, but the session is matched by its numeric dev_addr, which defaults to
    // DEV_ADDR.
    std::string sessionColumn(const std::string& column, uint32_t devAddr = DEV_ADDR) {
        return value("SELECT " + column + " FROM sessions WHERE dev_addr = " + std::to_string(devAddr));
    }
};

// Both lookups must give the same session field by field. The loop runs the checks once on the row
// found by EUI and once on the row found by address.
TEST_F(StorageDevicesTest, JoinedDeviceIsReadBackThroughEveryLookUp) {
    ASSERT_TRUE(saveJoined(DEVICE_EUI, DEV_ADDR));

    for (const SessionRow& session :
         {database->getDeviceSessionByEui(DEVICE_EUI), database->getDeviceSessionByAddress(DEV_ADDR)}) {
        EXPECT_EQ(DEV_ADDR, session.dev_addr);
        EXPECT_EQ(DEVICE_EUI, session.device_eui);
        EXPECT_EQ(JOIN_EUI, session.join_eui);
        EXPECT_EQ(APP_EUI, session.app_eui);
        EXPECT_EQ(0x13, session.net_id);
        EXPECT_EQ(NETWORK_KEY, session.fnwk_sint_key);
        EXPECT_EQ(APPLICATION_KEY, session.app_senc_key);
        EXPECT_EQ(5u, session.up_counter);
        EXPECT_EQ(7u, session.nwk_down_counter);
        EXPECT_TRUE(session.created_at.valid);
        EXPECT_EQ("LW102-OTA-EU868", session.device_profile_id);
        EXPECT_EQ("DEFAULT-CLASS-C", session.network_profile_id);
        EXPECT_EQ(Lora::EUI(), session.last_gateway_eui);
    }
    // The join EUI was passed in dashed form but is stored as sixteen hex digits with no
    // separators.
    EXPECT_EQ("0000000000000001", sessionColumn("join_eui"));

    const DeviceRow device = database->getDeviceByAddress(DEV_ADDR);
    EXPECT_EQ(DEVICE_EUI, device.device_eui);
    EXPECT_EQ(3, device.network_profile_id.value());
    EXPECT_EQ(3, device.device_profile_id.value());
    // No class was given to saveJoined, and the device still reads back as class "A".
    EXPECT_EQ("A", device.device_class);
    // The timestamp is 20 characters long, the length of a form such as "2020-01-01T00:00:00Z".
    EXPECT_EQ(20u, device.created_at.size());

    uint32_t devAddr = 0;
    EXPECT_TRUE(database->getDeviceAddress(DEVICE_EUI, devAddr));
    EXPECT_EQ(DEV_ADDR, devAddr);
    // Only the device's own EUI has an end_devices row. JOIN_EUI is a valid EUI but was never
    // stored as a device.
    EXPECT_TRUE(database->getDeviceRowId(DEVICE_EUI));
    EXPECT_FALSE(database->getDeviceRowId(JOIN_EUI));
    EXPECT_EQ(DeviceRow::NO_ROW, database->getDeviceByAddress(DEV_ADDR + 1).id);
}

// The all-ones address is refused before anything is stored. Then a second join of an EUI that
// already has a session is refused, even with a new address.
TEST_F(StorageDevicesTest, JoinedDeviceIsRefusedForAnInvalidAddressOrAnExistingSession) {
    {
        LogCapture log;
        EXPECT_FALSE(saveJoined(DEVICE_EUI, 0xFFFFFFFF));
        EXPECT_TRUE(log.contains("Add device called with invalid address"));
    }
    ASSERT_TRUE(saveJoined(DEVICE_EUI, DEV_ADDR));
    // Empty profile names are passed here, so the check below that the profile link is still 3
    // shows the refused call left the first row unchanged.
    EXPECT_FALSE(saveJoined(DEVICE_EUI, DEV_ADDR + 1, "", ""));
    EXPECT_EQ("1", value("SELECT count(*) FROM sessions"));
    EXPECT_EQ("3", deviceColumn("network_profile_id"));
}

// The device is provisioned first, with a name. Joining then updates that row instead of adding a
// second one. Profile names that match nothing are linked as 0, and the network profile time gets
// a 20-character timestamp.
TEST_F(StorageDevicesTest, JoinedDeviceLinksUnknownProfilesAsZeroAndUpdatesAProvisionedDevice) {
    ASSERT_TRUE(database->addDevice(object({{"deveui", DEVICE_EUI.text()}, {"name", "provisioned"}})));
    ASSERT_TRUE(saveJoined(DEVICE_EUI, DEV_ADDR, "no such profile", "no such profile"));
    EXPECT_EQ("1", value("SELECT count(*) FROM end_devices"));
    EXPECT_EQ("provisioned", deviceColumn("name"));
    EXPECT_EQ("0", deviceColumn("device_profile_id"));
    EXPECT_EQ("0", deviceColumn("network_profile_id"));
    EXPECT_EQ(20u, deviceColumn("network_profile_updated_at").size());
}

// With the sessions table dropped, the device step can still run but the session insert fails. The
// log names the device by its dashed EUI.
TEST_F(StorageDevicesTest, JoinedDeviceReportsAFailedSessionInsert) {
    execute("DROP TABLE sessions;");
    LogCapture log;
    EXPECT_FALSE(saveJoined(DEVICE_EUI, DEV_ADDR));
    EXPECT_TRUE(log.contains("SQL Query failed to add session for device 00-11-22-33-44-55-66-77"));
}

// The join is tried twice. Neither table keeps a row, so a failed join leaves no device behind. No
// "SQL error" line is logged, and the class INSERT text appears in the log at most once
// (EXPECT_GE(1u, n) means n <= 1).
TEST_F(StorageDevicesTest, JoinedDeviceWithAClassIsNotStoredOnALayoutWithoutThatColumn) {
    LogCapture log;
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(database->saveJoinedDevice(DEV_ADDR, DEVICE_EUI, JOIN_EUI, APP_EUI, 0, NETWORK_KEY,
                                                APPLICATION_KEY, 0, 1, "B", "", ""));
    }
    EXPECT_EQ("0", value("SELECT count(*) FROM end_devices"));
    EXPECT_EQ("0", value("SELECT count(*) FROM sessions"));
    EXPECT_FALSE(log.contains("SQL error"));
    EXPECT_GE(1u, NRV::Text::count(log.text(), "INSERT INTO end_devices (device_eui, class, created_at)"));
}

// Each awkward text is written to all six information columns and must read back unchanged. Each
// round uses a fresh EUI (0x101, 0x102, ...), so the adds never collide. The final count shows no
// text was dropped or stored twice.
TEST_F(StorageDevicesTest, DeviceInformationTextsAreStoredLiterally) {
    uint64_t euiValue = 0x100;
    for (const std::string& text : StorageTest::nastyTexts()) {
        SCOPED_TRACE(text);
        const Lora::EUI eui = Lora::EUI::fromValue(++euiValue);
        ASSERT_TRUE(database->addDevice(object({{"deveui", eui.text()},
                                                {"name", text},
                                                {"serial_number", text},
                                                {"product_id", text},
                                                {"hardware_version", text},
                                                {"firmware_version", text},
                                                {"tags", text}})));
        const Rows stored = rows(
            "SELECT name, serial_number, product_id, hardware_version, firmware_version, tags FROM end_devices"
            " WHERE device_eui = '" + eui.plainText() + "'");
        ASSERT_EQ(1u, stored.size());
        for (const std::string& column : stored[0]) EXPECT_EQ(text, column);

        // The update adds a suffix to two columns, so the check sees new values rather than the
        // ones just added.
        Json::Value change = object({{"deveui", eui.text()}, {"name", text + "!"}, {"tags", text + "?"}});
        ASSERT_TRUE(database->updateDeviceInfo(change));
        EXPECT_EQ(text + "!", deviceColumn("name", eui));
        EXPECT_EQ(text + "?", deviceColumn("tags", eui));
    }
    EXPECT_EQ(std::to_string(StorageTest::nastyTexts().size()), value("SELECT count(*) FROM end_devices"));
}

// JSON numbers are stored as text. 12345 becomes "12345" with typeof text, 1.5 becomes "1.5", and
// the text "007" keeps its leading zeros.
TEST_F(StorageDevicesTest, DeviceInformationGivenAsNumbersIsKeptAsText) {
    ASSERT_TRUE(database->addDevice(object({{"deveui", DEVICE_EUI.text()},
                                            {"serial_number", 12345},
                                            {"product_id", "007"},
                                            {"hardware_version", 1.5}})));
    EXPECT_EQ("text", deviceColumn("typeof(serial_number)"));
    EXPECT_EQ("12345", deviceColumn("serial_number"));
    EXPECT_EQ("007", deviceColumn("product_id"));
    EXPECT_EQ("1.5", deviceColumn("hardware_version"));

    // The same rule holds for updates: the number 2 is stored as the text "2".
    Json::Value change = object({{"deveui", DEVICE_EUI.text()}, {"firmware_version", 2}});
    ASSERT_TRUE(database->updateDeviceInfo(change));
    EXPECT_EQ("text", deviceColumn("typeof(firmware_version)"));
    EXPECT_EQ("2", deviceColumn("firmware_version"));
}

// Profiles named by text are stored as their row ids (2 for both names here). For the second
// device, a number is stored as the id itself (3).
TEST_F(StorageDevicesTest, AddDeviceStoresTheRowIdsOfProfilesNamedByText) {
    ASSERT_TRUE(database->addDevice(object({{"deveui", DEVICE_EUI.text()},
                                            {"network_profile_id", "DEFAULT-CLASS-B"},
                                            {"device_profile_id", "LW102-OTA-AU915"},
                                            {"rejoin_count", 2},
                                            {"last_seen", "2020-01-01T00:00:00Z"}})));
    EXPECT_EQ("2", deviceColumn("network_profile_id"));
    EXPECT_EQ("2", deviceColumn("device_profile_id"));
    EXPECT_EQ("2", deviceColumn("rejoin_count"));

    const Lora::EUI second("0011223344556688");
    ASSERT_TRUE(database->addDevice(object({{"deveui", second.text()}, {"network_profile_id", 3}})));
    EXPECT_EQ("3", deviceColumn("network_profile_id", second));
}

// Refused inputs: a profile name with a trailing quote and a profile named after a column are both
// looked up as plain values and not found. A non-numeric rejoin count and a numeric deveui make
// the insert fail.
TEST_F(StorageDevicesTest, AddDeviceRefusesUnknownProfilesAndUnstorableMembers) {
    struct Case {
        Json::Value device;
        const char* message;
    };
    const std::vector<Case> cases = {
        {object({{"deveui", DEVICE_EUI.text()}, {"network_profile_id", "DEFAULT-CLASS-B\""}}),
         "Failed to add device record, network profile not found"},
        {object({{"deveui", DEVICE_EUI.text()}, {"device_profile_id", "network_profile_id"}}),
         "Failed to add device record, device profile not found"},
        {object({{"deveui", DEVICE_EUI.text()}, {"rejoin_count", "two"}}), "SQL Query failed to add device record"},
        {object({{"deveui", 17}}), "SQL Query failed to add device record"},
    };
    for (const Case& test : cases) {
        LogCapture log;
        EXPECT_FALSE(database->addDevice(test.device));
        EXPECT_TRUE(log.contains(test.message)) << test.message;
    }
    // An object with no deveui is refused. The count of 0 shows that no case above stored a
    // partial row.
    EXPECT_FALSE(database->addDevice(object({{"name", "no eui"}})));
    EXPECT_EQ("0", value("SELECT count(*) FROM end_devices"));

    // Adding the same EUI twice fails at the SQL step, so the second add is refused.
    ASSERT_TRUE(database->addDevice(object({{"deveui", DEVICE_EUI.text()}})));
    LogCapture log;
    EXPECT_FALSE(database->addDevice(object({{"deveui", DEVICE_EUI.text()}})));
    EXPECT_TRUE(log.contains("SQL Query failed to add device record"));
}

// updateDeviceInfo removes "deveui" from the caller's object.
TEST_F(StorageDevicesTest, UpdateDeviceInfoTakesTheEuiOutAndNeedsSomethingToWrite) {
    ASSERT_TRUE(database->addDevice(object({{"deveui", DEVICE_EUI.text()}})));
    Json::Value change = object({{"deveui", DEVICE_EUI.text()},
                                 {"device_profile_id", 4},
                                 {"network_profile_id", "2"},
                                 {"rejoin_count", 9}});
    // Only some members are written here: device_profile_id becomes 4, network_profile_id given as
    // the text "2" reads back empty, and rejoin_count stays 0.
    ASSERT_TRUE(database->updateDeviceInfo(change));
    EXPECT_FALSE(change.isMember("deveui"));
    EXPECT_EQ("4", deviceColumn("device_profile_id"));
    EXPECT_EQ("", deviceColumn("network_profile_id"));
    EXPECT_EQ("0", deviceColumn("rejoin_count"));

    // With only rejoin_count left besides the EUI, there is nothing to write, so the call is
    // refused. An object without an EUI is refused as well.
    Json::Value nothing = object({{"deveui", DEVICE_EUI.text()}, {"rejoin_count", 9}});
    EXPECT_FALSE(database->updateDeviceInfo(nothing));
    Json::Value noEui = object({{"name", "x"}});
    EXPECT_FALSE(database->updateDeviceInfo(noEui));
}

TEST_F(StorageDevicesTest, UpdateSessionWritesEveryMemberThatHasAColumn) {
    ASSERT_TRUE(saveJoined(DEVICE_EUI, DEV_ADDR));
    // Integer members are not taken from a fixed list: a column the table
    // gains is written too, also after earlier updates read the layout.
    Json::Value earlier = object({{"deveui", DEVICE_EUI.text()}, {"up_counter", 6}});
    // This update runs before the column is added, so any layout read here does not yet include
    // rx_window_hint.
    ASSERT_TRUE(database->updateSession(earlier));
    execute("ALTER TABLE sessions ADD rx_window_hint INTEGER DEFAULT 0;");
    // The members mix a column added after the earlier update, an unknown name, hex and dashed
    // texts, a text holding a quote and a comment marker, a float, a created_at that must not be
    // written, a negative value, and a name that is itself SQL text.
    Json::Value session = object({{"deveui", DEVICE_EUI.text()},
                                  {"rx_window_hint", 2},
                                  {"unknown", 1},
                                  {"joineui", "00-00-00-00-00-00-00-01"},
                                  {"dev_addr", "0a0b0c0d"},
                                  {"up_counter", 9},
                                  {"rx2_frequency", 923.2875},
                                  {"channel_mask", "ff\"00 --"},
                                  {"beacon_datarate", 3},
                                  {"created_at", "ignored"},
                                  {"status_snr", -5},
                                  {"up_counter = 0; DROP TABLE sessions; --", 1}});
    // As with device updates, the EUI is removed from the caller's object, and so is
    // beacon_datarate.
    ASSERT_TRUE(database->updateSession(session));
    EXPECT_FALSE(session.isMember("deveui"));
    EXPECT_FALSE(session.isMember("beacon_datarate"));

    // dev_addr was changed to 0x0a0b0c0d through the text "0a0b0c0d", so the checks look the
    // session up under the new address.
    const SessionDetailRow row = database->getSessionByAddress(0x0a0b0c0d);
    // On this path join_eui is stored as "01", not as the sixteen digits saveJoined writes, yet it
    // reads back equal to JOIN_EUI.
    EXPECT_EQ("01", sessionColumn("join_eui", 0x0a0b0c0d));
    EXPECT_EQ(JOIN_EUI, row.join_eui);
    EXPECT_EQ(9u, row.up_counter);
    EXPECT_EQ("923.2875", sessionColumn("rx2_frequency", 0x0a0b0c0d));
    EXPECT_EQ("ff\"00 --", row.channel_mask);
    EXPECT_EQ(-5, row.status_snr);
    // created_at still holds a 20-character timestamp, so the "ignored" member was not written.
    EXPECT_EQ(20u, row.created_at.size());
    EXPECT_EQ("2", sessionColumn("rx_window_hint", 0x0a0b0c0d));

    // An object whose only member besides the EUI is unknown has nothing to write and is refused,
    // just like one with no EUI.
    Json::Value nothing = object({{"deveui", DEVICE_EUI.text()}, {"unknown", 1}});
    EXPECT_FALSE(database->updateSession(nothing));
    Json::Value noEui = object({{"up_counter", 1}});
    EXPECT_FALSE(database->updateSession(noEui));
}

// The trigger aborts every UPDATE on sessions, so the statement fails at run time. updateSession
// must return false and log the failure.
TEST_F(StorageDevicesTest, UpdateSessionReportsAFailedStatement) {
    ASSERT_TRUE(saveJoined(DEVICE_EUI, DEV_ADDR));
    execute("CREATE TRIGGER refuse_updates BEFORE UPDATE ON sessions BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    Json::Value session = object({{"deveui", DEVICE_EUI.text()}, {"up_counter", 9}});
    LogCapture log;
    EXPECT_FALSE(database->updateSession(session));
    EXPECT_TRUE(log.contains("SQL Query failed to update session record"));
}

// The device is added first so the session has a device to belong to. The keys and net id are
// given as hex text, and "000013" reads back as 0x13.
TEST_F(StorageDevicesTest, AddSessionStoresTheGivenKeysAndTableDefaults) {
    ASSERT_TRUE(database->addDevice(object({{"deveui", DEVICE_EUI.text()}})));
    const Json::Value session = object({{"deveui", DEVICE_EUI.text()},
                                        {"joineui", JOIN_EUI.text()},
                                        {"appeui", APP_EUI.text()},
                                        {"dev_addr", "01020304"},
                                        {"net_id", "000013"},
                                        {"app_senc_key", APPLICATION_KEY.text()},
                                        {"fnwk_sint_key", NETWORK_KEY.text()}});
    ASSERT_TRUE(database->addSession(session));
    const SessionDetailRow row = database->getSessionByAddress(DEV_ADDR);
    EXPECT_EQ(DEVICE_EUI, row.device_eui);
    EXPECT_EQ(APP_EUI, row.app_eui);
    EXPECT_EQ(0x13u, row.net_id);
    EXPECT_EQ(APPLICATION_KEY, row.app_senc_key);
    EXPECT_EQ(NETWORK_KEY, row.fnwk_sint_key);
    // rx1_delay and redundancy were not given, and both read back as 1.
    EXPECT_EQ(1, row.rx1_delay);
    EXPECT_EQ(1, row.redundancy);

    // Each refused copy differs from the accepted session in one member only. The final count of 1
    // shows none of them was stored.
    for (const char* devAddr : {"00000000", "ffffffff"}) {
        Json::Value refused = session;
        refused["dev_addr"] = devAddr;
        EXPECT_FALSE(database->addSession(refused)) << devAddr;
    }
    Json::Value zeroEui = session;
    zeroEui["deveui"] = "0000000000000000";
    EXPECT_FALSE(database->addSession(zeroEui));
    EXPECT_EQ("1", value("SELECT count(*) FROM sessions"));
}

// Two joined sessions. All four writes name DEV_ADDR, and the second session must keep the values
// saveJoined gave it (5, 7, not class B, the first network key).
TEST_F(StorageDevicesTest, SessionWritesByAddressReachOnlyThatSession) {
    ASSERT_TRUE(saveJoined(DEVICE_EUI, DEV_ADDR));
    ASSERT_TRUE(saveJoined(Lora::EUI("0011223344556688"), DEV_ADDR + 1));
    const Lora::CypherKey newNetworkKey("11111111111111111111111111111111");
    const Lora::CypherKey newApplicationKey("22222222222222222222222222222222");
    database->updateUpCounter(DEV_ADDR, 100);
    database->updateDownCounter(DEV_ADDR, 200);
    database->setSessionClassB(DEV_ADDR, 1);
    database->saveSessionKeys(DEV_ADDR, newNetworkKey, newApplicationKey);

    const SessionDetailRow changed = database->getSessionByAddress(DEV_ADDR);
    EXPECT_EQ(100u, changed.up_counter);
    EXPECT_EQ(200u, changed.nwk_down_counter);
    EXPECT_EQ(1, changed.is_class_b);
    EXPECT_EQ(newNetworkKey, changed.fnwk_sint_key);
    EXPECT_EQ(newApplicationKey, changed.app_senc_key);

    const SessionDetailRow other = database->getSessionByAddress(DEV_ADDR + 1);
    EXPECT_EQ(5u, other.up_counter);
    EXPECT_EQ(7u, other.nwk_down_counter);
    EXPECT_EQ(0, other.is_class_b);
    EXPECT_EQ(NETWORK_KEY, other.fnwk_sint_key);
}

TEST_F(StorageDevicesTest, UpdateDeviceFieldWritesOnlyRealColumns) {
    ASSERT_TRUE(saveJoined(DEVICE_EUI, DEV_ADDR));
    // Setting 'old' first makes the refresh of network_profile_updated_at visible when
    // network_profile_id is written.
    execute("UPDATE end_devices SET network_profile_updated_at = 'old';");
    database->updateDeviceFrequency(DEV_ADDR, "network_profile_id", "2");
    EXPECT_EQ("2", deviceColumn("network_profile_id"));
    EXPECT_NE("old", deviceColumn("network_profile_updated_at"));
    database->updateDeviceFrequency(DEV_ADDR, "rejoin_count", "4");
    EXPECT_EQ("4", deviceColumn("rejoin_count"));
    // Information texts keep their text (they were once read as numbers).
    database->updateDeviceFrequency(DEV_ADDR, "serial_number", "Sn-42 it's");
    EXPECT_EQ("Sn-42 it's", deviceColumn("serial_number"));

    {
        // These writes are all expected to succeed, so no log line may contain "SQL".
        LogCapture log;
        database->updateDeviceFrequency(DEV_ADDR, "rx2_frequency", "869.525");
        database->updateDeviceClass(DEV_ADDR, "C");
        database->updateJoinTime(DEV_ADDR);
        EXPECT_FALSE(log.contains("SQL"));
    }
    {
        LogCapture log;
        // A field name that is SQL text is refused and logged. The row count and the still-empty
        // name below show the text was not run.
        database->updateDeviceFrequency(DEV_ADDR, "name = 'x'; DROP TABLE end_devices; --", "1");
        EXPECT_TRUE(log.contains("SQL Query failed to update device field 'name = 'x'; DROP TABLE end_devices; --'"));
    }
    EXPECT_EQ("1", value("SELECT count(*) FROM end_devices"));
    EXPECT_EQ("", deviceColumn("name"));
}

// A device added without a session counts toward devices only.
TEST_F(StorageDevicesTest, CountsCountDevicesAndSessions) {
    ASSERT_TRUE(saveJoined(DEVICE_EUI, DEV_ADDR));
    ASSERT_TRUE(database->addDevice(object({{"deveui", "0011223344556688"}})));
    EXPECT_EQ(2u, database->countDevices());
    EXPECT_EQ(1u, database->countSessions());
}

TEST_F(StorageDevicesTest, LookUpsGiveTheEmptyRecordUnlessExactlyOneRowMatches) {
    ASSERT_TRUE(saveJoined(DEVICE_EUI, DEV_ADDR));
    // This copies the session row to address 99 for the same device, so the device now has two
    // sessions.
    execute("INSERT INTO sessions (device_id, dev_addr, created_at) SELECT device_id, 99, 'now' FROM sessions;");
    // The EUI now matches two sessions, so the EUI lookup gives NO_ROW. The lookup by address
    // still matches exactly one row.
    EXPECT_EQ(SessionRow::NO_ROW, database->getDeviceSessionByEui(DEVICE_EUI).dev_addr);
    EXPECT_EQ(DEV_ADDR, database->getDeviceSessionByAddress(DEV_ADDR).dev_addr);
    EXPECT_EQ(SessionRow::NO_ROW, database->getDeviceSessionByEui(JOIN_EUI).dev_addr);
    EXPECT_EQ(SessionDetailRow::NO_ROW, database->getSessionByAddress(12345).id);
}

// An up counter that cannot be read comes back as 0. An unreadable downlink counter makes the
// lookup throw instead.
TEST_F(StorageDevicesTest, SessionWithoutAReadableDownlinkCounterIsRefused) {
    ASSERT_TRUE(saveJoined(DEVICE_EUI, DEV_ADDR));
    execute("UPDATE sessions SET up_counter = 'x';");
    EXPECT_EQ(0u, database->getDeviceSessionByEui(DEVICE_EUI).up_counter);
    execute("UPDATE sessions SET nwk_down_counter = 'x';");
    EXPECT_THROW(database->getDeviceSessionByEui(DEVICE_EUI), Exception);
}

class StorageDeviceDeletesTest : public StorageDevicesTest {
protected:
    // A joined device with a queued downlink, an uplink and a downlink.
    void addDeviceWithRows(const Lora::EUI& eui, uint32_t devAddr) {
        ASSERT_TRUE(saveJoined(eui, devAddr));
        // Subselects for the device and session ids. The message type 2 and the text 'now' only
        // fill the columns.
        const std::string device = "(SELECT id FROM end_devices WHERE device_eui = '" + eui.plainText() + "')";
        const std::string session = "(SELECT id FROM sessions WHERE dev_addr = " + std::to_string(devAddr) + ")";
        execute("INSERT INTO downlink_queue (device_id, device_eui, created_at) VALUES (" + device + ", '" +
            eui.plainText() + "', 'now');");
        for (const char* table : {"uplink_packets", "downlink_packets"}) {
            execute(std::string("INSERT INTO ") + table + " (device_id, session_id, message_type, created_at) VALUES (" +
                device + ", " + session + ", 2, 'now');");
        }
    }
    // Joins the five counts into one string. For example, "21222" means 2 devices, 1 session, 2
    // queued downlinks, 2 uplinks and 2 downlinks. The string can only be read this way while
    // every count is below 10.
    std::string counts() {
        return value(
            "SELECT (SELECT count(*) FROM end_devices) || (SELECT count(*) FROM sessions) ||"
            " (SELECT count(*) FROM downlink_queue) || (SELECT count(*) FROM uplink_packets) ||"
            " (SELECT count(*) FROM downlink_packets)");
    }
};

TEST_F(StorageDeviceDeletesTest, DeletesRemoveTheDeviceWithItsRowsOnly) {
    const Lora::EUI second("0011223344556688");
    addDeviceWithRows(DEVICE_EUI, DEV_ADDR);
    addDeviceWithRows(second, DEV_ADDR + 1);
    ASSERT_EQ("22222", counts());

    // Deleting by EUI removes one row from each of the five tables and leaves the second device.
    database->deleteDeviceByEui(DEVICE_EUI);
    EXPECT_EQ("11111", counts());
    EXPECT_TRUE(database->getDeviceRowId(second));

    database->deleteDeviceByAddress(DEV_ADDR + 1);
    EXPECT_EQ("00000", counts());
}

// Session deletes take only sessions: devices, queued downlinks and packets keep their count of 2.
// deleteAllDevices then empties all five tables without logging an SQL error.
TEST_F(StorageDeviceDeletesTest, DeleteAllEmptiesTheDeviceTablesAndSessionDeletesKeepDevices) {
    addDeviceWithRows(DEVICE_EUI, DEV_ADDR);
    addDeviceWithRows(Lora::EUI("0011223344556688"), DEV_ADDR + 1);
    database->deleteSessionByAddress(DEV_ADDR);
    EXPECT_EQ("21222", counts());
    database->deleteAllSessions();
    EXPECT_EQ("20222", counts());

    LogCapture log;
    database->deleteAllDevices();
    EXPECT_EQ("00000", counts());
    EXPECT_FALSE(log.contains("SQL"));
}

}  // namespace
