// The "device" command through the console dispatcher, on a real database
// and device list.
#include <gtest/gtest.h>

#include <string>

#include "DeviceConsoleFixture.h"

namespace {

using ConsoleTest::APPLICATION_TEXT;
using ConsoleTest::ConsoleFixture;
using ConsoleTest::DEVICE;
using ConsoleTest::DEVICE_TEXT;
using MacTest::parseJson;
using MacTest::takeEvents;

// Adds devices and sessions through the console commands themselves, then reads back the rows they
// store. addDevice names each device "n-" plus its EUI.
class DeviceCommandsTest : public ConsoleFixture {
protected:
    void addDevice(const std::string& eui) {
        ASSERT_EQ("success", outcome("device add {\"deveui\":\"" + eui + "\",\"name\":\"n-" + eui + "\"}"));
    }
    // A device with a session: stored and live.
    void addLiveDevice(const std::string& eui, const std::string& devAddr) {
        // The session makes the device live, so the live list can find it by its device address.
        addDevice(eui);
        ASSERT_EQ("success", addSession(eui, devAddr));
    }
    // Reads one end_devices column by the stored EUI, which is 16 hex digits without separators,
    // as the expected values show.
    std::string deviceColumn(const std::string& column, const std::string& eui = DEVICE) {
        return value("SELECT " + column + " FROM end_devices WHERE device_eui = '" + eui + "';");
    }
};

// With no devices, the table answers only its header, while a page or JSON list is "[]" and the
// count is 0. "devices", "node" and "nodes" work as aliases. A short EUI is padded with zeros on
// the left, so "abc" is looked up as 00-00-00-00-00-00-0a-bc.
TEST_F(DeviceCommandsTest, listsAndCountsWithNoDevice) {
    const std::string header =
        "Dev EUI                  Serial      Product     HW Version  FW Version  Device Profile               "
        "Network Profile              Rejoins  Created               Tags/Name           \n";
    const struct {
        const char* line;
        std::string answer;
    } cases[] = {
        {"device", header},
        {"device list", header},
        {"device list table", header},
        {"devices list json", "[]\r\n"},
        {"node page 0", "[]\r\n"},
        {"nodes count", "{\n\t\"count\" : 0\n}"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.answer, run(c.line)) << c.line;
    EXPECT_EQ("Device for 00-00-00-00-00-00-0a-bc not found", outcome("device abc"));
}

// "json" alone, the all-zero and all-ff EUIs, and an unknown word all throw a SyntaxError out of
// run.
TEST_F(DeviceCommandsTest, wordsThatAreNeitherSubCommandNorUsableEuiAreSyntaxErrors) {
    for (const char* line : {"device json", "device 0000000000000000", "device ff-ff-ff-ff-ff-ff-ff-ff", "device Stats"}) {
        EXPECT_THROW(run(line), CommandParser::SyntaxError) << line;
    }
}

// Plain hex, dashed and colon-separated upper-case spellings all find the same row, and each
// answer ends with "\r\n". A device added without a class shows class "A". The table row puts the
// EUI before two blanks, and shows an empty tag list followed by the bracketed name.
TEST_F(DeviceCommandsTest, anyEuiSpellingShowsTheSameStoredDevice) {
    addDevice(DEVICE);
    for (const std::string& word : {DEVICE, DEVICE_TEXT, std::string("00:80:00:00:00:A0:00:1C")}) {
        const std::string answer = run("device " + word);
        ASSERT_GE(answer.size(), 2u);
        EXPECT_EQ("\r\n", answer.substr(answer.size() - 2)) << word;
        const Json::Value record = parseJson(answer);
        EXPECT_EQ(DEVICE_TEXT, record["deveui"].asString());
        EXPECT_EQ("n-" + DEVICE, record["name"].asString());
        EXPECT_EQ("A", record["class"].asString());
    }
    const Json::Value list = runJson("device list json");
    ASSERT_EQ(1u, list.size());
    EXPECT_EQ(DEVICE_TEXT, list[0]["deveui"].asString());
    EXPECT_EQ(1, runJson("device count")["count"].asInt());
    const std::string table = run("device");
    EXPECT_NE(std::string::npos, table.find(DEVICE_TEXT + "  ")) << table;
    EXPECT_NE(std::string::npos, table.find("[][n-" + DEVICE + "]\n")) << table;
}

// An array is checked device by device, and devices before a failure are kept. In the first case,
// index 1 has only 15 digits, so device 1 is stored and device 3 is never reached. Re-adding
// device 1 then fails as a duplicate. Empty arrays, non-object entries and nesting deeper than 64
// levels are refused, leaving devices 1, 4 and 5 stored.
TEST_F(DeviceCommandsTest, addChecksEachDeviceAndKeepsThoseBeforeAFailure) {
    const struct {
        std::string json;
        std::string outcome;
    } cases[] = {
        {"[{\"deveui\":\"0000000000000001\"},{\"deveui\":\"000000000000002\"},{\"deveui\":\"0000000000000003\"}]",
         "Failed to parse 'deveui' at index 1"},
        {"{\"deveui\":\"0000000000000001\"}", "Failed to create device, device with provided device EUI already exists"},
        {"{\"deveui\":\"00000000000000zz\"}", "Failed to parse 'deveui'"},
        {"{\"deveui\":[1]}", "Failed to parse 'deveui'"},
        {"{\"deveui\":\"0000000000000000\"}", "Failed to create device"},
        {"{\"name\":\"x\"}", "Missing required field 'deveui'"},
        {"[]", "Missing required field 'deveui'"},
        {"[5]", "Missing required field 'deveui'"},
        {"{\"deveui\":", "Invalid json device configuration, array or object expected"},
        {std::string(65, '[') + std::string(65, ']'),
         "Invalid json device configuration, arrays and objects nest deeper than 64 levels"},
        {"[{\"deveui\":\"00-00-00-00-00-00-00-04\"},{\"deveui\":\"00:00:00:00:00:00:00:05\"}]", "success"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.outcome, outcome("device add " + c.json)) << c.json;
    EXPECT_EQ("0000000000000001,0000000000000004,0000000000000005",
              value("SELECT group_concat(device_eui) FROM (SELECT device_eui FROM end_devices ORDER BY device_eui)"));
}

// "C" links the DEFAULT-CLASS-C profile, while lower-case "c" ends up on the class A profile. Once
// no profile carries the class C default name and the lists are reloaded, a class C device is
// stored with no profile at all.
TEST_F(DeviceCommandsTest, aClassLetterLinksTheDefaultProfileWhenThereIsOne) {
    const std::string classC = value("SELECT id FROM network_profiles WHERE network_profile_id = 'DEFAULT-CLASS-C'");
    const std::string classA = value("SELECT id FROM network_profiles WHERE network_profile_id = 'DEFAULT-CLASS-A'");
    ASSERT_EQ("success", outcome("device add {\"deveui\":\"0000000000000001\",\"class\":\"C\"}"));
    ASSERT_EQ("success", outcome("device add {\"deveui\":\"0000000000000002\",\"class\":\"c\"}"));
    EXPECT_EQ(classC, deviceColumn("network_profile_id", "0000000000000001"));
    EXPECT_EQ(classA, deviceColumn("network_profile_id", "0000000000000002"));
    EXPECT_EQ("C", runJson("device 0000000000000001")["class"].asString());

    execute("UPDATE network_profiles SET network_profile_id = 'OTHER' WHERE network_profile_id = 'DEFAULT-CLASS-C';");
    reloadProfileLists();
    ASSERT_EQ("success", outcome("device add {\"deveui\":\"0000000000000003\",\"class\":\"C\"}"));
    EXPECT_EQ("", deviceColumn("network_profile_id", "0000000000000003"));
}

// The 501 EUIs are the numbers 1 to 501 written as 16 hex digits, with the 17-byte buffer leaving
// room for the NUL. Pages hold 500 devices, and a missing page number reads page 0. Page 1 holds
// only device 501, which is 0x1f5, and page 2 is empty.
TEST_F(DeviceCommandsTest, pagesHoldFiveHundredDevicesAndTheListHoldsAll) {
    std::string devices = "[";
    for (int index = 1; index <= 501; ++index) {
        char eui[17];
        std::snprintf(eui, sizeof eui, "%016x", index);
        devices += std::string(index > 1 ? "," : "") + "{\"deveui\":\"" + eui + "\"}";
    }
    ASSERT_EQ("success", outcome("device add " + devices + "]"));
    EXPECT_EQ(500u, runJson("device page 0").size());
    EXPECT_EQ(500u, runJson("device page").size());
    const Json::Value second = runJson("device page 1 json");
    ASSERT_EQ(1u, second.size());
    EXPECT_EQ("00-00-00-00-00-00-01-f5", second[0]["deveui"].asString());
    EXPECT_EQ(0u, runJson("device page 2").size());
    // The whole list is read in slices; none is lost or repeated at their seams.
    const Json::Value all = runJson("device list json");
    ASSERT_EQ(501u, all.size());
    for (Json::ArrayIndex index = 0; index < all.size(); ++index) {
        ASSERT_EQ(Lora::EUI::fromValue(index + 1).text(), all[index]["deveui"].asString());
    }
}

// With no EUI, the command answers its usage line. "all" succeeds even on an empty database, and
// an unknown EUI is named in the answer. Deleting the live device publishes one "moved" event
// listing its gateway, and removes it from the live list along with its session row. "ALL" in
// upper case also deletes everything.
TEST_F(DeviceCommandsTest, deleteRemovesStoredAndLiveDevicesAndTellsTheApplication) {
    EXPECT_EQ("usage: device delete <DEV-EUI>\n", run("device delete"));
    EXPECT_EQ("success", outcome("device delete all"));
    EXPECT_EQ("Device 0000000000000009 does not exist", outcome("device delete 0000000000000009"));

    addDevice("0000000000000001");
    addLiveDevice(DEVICE, "01020304");
    ASSERT_TRUE(list->find(0x01020304u));
    takeEvents();

    EXPECT_EQ("success", outcome("device delete 0000000000000001"));
    EXPECT_TRUE(takeEvents().empty());  // it never joined: nobody to tell
    EXPECT_EQ("0", value("SELECT count(*) FROM end_devices WHERE device_eui = '0000000000000001'"));

    EXPECT_EQ("success", outcome("device delete " + DEVICE_TEXT));
    const std::vector<MacTest::Event> events = takeEvents();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ("lora/" + APPLICATION_TEXT + "/" + DEVICE_TEXT + "/moved", events[0].topic);
    EXPECT_EQ(parseJson("[\"" + std::string(MacTest::GATEWAY_TEXT) + "\"]"), parseJson(events[0].payload));
    EXPECT_FALSE(list->find(0x01020304u));
    EXPECT_EQ("0", value("SELECT count(*) FROM end_devices"));
    EXPECT_EQ("0", value("SELECT count(*) FROM sessions"));

    addDevice("0000000000000001");
    addLiveDevice(DEVICE, "01020304");
    EXPECT_EQ("success", outcome("device delete ALL"));
    EXPECT_EQ("0", value("SELECT count(*) FROM end_devices"));
    EXPECT_EQ(0u, list->size());
}

// Usage is answered for zero words or three. The salt is checked before the base key, and both
// before the EUIs, so "12" never reaches parsing. Here the EUIs must be whole: 15 digits fail,
// although "device abc" was padded. A missing App EUI defaults to the network EUI, and the
// 32-character appkey is the same for either spelling of the same EUIs but changes with the App
// EUI. Nothing is stored.
TEST_F(DeviceCommandsTest, keygenNeedsTheNetworkSecretsAndWholeEuis) {
    EXPECT_EQ("usage: device keygen <DEV-EUI> [APP-EUI]\n", run("device keygen"));
    EXPECT_EQ("usage: device keygen <DEV-EUI> [APP-EUI]\n", run("device keygen a b c"));

    setConfig(R"({"network": {"baseKey": "base"}})");
    EXPECT_EQ("Network salt is not set", outcome("device keygen 12"));
    setConfig(R"({"network": {"salt": "pepper"}})");
    EXPECT_EQ("Network base key is not set", outcome("device keygen " + DEVICE));

    setConfig(R"({"network": {"baseKey": "base", "salt": "pepper", "eui": "00-80-00-00-00-00-00-99"}})");
    const struct {
        std::string words;
        std::string outcome;
    } cases[] = {
        {"080000000a0001c", "Failed to parse Dev EUI"},
        {DEVICE + " 0080000000", "Failed to parse App EUI"},
        {DEVICE, "success"},
        {DEVICE_TEXT + " " + APPLICATION_TEXT, "success"},
        {DEVICE + " 0080000000000098", "success"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.outcome, outcome("device keygen " + c.words)) << c.words;

    const Json::Value configured = runJson("device keygen " + DEVICE)["data"];
    const Json::Value given = runJson("device keygen " + DEVICE_TEXT + " " + APPLICATION_TEXT)["data"];
    const Json::Value other = runJson("device keygen " + DEVICE + " 0080000000000098")["data"];
    EXPECT_EQ(DEVICE, configured["deveui"].asString());
    EXPECT_EQ("0080000000000099", configured["appeui"].asString());
    EXPECT_EQ(32u, configured["appkey"].asString().size());
    EXPECT_EQ(configured, given);
    EXPECT_NE(configured["appkey"], other["appkey"]);
    EXPECT_EQ("0", value("SELECT count(*) FROM end_devices"));
}

}  // namespace
