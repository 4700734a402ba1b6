// The packet history, the raw packets heard lately and the downlink queue on
// the console.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Device/Device.h"
#include "Device/DeviceMemoryList.h"
#include "FamilyTestSupport.h"
#include "Forwarder/ForwarderActivity.h"
#include "Lora/ChannelPlan.h"
#include "Util/NetworkServerConfig.h"
#include "nrv/System.h"

namespace {

using FamilyTest::parseJson;

// A joined device, its session address and the gateway the inserted uplink claims to come through.
const Lora::EUI DEVICE_EUI("00-80-00-00-00-00-e1-9c");
constexpr uint32_t PACKET_DEV_ADDR = 0x26011BDA;
constexpr uint64_t PACKET_GATEWAY = 0x0080000000A00001ull;

class PacketCommandsTest : public FamilyTest::ConsoleFixture {
protected:
    void SetUp() override {
        ConsoleFixture::SetUp();
        // The server configuration and channel plan are globals; both are saved here and restored
        // in TearDown, and rx2Frequency is set for the duration of each test.
        m_savedConfig = networkServerConfig();
        m_savedPlan = Lora::currentChannelPlan;
        Lora::currentChannelPlan = nullptr;
        networkServerConfig()["lora"]["rx2Frequency"] = 869525000;
        // Creates the mapped /tmp folder so the "file" forms of the commands have somewhere to
        // write.
        NRV::Paths::makeDirectories(NRV::Paths::map("/tmp"));
        // The test's own device list, made current for the console; TearDown unhooks it before
        // destroying it.
        devices = std::make_unique<DeviceMemoryList>(false);
        setCurrentDeviceList(devices.get());
        // Empties the recent raw packet list so nothing left by an earlier test shows up.
        recentRxpkList().trimToNewest(0);
    }
    void TearDown() override {
        setCurrentDeviceList(nullptr);
        devices.reset();
        Lora::currentChannelPlan = m_savedPlan;
        networkServerConfig() = m_savedConfig;
        ConsoleFixture::TearDown();
    }

    // A joined device, stored and listed.
    void addDevice() {
        // The join time is the current time.
        UtcTimeRecord joined;
        currentUtcTime(joined);
        auto device = std::make_shared<Device>(PACKET_DEV_ADDR, DEVICE_EUI, Lora::EUI("00-80-00-00-00-00-00-01"),
                                               Lora::EUI("00-80-00-00-00-00-00-02"), 0x13,
                                               Lora::CypherKey(std::string("2b7e151628aed2a6abf7158809cf4f3c")),
                                               Lora::CypherKey(std::string("000102030405060708090a0b0c0d0e0f")), 0,
                                               0, 0, true, joined, "", "", "meter", "P-1", "SN-1", "hw1", "fw1");
        // The device must be accepted by the list, or the queue tests have no device to queue for.
        ASSERT_TRUE(devices->addDevice(device, true));
    }
    // One confirmed data uplink of the device through the gateway.
    void addUplink() {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        // The gateway must exist in the database before the uplink row can refer to it.
        database->addGateway(PACKET_GATEWAY, 2, from);
        SqlDb::Client client(&database->connection());
        // The INSERT ... SELECT takes its ids from the cross product of end_devices, gateways and
        // sessions, so it adds exactly one row only while each table has one row, as after
        // addDevice and this gateway.
        ASSERT_TRUE(client.query(
            "INSERT INTO uplink_packets (device_id, gateway_id, session_id, rx_time, tmst, frequency, datarate, "
            "rssi, snr, message_type, dev_addr, control, counter, port, data, mic, created_at) "
            "SELECT end_devices.id, gateways.id, sessions.id, '2024-05-01T10:00:00Z', '0f4240', 868.1, "
            "'SF9BW125', -80, 5.5, 4, 1, 0, 255, 7, 'AQID', 'a1b2c3d4', '2024-05-01 10:00:00' "
            "FROM end_devices, gateways, sessions;",
            false));
    }
    // Counts the rows of a table through the fixture's value() query.
    int rows(const std::string& table) { return std::stoi(value("SELECT COUNT(*) FROM " + table + ";")); }
    // Reads a file the commands wrote, through the same path mapping the commands use.
    static std::string fileText(const std::string& path) {
        std::string text;
        NRV::System::readFile(NRV::Paths::map(path), text);
        return text;
    }

