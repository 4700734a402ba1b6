// "device stats", "config", "update" and "reset" on live devices, through
// the console dispatcher.
#include <gtest/gtest.h>

#include <string>

#include "DeviceConsoleFixture.h"

namespace {

using ConsoleTest::ConsoleFixture;
using ConsoleTest::DEVICE;
using ConsoleTest::DEVICE_TEXT;
using MacTest::parseJson;

// The network session key given with the session in SetUp, expected back from "device config" and
// the update tests.
const std::string NETWORK_KEY = "2b7e151628aed2a6abf7158809cf4f3c";
// The address given as "01020304" in SetUp's session add.
const uint32_t DEV_ADDR = 0x01020304u;

// The exact "device stats" header line; rows follow it and end with the PER% column.
const std::string STATS_HEADER =
    "Dev Addr     Dev EUI                  Class  Joined                Seq Num       Up     Down      1st      2nd"
    "      Ping  Dropped  RSSI min   max   avg  SNR min   max   avg  PER%\n";

class LiveDeviceCommandsTest : public ConsoleFixture {
protected:
    // Two devices are stored but only DEVICE gets a session, so only it appears in the fixture's
    // live list; the second device tests the paths for a stored device without a session.
    void SetUp() override {
        ConsoleFixture::SetUp();
        ASSERT_EQ("success", outcome("device add {\"deveui\":\"" + DEVICE + "\"}"));
        ASSERT_EQ("success", outcome("device add {\"deveui\":\"0000000000000001\"}"));  // never joins
        ASSERT_EQ("success", outcome("session add {\"deveui\":\"" + DEVICE + "\",\"dev_addr\":\"01020304\","
                                     "\"fnwk_sint_key\":\"" + NETWORK_KEY + "\"}"));
        live = list->find(DEV_ADDR);
        ASSERT_TRUE(live);
    }
    // Reads one end_devices column of DEVICE straight from the database, to show what a command
    // wrote.
    std::string deviceColumn(const std::string& column) {
        return value("SELECT " + column + " FROM end_devices WHERE device_eui = '" + DEVICE + "';");
    }

