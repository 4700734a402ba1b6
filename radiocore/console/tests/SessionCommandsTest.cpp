// The "session" command through the console dispatcher: the sessions table
// and the live devices that carry the sessions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "DeviceConsoleFixture.h"
#include "nrv/Paths.h"

namespace {

using ConsoleTest::APPLICATION_TEXT;
using ConsoleTest::ConsoleFixture;
using ConsoleTest::DEVICE;
using ConsoleTest::DEVICE_TEXT;
using MacTest::parseJson;
using MacTest::takeEvents;

// Wraps the device console fixture with three registered devices. sessionColumn reads one column
// of the sessions table by dev_addr.
class SessionCommandsTest : public ConsoleFixture {
protected:
    // Every test starts with three devices; the delete test later counts 3 end devices. An ASSERT
    // in the loop stops SetUp at the first device that fails to add.
    void SetUp() override {
        ConsoleFixture::SetUp();
        for (const char* eui : {"0080000000a0001c", "0000000000000001", "0000000000000002"}) {
            ASSERT_EQ("success", outcome(std::string("device add {\"deveui\":\"") + eui + "\"}"));
        }
    }
    // Flushes the connection before querying, so the row read back reflects what the last console
    // command wrote.
    std::string sessionColumn(const std::string& column, uint32_t devAddr) {
        database->connection().flush();
        return value("SELECT " + column + " FROM sessions WHERE dev_addr = " + std::to_string(devAddr));
    }
};

TEST_F(SessionCommandsTest, listsWithNoSession) {
    const std::string table = run("session");
    // The header alone is 272 characters. It ends with "Created" padded to 20 characters plus a
    // newline, which makes 21.
    EXPECT_EQ(272u, table.size());
    EXPECT_EQ(0u, table.find("Dev EUI                  Join EUI"));
    EXPECT_EQ("Created             \n", table.substr(table.size() - 21));
    EXPECT_EQ(table, run("sessions list"));
    EXPECT_EQ("[]\r\n", run("session list json"));
    EXPECT_EQ("[]\r\n", run("session page 0"));
    EXPECT_EQ(0, runJson("session count")["count"].asInt());
    // An all-zero EUI, an all-ff EUI and a non-hex word throw SyntaxError out of run instead of
    // giving an answer.
    for (const char* line : {"session 0000000000000000", "session ffffffffffffffff", "session bogus"}) {
        EXPECT_THROW(run(line), CommandParser::SyntaxError) << line;
    }
    // A valid EUI with no session answers with the not-found text, which names the EUI in its
    // dashed spelling.
    EXPECT_EQ("Session for " + DEVICE_TEXT + " not found", outcome("session " + DEVICE));
}

TEST_F(SessionCommandsTest, addCreatesTheRowAndTheLiveDevice) {
    const struct {
        std::string json;
        std::string outcome;
    } cases[] = {
        {"[{\"deveui\":\"" + DEVICE + "\",\"dev_addr\":\"01020304\"},{\"deveui\":\"0000000000000001\"}]",
         "Missing required field 'dev_addr'"},
        {"{\"deveui\":\"0000000000000001\",\"dev_addr\":\"01020304\"}",
         "Failed to create session, session for provided dev_addr already exists"},
        {"{\"deveui\":\"" + DEVICE_TEXT + "\",\"dev_addr\":\"01020305\"}",
         "Failed to create session, session for provided device EUI already exists"},
        {"{\"deveui\":\"000000000000001\",\"dev_addr\":\"01020305\"}", "Failed to parse 'deveui'"},
        {"{\"deveui\":\"0000000000000009\",\"dev_addr\":\"01020305\"}", "device not found"},
        {"{\"deveui\":\"0000000000000001\",\"dev_addr\":\"00000000\"}", "Failed to create session"},
        {"{\"deveui\":\"0000000000000001\",\"dev_addr\":{}}", "Failed to create session"},
        {"{\"deveui\":\"0000000000000001\",\"dev_addr\":\"01020305\",\"multicast\":3}",
         "Invalid 'multicast', expected (1 or 2)"},
        {"{\"deveui\":\"0000000000000001\",\"dev_addr\":\"01020305\",\"multicast\":\"A\"}",
         "Invalid 'multicast', expected (B or C)"},
        {"{\"dev_addr\":\"01020305\"}", "Missing required field 'deveui'"},
        {"[]", "Invalid json session configuration, array or object expected"},
        {"[1]", "Missing required field 'deveui'"},
        {"5", "Invalid json session configuration, array or object expected"},
        {std::string(65, '[') + std::string(65, ']'),
         "Invalid json session configuration, arrays and objects nest deeper than 64 levels"},
    };
    // The array case adds its first session before it fails on the second. That is why the next
    // case reports dev_addr 01020304 as taken, and why exactly one row remains. Other points: the
    // dashed spelling of DEVICE matches the same device, 15 hex digits fail to parse, numeric
    // multicast accepts 1 or 2, lettered multicast accepts B or C, and 65 nested arrays exceed the
    // 64-level limit.
    for (const auto& c : cases) EXPECT_EQ(c.outcome, outcome("session add " + c.json)) << c.json;
    EXPECT_EQ("1", value("SELECT count(*) FROM sessions"));
    // Finds the live device by dev_addr. It must carry the session of the EUI that was added.
    DeviceMemoryList::DevicePointer device = list->find(0x01020304u);
    ASSERT_TRUE(device);
    EXPECT_EQ(DEVICE_TEXT, device->session().deveui.text());
    EXPECT_EQ(1, runJson("session count")["count"].asInt());
}

// Under an AS923-4 channel plan with the country set to ISRAEL, a multicast session gets an RX2
// frequency near 919.1 MHz. A multicast value of 0 gives a plain session with some other
// frequency.
TEST_F(SessionCommandsTest, multicastSessionsTakeTheirClassAndTheIsraeliRx2Frequency) {
    setConfig(R"({"lora": {"netID": "000013", "channelPlan": "AS923-4", "country": "ISRAEL"}})");
    ASSERT_EQ("success", addSession("0000000000000001", "01000001", ",\"multicast\":2"));
    ASSERT_EQ("success", addSession("0000000000000002", "01000002", ",\"multicast\":0"));
    DeviceMemoryList::DevicePointer group = list->find(0x01000001u);
    DeviceMemoryList::DevicePointer plain = list->find(0x01000002u);
    ASSERT_TRUE(group && plain);
    EXPECT_EQ(2, group->session().multicast);
    EXPECT_NEAR(919100000.0, group->getRx2FrequencyHz(), 100.0);  // kept in MHz, as a float
    // The multicast value is stored in the table as well as held live.
    EXPECT_EQ("2", sessionColumn("multicast", 0x01000001u));
    EXPECT_EQ(0, plain->session().multicast);
    EXPECT_GT(std::abs(919100000.0 - plain->getRx2FrequencyHz()), 100.0);
}

// Shows that both EUI spellings give the same record, the same one as in list json. Then the table
// is checked for how it prints a stored creation date.
TEST_F(SessionCommandsTest, anyEuiSpellingShowsTheSameSessionAndTheTableReadsItsDate) {
    ASSERT_EQ("success", addSession(DEVICE, "01020304", ",\"app_senc_key\":\"2B7E151628AED2A6ABF7158809CF4F3C\""));
    const std::string answer = run("session " + DEVICE_TEXT);
    // The show answer ends with CRLF.
    EXPECT_EQ("\r\n", answer.substr(answer.size() - 2));
    EXPECT_EQ(answer, run("session " + DEVICE));
    const Json::Value record = parseJson(answer);
    EXPECT_EQ("01020304", record["dev_addr"].asString());
    EXPECT_EQ(APPLICATION_TEXT, record["appeui"].asString());
    EXPECT_EQ("2b7e151628aed2a6abf7158809cf4f3c", record["app_senc_key"].asString());
    EXPECT_EQ(record, runJson("session list json")[0]);

    const struct {
        const char* stored;
        const char* shown;
    } dates[] = {{"2024-03-05T07:08:09.123Z", "2024-03-05T07:08:09Z"}, {"never", "0000-00-00T00:00:00Z"}};
    for (const auto& date : dates) {
        execute(std::string("UPDATE sessions SET created_at = '") + date.stored + "';");
        const std::string table = run("session list");
        // Skips the header line, leaving the single session row.
        const std::string row = table.substr(table.find('\n') + 1);
        EXPECT_EQ(0u, row.find(DEVICE_TEXT + "  ")) << row;
        // The last 22 characters are a blank, the 20-character date and the newline.
        EXPECT_EQ(std::string(" ") + date.shown + "\n", row.substr(row.size() - 22)) << row;
        EXPECT_EQ(table.find('\n'), row.size() - 1);  // every column padded, as the header
    }
}

TEST_F(SessionCommandsTest, pagesGoToTheConsoleOrAFile) {
    ASSERT_EQ("success", addSession(DEVICE, "01020304"));
    ASSERT_EQ("success", addSession("0000000000000001", "01020305"));
    // A page without a number returns both sessions; page 1 returns none.
    EXPECT_EQ(2u, runJson("session page").size());
    EXPECT_EQ(0u, runJson("session page 1 json").size());

    // The mapped /tmp must exist before the commands write their files into it.
    NRV::Paths::makeDirectories(NRV::Paths::map("/tmp"));
    // The process ID in the name keeps parallel test runs from sharing a file.
    const std::string path = "/tmp/session-page-" + std::to_string(::getpid()) + ".json";
    for (const std::string& line : {"session page 0 json file " + path, "session page 0 file " + path,
                                    "session list json file " + path, "device list json file " + path}) {
        // Removes the file first, so the checks read what this command wrote and not a file left
        // by the previous one.
        std::remove(NRV::Paths::map(path).c_str());
        EXPECT_EQ("success", outcome(line)) << line;
        std::ifstream file(NRV::Paths::map(path));
        std::stringstream text;
        text << file.rdbuf();
        EXPECT_EQ("]\r\n", text.str().substr(text.str().size() - 3)) << line;
        // "device list" writes the three devices added in SetUp; the session lines write the two
        // sessions. The page line without "json" still writes a JSON array.
        EXPECT_EQ(line[0] == 'd' ? 3u : 2u, parseJson(text.str()).size()) << line;
    }
    std::remove(NRV::Paths::map(path).c_str());
    // Only the console's own folders take files.
    EXPECT_EQ("fail", runJson("session list json file /etc/radiocore-sessions.json")["status"].asString());
}

TEST_F(SessionCommandsTest, deleteRemovesTheSessionAndTheLiveDeviceButKeepsTheDevice) {
    // Without an EUI, the delete answers with its usage text.
    EXPECT_EQ("usage: session delete <DEV-EUI>\n", run("session delete"));
    EXPECT_EQ("Device session 0000000000000001 not found", outcome("session delete 0000000000000001"));
    ASSERT_EQ("success", addSession(DEVICE, "01020304"));
    // Drains the events from the add, so only the delete's events are counted below.
    takeEvents();
    // Keeps a pointer to the live device across the delete.
    DeviceMemoryList::DevicePointer held = list->find(0x01020304u);

    EXPECT_EQ("success", outcome("session delete " + DEVICE));
    const std::vector<MacTest::Event> events = takeEvents();
    ASSERT_EQ(1u, events.size());
    // The delete publishes exactly one "moved" event, on a topic built from the application and
    // device EUIs.
    EXPECT_EQ("lora/" + APPLICATION_TEXT + "/" + DEVICE_TEXT + "/moved", events[0].topic);
    EXPECT_FALSE(list->find(0x01020304u));
    EXPECT_EQ("0", value("SELECT count(*) FROM sessions"));
    // Removing the session leaves all three devices in the devices table.
    EXPECT_EQ("3", value("SELECT count(*) FROM end_devices"));
    // A holder of the removed device still has a whole device.
    EXPECT_EQ(DEVICE_TEXT, held->session().deveui.text());
}

TEST_F(SessionCommandsTest, listDeleteEmptiesTheTableOnly) {
    ASSERT_EQ("success", addSession(DEVICE, "01020304"));
    EXPECT_EQ("success", outcome("session list delete"));
    EXPECT_EQ("[]\r\n", run("session list json"));
    // "session list delete" clears the table but leaves the live device in the list.
    EXPECT_TRUE(list->find(0x01020304u));
}

TEST_F(SessionCommandsTest, updateChangesTheLiveSessionAndStoresIt) {
    ASSERT_EQ("success", addSession(DEVICE, "01020304"));
    ASSERT_EQ("success", outcome("device add {\"deveui\":\"0000000000000003\"}"));
    DeviceMemoryList::DevicePointer device = list->find(0x01020304u);
    const std::string update = "session update {\"deveui\":\"" + DEVICE + "\"";
    const struct {
        std::string line;
        std::string outcome;
    } cases[] = {
        {"session update", "Unable to parse json, object expected"},
        {"session update {\"up_counter\":1}", "'deveui' required to update device"},
        {"session update {\"deveui\":\"00800000a0001c\",\"up_counter\":1}", "Failed to parse 'deveui'"},
        {"session update {\"deveui\":\"0080000000a0001g\",\"up_counter\":1}", "Failed to parse 'deveui'"},
        {update + ",\"app_down_counter\":1}", "No session settings provided as json"},
        {"session update {\"deveui\":\"0000000000000009\",\"tx_power\":1}", "device not found"},
        {"session update {\"deveui\":\"0000000000000003\",\"tx_power\":1}",
         "Failed to find device session, no session for provided device EUI exists"},
        {update + ",\"app_senc_key\":\"" + std::string(32, '0') + "\"}",
         "Invalid session setting 'app_senc_key' value '" + std::string(32, '0') + "'"},
        {update + ",\"tx_power\":5}", "success"},
        {update + ",\"multicast\":3}", "success"},
    };
    // The cases show the order of the checks: first a missing object, then the deveui, its hex and
    // its length, then settings that count as none, then the device, then its session. The last
    // case answers success with multicast 3, yet the check after the loop shows the live value
    // still 0.
    for (const auto& c : cases) EXPECT_EQ(c.outcome, outcome(c.line)) << c.line;
    EXPECT_EQ(0, device->session().multicast);

    // The lowercase "c" sets multicast to 2. The EUI "0000000000000042" is shown with dashes. The
    // short key "01:02" is left-padded with zeros to 32 hex digits: 28 zeros followed by "0102".
    EXPECT_EQ("success", outcome(update + ",\"multicast\":\"c\",\"join_eui\":\"00-00-00-00-00-00-00-00\","
                                          "\"app_eui\":\"0000000000000042\",\"nwk_down_counter\":12,"
                                          "\"fnwk_sint_key\":\"01:02\"}"));
    EXPECT_EQ(2, device->session().multicast);
    EXPECT_EQ("00-00-00-00-00-00-00-00", device->session().joineui.text());  // a zero EUI changes nothing
    EXPECT_EQ("00-00-00-00-00-00-00-42", device->session().appeui.text());
    EXPECT_EQ(12u, device->getNwkDownCounter());
    EXPECT_EQ(std::string(28, '0') + "0102", device->getFNwkSIntKey().text());
    // The flush makes the show command below read the stored appeui.
    database->connection().flush();
    EXPECT_EQ("00-00-00-00-00-00-00-42", runJson("session " + DEVICE)["appeui"].asString());
    EXPECT_EQ("2", sessionColumn("multicast", 0x01020304u));

    // Stored but not live.
    ASSERT_TRUE(list->remove(0x01020304u, false));
    EXPECT_EQ("failed to update session", outcome(update + ",\"tx_power\":5}"));
}

}  // namespace