    std::unique_ptr<DeviceMemoryList> devices;

private:
    Json::Value m_savedConfig;
    Lora::ChannelPlan* m_savedPlan = nullptr;
};

TEST_F(PacketCommandsTest, ListWordsPickTableJsonOrFile) {
    // "packet" alone is the same as "packet list", a table starting with "Gw EUI".
    EXPECT_EQ(run("packet"), run("packet list"));
    EXPECT_EQ(run("packet").rfind("Gw EUI", 0), 0u);
    EXPECT_EQ(run("packet up json"), "[]\r\n");

    addDevice();
    addUplink();
    const std::string table = run("packets up");
    const std::string line = table.substr(table.find('\n') + 1);
    // The inserted row prints as address 1, control 00, counter 255 as 000000ff, RSSI -80, SNR
    // 5.5, and the tmst hex 0f4240 as 1000000.
    EXPECT_NE(line.find("00000001  00    000000ff  -80   5.5   1000000 "), std::string::npos) << line;

    // "file" counts only as the second word.
    EXPECT_EQ(run("packet list file /tmp/p.json"), run("packet list"));
    // Without "json" the file words are ignored and nothing is written.
    EXPECT_FALSE(NRV::System::fileExists(NRV::Paths::map("/tmp/p.json")));
    EXPECT_EQ(runJson("packet list json file /tmp/p.json")["status"].asString(), "success");
    const Json::Value written = parseJson(fileText("/tmp/p.json"));
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0]["deveui"].asString(), DEVICE_EUI.text());

    // "packet list delete" answers nothing and empties uplink_packets.
    EXPECT_EQ(run("packet list delete"), "");
    EXPECT_EQ(rows("uplink_packets"), 0);
}

// Writing outside the allowed folders fails and creates no file.
TEST_F(PacketCommandsTest, FileOutsideTheAllowedFoldersIsRefused) {
    const Json::Value answer = runJson("packet join json file /etc/joins.json");
    EXPECT_EQ(answer["status"].asString(), "fail");
    EXPECT_FALSE(NRV::System::fileExists(NRV::Paths::map("/etc/joins.json")));
}

TEST_F(PacketCommandsTest, RecentListsTheRawPacketsOnceAndIgnoresFurtherWords) {
    recentRxpkList().append(R"({"tmst":1})");
    recentRxpkList().append(R"({"tmst":2})");
    // The raw packets come out as one JSON array in the order appended, and the list is emptied by
    // reading it; the extra word "join" changes nothing.
    EXPECT_EQ(run("packet recent join"), R"([{"tmst":1},{"tmst":2}])");
    EXPECT_EQ(run("packet recent"), "[]");
}

TEST_F(PacketCommandsTest, UnknownWordIsASyntaxErrorAtItsPosition) {
    const std::string answer = run("packet bogus");
    EXPECT_TRUE(FamilyTest::isSyntaxError(answer));
    // The syntax error names the position of the unknown word, here word 2.
    EXPECT_NE(answer.find("Word 2\n"), std::string::npos) << answer;
}

TEST_F(PacketCommandsTest, QueueAddChecksTheRequestAndQueuesForTheNamedDevice) {
    addDevice();
    struct Case {
        const char* request;
        const char* member;  // of "data" in the fail answer, or "" for "message"
        const char* text;
    };
    // Errors about one field come under data.<field>, others under message; the whole request is
    // checked before any device lookup, so only the last case reaches "Failed to find device".
    const std::vector<Case> refused = {
        {"[1]", "", "Failed to parse json, object expected."},
        {R"({"port": 2})", "data", "Field 'data' is required"},
        {R"({"data": "AQID"})", "deveui", "Field 'deveui' is required"},
        {R"({"data": "AQID", "deveui": "0080000000000e19c", "port": "2"})", "port",
         "port must be an integer [0,223] with [224-255] are reserved for specific applications"},
        {R"({"data": "AQID", "deveui": "00-80-00-00-00-00-e1-9c", "ack_retries": 1.5})", "ack_retries",
         "ack_retries must be an integer [0,8]"},
        {R"({"data": "A*", "deveui": "00-80-00-00-00-00-e1-9c"})", "", "Failed to parse base64 'data' field."},
        {R"({"data": "AQID", "deveui": "00-80-00-00-00-00-e1-9d"})", "", "Failed to find device"},
    };
    for (const Case& each : refused) {
        const Json::Value answer = runJson(std::string("packet queue add ") + each.request);
        EXPECT_EQ(answer["status"].asString(), "fail") << each.request;
        const Json::Value& text = *each.member ? answer["data"][each.member] : answer["message"];
        EXPECT_EQ(text.asString(), each.text) << each.request;
    }
    // No refused request leaves a row in the queue table.
    EXPECT_EQ(rows("downlink_queue"), 0);

    // Both EUI spellings queue for the same device; unpadded base64 "AQI" is accepted and lists
    // back as "AQI=" with 2 data bytes.
    for (const char* eui : {"00:80:00:00:00:00:e1:9c", "008000000000e19c"}) {
        const Json::Value answer = runJson(std::string(R"(packet queue add {"data": "AQI", "port": 2, "deveui": ")") +
                                           eui + "\"}");
        EXPECT_EQ(answer["status"].asString(), "success") << answer;
        EXPECT_GT(answer["id"].asUInt64(), 0u);
    }
    const Json::Value queue = runJson("packet queue list json");
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue[0]["data"].asString(), "AQI=");
    EXPECT_EQ(queue[0]["data_size"].asInt(), 2);
    // "packet queue json" is the same as "packet queue list json".
    EXPECT_EQ(queue, runJson("packet queue json"));
}