    DeviceMemoryList::DevicePointer live;
};

TEST_F(LiveDeviceCommandsTest, statsShowEveryLiveDeviceWithItsPacketErrorRate) {
    const std::string line = run("device stats");
    ASSERT_EQ(0u, line.find(STATS_HEADER));
    const std::string row = line.substr(STATS_HEADER.size());
    // With no traffic the row starts with address, EUI and class A, and ends with a PER of 0.
    EXPECT_EQ(0u, row.find("01:02:03:04  " + DEVICE_TEXT + "  A      ")) << row;
    EXPECT_EQ("  0\n", row.substr(row.size() - 4)) << row;

    // PER is missed over accepted plus missed: 3 accepted and 1 missed give 1/4, shown as "25" in
    // the table and 0.25 in JSON; 7 and 1 give 12.5; with no packets at all it shows 0 rather than
    // dividing by zero.
    const struct {
        uint32_t accepted;
        uint32_t missed;
        const char* percent;
        double fraction;
    } cases[] = {{0, 0, "0", 0.0}, {3, 1, "25", 0.25}, {7, 1, "12.5", 0.125}, {1, 3, "75", 0.75}, {0, 4, "100", 1.0}};
    for (const auto& c : cases) {
        live->transmitController().uplinkStatistics().accepted = c.accepted;
        live->transmitController().uplinkStatistics().missed = c.missed;
        // The SNR minimum is held in tenths: -75 prints and reports as -7.5.
        live->transmitController().uplinkStatistics().snr.minimum = -75;
        const std::string table = run("device stats");
        EXPECT_EQ(std::string("  ") + c.percent + "\n", table.substr(table.rfind("  ")));
        EXPECT_NE(std::string::npos, table.find(" -7.5 ")) << table;
        const Json::Value records = runJson("device stats json");
        ASSERT_EQ(1u, records.size());
        EXPECT_EQ(c.fraction, records[0]["PER"].asDouble());
        EXPECT_EQ(c.accepted, records[0]["pktsUp"].asUInt());
        EXPECT_EQ(-7.5, records[0]["snrMin"].asDouble());
        EXPECT_EQ("01:02:03:04", records[0]["dev_addr"].asString());
    }

    // Once the live device is removed, the table is only its header and the JSON an empty array.
    ASSERT_TRUE(list->remove(DEV_ADDR, false));
    EXPECT_EQ(STATS_HEADER, run("device stats"));
    EXPECT_EQ("[]\r\n", run("device stats json"));
}

TEST_F(LiveDeviceCommandsTest, configShowsTheSessionKeysOfADevAddr) {
    EXPECT_EQ("usage: device config <DEV-ADDR>\n", run("device config"));
    // The error quotes the word as typed; an unreadable word and an address with no device both
    // report that the device does not exist.
    EXPECT_EQ("Device zz does not exist", outcome("device config zz"));
    EXPECT_EQ("Device 01020305 does not exist", outcome("device config 01020305"));
    // Each accepted spelling of the address reaches the same live device.
    for (const char* word : {"0x01020304", "01-02-03-04", "01:02:03:04", "01020304"}) {
        const Json::Value config = runJson(std::string("device config ") + word + " json");
        EXPECT_EQ("01:02:03:04", config["nodeAddr"].asString()) << word;
        EXPECT_EQ(DEVICE_TEXT, config["devEui"].asString());
        EXPECT_EQ(NETWORK_KEY, config["nsKey"].asString());
        EXPECT_EQ("(Not Set)", config["dsKey"].asString());  // no AppSKey was given
        EXPECT_EQ("A", config["class"].asString());
    }
    const std::string table = run("device config 01020304");
    const std::size_t headerEnd = table.find('\n');
    // The header is 147 characters; the row then has address, EUI, class, an all-zero EUI column,
    // the network key, "(Not Set)" for the absent key and 23 spaces of padding.
    EXPECT_EQ(147u, headerEnd);
    EXPECT_EQ("01:02:03:04  " + DEVICE_TEXT + "  A      00-00-00-00-00-00-00-00  " + NETWORK_KEY + "  (Not Set)" +
                  std::string(23, ' ') + "\n",
              table.substr(headerEnd + 1));
}

TEST_F(LiveDeviceCommandsTest, settingFormChangesTheLiveDeviceAndItsRow) {
    // The setting form is "device update <EUI> <setting> <value>", and it writes to both the live
    // device and its row.
    EXPECT_EQ("success", outcome("device update " + DEVICE + " name Boiler-Room1"));
    EXPECT_EQ("Boiler-Room1", live->information().name);  // text keeps its case
    EXPECT_EQ("Boiler-Room1", deviceColumn("name"));
    // The EUI is also accepted in its dashed form.
    EXPECT_EQ("success", outcome("device update " + DEVICE_TEXT + " serial_number sn-7"));
    EXPECT_EQ("sn-7", deviceColumn("serial_number"));

    // "class c" selects the DEFAULT-CLASS-C network profile; the row stores that profile's numeric
    // id, not its name.
    EXPECT_EQ("success", outcome("device update " + DEVICE + " class c"));
    EXPECT_EQ("DEFAULT-CLASS-C", live->getNetworkProfileId());
    EXPECT_EQ(value("SELECT id FROM network_profiles WHERE network_profile_id = 'DEFAULT-CLASS-C'"),
              deviceColumn("network_profile_id"));
    EXPECT_EQ("C", runJson("device config 01020304 json")["class"].asString());

    EXPECT_EQ("success", outcome("device update " + DEVICE + " ulc 42"));
    EXPECT_EQ(42u, live->getUpCounter());
    // "7x" is taken as 7: trailing non-digits are ignored.
    EXPECT_EQ("success", outcome("device update " + DEVICE + " dlc 7x"));
    EXPECT_EQ(7u, live->getNwkDownCounter());

    // Refused key values are echoed upper-cased in the message and leave the live key unchanged;
    // an all-zero or empty key is refused, while "0102" is accepted right-aligned.
    const struct {
        std::string value;
        std::string outcome;
        std::string key;  // the live key afterwards
    } keys[] = {
        {"not-hex", "Invalid device setting 'nskey' value 'NOT-HEX'", NETWORK_KEY},
        {std::string(32, '0'), "Invalid device setting 'nskey' value '" + std::string(32, '0') + "'", NETWORK_KEY},
        {"", "Invalid device setting 'nskey' value ''", NETWORK_KEY},
        {"0102", "success", std::string(28, '0') + "0102"},
    };
    for (const auto& c : keys) {
        EXPECT_EQ(c.outcome, outcome("device update " + DEVICE + " nskey " + c.value)) << c.value;
        EXPECT_EQ(c.key, live->getFNwkSIntKey().text()) << c.value;
    }
    // Flushing before the query makes the session row show the key just written.
    database->connection().flush();
    EXPECT_EQ(std::string(28, '0') + "0102",
              value("SELECT fnwk_sint_key FROM sessions WHERE dev_addr = " + std::to_string(DEV_ADDR)));

    // A stored device without a session is not found by the setting form, though the JSON form can
    // still change its row.
    EXPECT_EQ("Device '0000000000000001' not found", outcome("device update 0000000000000001 name x"));
}

// The JSON form needs an object with deveui and at least one setting; other members such as tags
// alone count as no setting.
TEST_F(LiveDeviceCommandsTest, jsonFormUpdatesTheRowThenTheLiveDevice) {
    const std::string update = "device update {\"deveui\":\"" + DEVICE + "\"";
    const struct {
        std::string line;
        std::string outcome;
    } refusals[] = {
        {update + ",\"tags\":\"t\"}", "No device setting provided, options are 'class' or device configuration as json"},
        {"device update {\"name\":\"x\"}", "'deveui' required to update device"},
        {"device update [1]", "Invalid json device configuration, object expected"},
        {"device update", "Invalid json device configuration, object expected"},
        {"device update {\"deveui\":\"0000000000000077\",\"name\":\"x\"}", "device not found"},
        {update + ",\"network_profile_id\":999}", "failed to update device, network profile was not found"},
        {update + ",\"device_profile_id\":999}", "failed to update device, device profile was not found"},
    };
    // Each refusal is checked only by its message text.
    for (const auto& c : refusals) EXPECT_EQ(c.outcome, outcome(c.line)) << c.line;

    // Class and name can change in one update; class B selects the DEFAULT-CLASS-B profile.
    EXPECT_EQ("success", outcome(update + ",\"class\":\"B\",\"name\":\"Tank 3\"}"));
    EXPECT_EQ("DEFAULT-CLASS-B", live->getNetworkProfileId());
    EXPECT_EQ("Tank 3", live->information().name);
    EXPECT_EQ("Tank 3", deviceColumn("name"));

    const std::string classC = value("SELECT id FROM network_profiles WHERE network_profile_id = 'DEFAULT-CLASS-C'");
    EXPECT_EQ("success", outcome(update + ",\"network_profile_id\":" + classC + "}"));
    EXPECT_EQ("DEFAULT-CLASS-C", live->getNetworkProfileId());
    EXPECT_EQ(classC, deviceColumn("network_profile_id"));

    // A network_profile_id of 0 clears the live profile id and stores 0 in the row.
    EXPECT_EQ("success", outcome(update + ",\"network_profile_id\":0}"));
    EXPECT_EQ("", live->getNetworkProfileId());
    EXPECT_EQ("0", deviceColumn("network_profile_id"));

    // A live device profile id is set first so the update's clearing is visible: the string id
    // given leaves the live id empty and the row at 0.
    live->setDeviceProfileId("SOME-PROFILE");
    EXPECT_EQ("success", outcome(update + ",\"device_profile_id\":\"SOME-PROFILE\"}"));
    EXPECT_EQ("", live->getDeviceProfileId());
    EXPECT_EQ("0", deviceColumn("device_profile_id"));

    // A stored device without a session: only its row changes.
    EXPECT_EQ("success", outcome("device update {\"deveui\":\"0000000000000001\",\"class\":\"B\",\"name\":\"spare\"}"));
    EXPECT_EQ("spare", value("SELECT name FROM end_devices WHERE device_eui = '0000000000000001'"));
}

// "device reset" takes a DevEUI and fails for a stored device without a session.
TEST_F(LiveDeviceCommandsTest, resetZeroesBothCountersOfALiveDevice) {
    EXPECT_EQ("usage: device reset <DEV-EUI>\n", run("device reset"));
    EXPECT_EQ("Device 0000000000000001 does not exist", outcome("device reset 0000000000000001"));
    // Both counters are made non-zero first so that the reset's zeroing shows.
    live->setUpCounterAndSave(9);
    live->setNwkDownCounterAndSave(5);
    EXPECT_EQ("success", outcome("device reset " + DEVICE_TEXT));
    EXPECT_EQ(0u, live->getUpCounter());
    EXPECT_EQ(0u, live->getNwkDownCounter());
    live->setUpCounterAndSave(9);
    // "session reset" zeroes the up counter too, and it is also written to the session row, as the
    // flushed query confirms.
    EXPECT_EQ("success", outcome("session reset " + DEVICE));
    EXPECT_EQ(0u, live->getUpCounter());
    database->connection().flush();
    EXPECT_EQ("0", value("SELECT up_counter FROM sessions WHERE dev_addr = " + std::to_string(DEV_ADDR)));
}

}  // namespace