TEST_F(PacketCommandsTest, QueueListFiltersByDeviceExceptIntoAFile) {
    EXPECT_EQ(run("packet queue").rfind("ID      Dev EUI", 0), 0u);
    EXPECT_EQ(run("packet queue json"), "[]\r\n");
    addDevice();
    ASSERT_EQ(runJson(R"(packet queue add {"data": "AQID", "deveui": "00-80-00-00-00-00-e1-9c"})")["status"], "success");
    SqlDb::Client client(&database->connection());
    // A queued row for an EUI no device has, inserted straight into the table to test the device
    // filter.
    ASSERT_TRUE(client.query("INSERT INTO downlink_queue (device_eui, data, created_at) VALUES "
                             "('00800000000000aa', 'AA==', 'now');",
                             false));

    EXPECT_EQ(runJson("packet queue json").size(), 2u);
    const Json::Value mine = runJson("packet queue 00-80-00-00-00-00-e1-9c json");
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0]["deveui"].asString(), DEVICE_EUI.text());
    const std::string table = run("packet queue 00-80-00-00-00-00-e1-9c");
    // Filtered to one device, the table is the header plus one row, so two line ends.
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 2);

    // Written to a file, the list is not filtered by the device: both rows appear, and the file
    // ends with "]\r\n".
    EXPECT_EQ(runJson("packet queue 00-80-00-00-00-00-e1-9c json file /tmp/q.json")["status"].asString(), "success");
    EXPECT_EQ(parseJson(fileText("/tmp/q.json")).size(), 2u);
    EXPECT_EQ(fileText("/tmp/q.json").substr(fileText("/tmp/q.json").size() - 3), "]\r\n");
}

TEST_F(PacketCommandsTest, QueueDeleteEmptiesMemoryAndTableOrAnswersWhyNot) {
    // Deleting all from an empty queue still succeeds, with null data.
    EXPECT_EQ(runJson("packet queue delete all"), parseJson(R"({"status": "success", "data": null})"));
    addDevice();
    for (int count = 0; count < 3; ++count)
        ASSERT_EQ(runJson(R"(packet queue add {"data": "AQID", "deveui": "00-80-00-00-00-00-e1-9c"})")["status"],
                  "success");
    const std::string firstId = value("SELECT MIN(id) FROM downlink_queue;");

    struct Case {
        const char* words;
        const char* member;
        const char* text;
    };
    // An unreadable EUI and the all-ff EUI are both refused as deveui; a non-numeric word after a
    // valid EUI is refused as the id.
    for (const Case& each : std::vector<Case>{
             {"not-an-eui", "deveui", "Failed to parse deveui"},
             {"ff-ff-ff-ff-ff-ff-ff-ff", "deveui", "Failed to parse deveui"},
             {"00-80-00-00-00-00-e1-9c many", "id", "Failed to parse ID"},
         }) {
        const Json::Value answer = runJson(std::string("packet queue delete ") + each.words);
        EXPECT_EQ(answer["data"][each.member].asString(), each.text) << each.words;
    }
    // An EUI with no live device fails for want of a session, and none of these refusals removes a
    // row.
    EXPECT_EQ(runJson("packet queue delete 00-80-00-00-00-00-e1-9d")["message"].asString(),
              "Failed to find device session");
    EXPECT_EQ(rows("downlink_queue"), 3);

    // Deleting by id removes that one entry from both the table and the device's in-memory queue.
    EXPECT_EQ(runJson("packet queue delete 00-80-00-00-00-00-e1-9c " + firstId)["status"].asString(), "success");
    EXPECT_EQ(rows("downlink_queue"), 2);
    EXPECT_EQ(devices->find(PACKET_DEV_ADDR)->transmitController().queue().size(), 2u);

    // Without an id, every queued entry of the device goes from the table and from memory.
    EXPECT_EQ(runJson("packet queue delete 00-80-00-00-00-00-e1-9c")["status"].asString(), "success");
    EXPECT_EQ(rows("downlink_queue"), 0);
    EXPECT_EQ(devices->find(PACKET_DEV_ADDR)->transmitController().queue().size(), 0u);
}

}  // namespace
