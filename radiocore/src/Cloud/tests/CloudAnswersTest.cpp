// The relay's replies: profiles, application networks and check-in answers
// reach the database and the lists.
#include <memory>

#include "../../Database/tests/StorageTestSupport.h"
#include "Cloud/CloudAnswers.h"
#include "Cloud/CloudClient.h"
#include "Device/Device.h"
#include "Device/DeviceMemoryList.h"
#include "Lora/EventQueue.h"
#include "Lora/JoinRequestFilter.h"
#include "Process/RecordLists.h"
#include "LogCapture.h"
#include "Util/NetworkServerConfig.h"

namespace {

// The device's EUI, the application EUI it is joined under, and its address; the moved-device test
// expects these EUIs in the event topic and looks the device up by the address.
const Lora::EUI DEVICE_EUI("00-80-00-00-a0-00-12-34");
const Lora::EUI APPLICATION_EUI("00-80-00-00-a0-00-00-02");
const uint32_t DEV_ADDR = 0x26011BDA;

// Wraps a result in the envelope the relay answers with. The result is pasted in as raw JSON text
// and the path goes in unescaped, so the path must not hold a quote.
std::string reply(const std::string& path, const std::string& result) {
    return R"({"method": "GET", "timestamp": "2026-01-01T00:00:00.000000Z", "path": ")" + path +
           R"(", "result": )" + result + "}";
}

// Each test starts with the profile and application-network lists loaded, an empty config and an
// interval of 3600 s, which the unreadable-reply test expects to find unchanged.
class CloudAnswersTest : public StorageTest::Database {
protected:
    void SetUp() override {
        StorageTest::Database::SetUp();
        loadProfileLists();
        applicationNetworkList().load();
        networkServerConfig() = Json::Value(Json::objectValue);
        setCheckInIntervalMs(3600 * 1000);
    }
    void TearDown() override {
        // The global list is unset before the list it points to is destroyed.
        setCurrentDeviceList(nullptr);
        devices.reset();
        {
            std::lock_guard<std::mutex> guard(applicationNetworkList().mutex());
            applicationNetworkList().list().clear();
        }
        // Drains every queued MQTT message so no event reaches the next test.
        while (!mqttSendQueue().takeFront().isNull()) {
        }
        resetJoinRequestFilterPolicy();
        networkServerConfig() = Json::Value(Json::objectValue);
        StorageTest::Database::TearDown();
    }

    // A joined device that names the given profiles.
    void addDevice(const std::string& networkProfileId, const std::string& deviceProfileId) {
        // Installed as the current list so that the reply handlers can find the device.
        devices = std::make_unique<DeviceMemoryList>(false);
        setCurrentDeviceList(devices.get());
        UtcTimeRecord joined;
        currentUtcTime(joined);
        const Lora::CypherKey key(std::string("2b7e151628aed2a6abf7158809cf4f3c"));
        auto device = std::make_shared<Device>(DEV_ADDR, DEVICE_EUI, APPLICATION_EUI, APPLICATION_EUI, 0x13, key, key,
                                               0, 0, 0, true, joined, deviceProfileId, networkProfileId, "meter",
                                               "P-1", "SN-1", "hw1", "fw1");
        ASSERT_TRUE(devices->addDevice(device, false));
    }

    // Looks the profile up under the list's mutex; the returned shared pointer keeps the record
    // alive after the lock is released.
    std::shared_ptr<DeviceProfile> listedDeviceProfile(const std::string& id) {
        std::lock_guard<std::mutex> guard(deviceProfileList().mutex());
        return deviceProfileList().list().find(id);
    }

    std::unique_ptr<DeviceMemoryList> devices;
};

TEST_F(CloudAnswersTest, DeviceProfileIsStoredThenUpdatedWithFieldsOfTheirTypeOnly) {
    // The profile arrives nested under data.attributes, the form the later reply leaves out.
    handleKelpMessage("lora/kelp", reply("m1/device_profiles/uuid-1", R"({"data": {"attributes": {
        "device_profile_id": "\"DP-1\"", "id": "uuid-1", "supports_class_b": true, "class_b_timeout": 8,
        "ping_slot_period": 3, "rx_delay_1": 2, "rx_dr_offset_1": "1", "rx_freq_2": 869.525,
        "max_duty_cycle": 0.01, "mac_version": "1.0.3", "reg_params_revision": null, "rf_region": 5,
        "supports_32_bit_f_cnt": 1, "device_profile_timestamp": "2026-01-02T03:04:05Z"}}})"));

    // Stored without the quotes; the text offset and the numeric region are
    // skipped, a null revision is the empty text.
    EXPECT_EQ((DatabaseTest::Rows{{"DP-1", "uuid-1", "1", "8", "3", "2", "", "", "1.0.3", ""}}),
              rows("SELECT device_profile_id, device_profile_uuid, supports_class_b, class_b_timeout, "
                   "ping_slot_periodicity, rx1_delay, rx1_datarate_offset, rf_region, mac_version, "
                   "reg_params_revision FROM device_profiles WHERE device_profile_uuid != ''"));
    EXPECT_EQ("7", value("SELECT max_duty_cycle FROM device_profiles WHERE device_profile_id = 'DP-1'"));
    std::shared_ptr<DeviceProfile> listed = listedDeviceProfile("DP-1");
    ASSERT_TRUE(listed);
    EXPECT_EQ("uuid-1", listed->device_profile_uuid);
    // With valueOr(0), a missing delay reads as 0 and fails the comparison.
    EXPECT_EQ(2, listed->rx1_delay.valueOr(0));

    // The same id again: the row and the listed record change, nothing is
    // added. Without "data" the result itself is the profile.
    handleKelpMessage("lora/kelp", reply("m1/device_profiles/uuid-1",
                                         R"({"device_profile_id": "DP-1", "id": "uuid-1", "rx_delay_1": 5})"));
    // The count staying at 1 shows that the second reply updated the row found by its id.
    EXPECT_EQ("1", value("SELECT COUNT(*) FROM device_profiles WHERE device_profile_uuid != ''"));
    EXPECT_EQ("5", value("SELECT rx1_delay FROM device_profiles WHERE device_profile_id = 'DP-1'"));
    EXPECT_EQ(5, listedDeviceProfile("DP-1")->rx1_delay.valueOr(0));
}

TEST_F(CloudAnswersTest, NewProfilesAreLinkedToTheDevicesThatNameThem) {
    // The device is added before its profiles exist and names them by their text ids.
    addDevice("NP-9", "DP-9");
    handleKelpMessage("lora/kelp", reply("m1/network_profiles/np", R"({"data": {"attributes": {
        "network_profile_id": "NP-9", "id": "np-uuid", "class_type": "C", "adr_ack_limit": 32,
        "channel_mask": "00FF"}}})"));
    handleKelpMessage("lora/kelp", reply("m1/device_profiles/dp", R"({"device_profile_id": "DP-9", "id": "dp-uuid"})"));

    EXPECT_EQ((DatabaseTest::Rows{{"NP-9", "np-uuid", "C", "32", "00FF"}}),
              rows("SELECT network_profile_id, network_profile_uuid, device_class, adr_ack_limit, channel_mask "
                   "FROM network_profiles WHERE network_profile_uuid != ''"));
    const std::string networkRow = value("SELECT id FROM network_profiles WHERE network_profile_id = 'NP-9'");
    const std::string deviceRow = value("SELECT id FROM device_profiles WHERE device_profile_id = 'DP-9'");
    ASSERT_FALSE(networkRow.empty());
    // The end_devices row must hold the database row ids of both profile rows, not their text ids.
    EXPECT_EQ((DatabaseTest::Rows{{networkRow, deviceRow}}),
              rows("SELECT network_profile_id, device_profile_id FROM end_devices"));
}

TEST_F(CloudAnswersTest, ApplicationNetworkIsStoredByItsUuid) {
    const std::string answer = R"({"data": {"attributes": {"application_network_id": "AN-1",
        "application_network_uuid": "an-uuid", "eui": "00-11-22-33-44-55-66-77", "url": "https://apps.example",
        "options": {"api_key": "k", "password": "hunter2-secret"}}}})";
    NRV::Testing::LogCapture log;
    // Trace level, so that the received reply is logged at all; the check then shows its password
    // is left out of the log.
    NRV::Logger::setPrintLevel(NRV::Logger::TRACE_LEVEL);
    handleKelpMessage("lora/kelp", reply("m1/application_networks/an-uuid", answer));
    // The reply is logged, its credentials are not.
    EXPECT_TRUE(log.contains("KELP message received"));
    EXPECT_FALSE(log.contains("hunter2-secret"));
    // A second reply for the same uuid carries only a new url.
    handleKelpMessage("lora/kelp", reply("m1/application_networks/an-uuid", R"({"application_network_uuid": "an-uuid",
        "url": "https://moved.example"})"));

    // The EUI is stored without dashes, and the fields the second reply left out keep their first
    // values.
    EXPECT_EQ((DatabaseTest::Rows{{"AN-1", "an-uuid", "0011223344556677", "https://moved.example"}}),
              rows("SELECT app_net_id, app_net_uuid, eui, url FROM application_networks"));
    std::lock_guard<std::mutex> guard(applicationNetworkList().mutex());
    std::shared_ptr<ApplicationNetwork> listed = applicationNetworkList().list().find("an-uuid");
    ASSERT_TRUE(listed);
    EXPECT_EQ("https://moved.example", listed->url);
    // The credentials from the first reply's options stay on the listed record.
    EXPECT_EQ("k", listed->api_key);
    EXPECT_EQ("hunter2-secret", listed->password);
}

TEST_F(CloudAnswersTest, CheckInAnswerSetsTheIntervalFilterAndScanAndEachPathTestRuns) {
    struct Case {
        const char* interval;
        uint64_t expectedMs;
    };
    // The cases run in order on one interval. "60", the quoted "120" and "-5" are ignored, so each
    // expects what the case before left: 3600000 from SetUp, or 61000 from "61". Seconds become
    // milliseconds, so 7200 gives 7200000.
    const Case cases[] = {{"60", 3600000}, {"61", 61000}, {"\"120\"", 61000}, {"-5", 61000}, {"7200", 7200000}};
    // The scan time is the process's: an earlier test may have set it.
    const TimeRecord scanBefore = spectralScanUpdatedAt();
    // Compares every listed field, microseconds included.
    const auto sameTime = [](const TimeRecord& a, const TimeRecord& b) {
        return a.valid == b.valid && a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
               a.minute == b.minute && a.second == b.second && a.microsecond == b.microsecond;
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.interval);
        handleKelpMessage("lora/kelp", reply("m1/gateways/x/check_in",
                                             std::string(R"({"data": {"attributes": {"check_in_interval": )") +
                                                 test.interval + "}}}"));
        EXPECT_EQ(test.expectedMs, checkInIntervalMs());
    }

    EXPECT_TRUE(sameTime(scanBefore, spectralScanUpdatedAt()));  // no scan settings in those
    // The path names device profiles and a check-in: both run, the device
    // profile taking the attributes, the check-in its lists.
    handleKelpMessage("lora/kelp", reply("m1/device_profiles/check_in", R"({"data": {"attributes": {
        "device_profile_id": "DP-A", "id": "a",
        "device_profiles": [{"device_profile_id": "DP-B", "id": "b"}, "not an object"],
        "spectral_scan": {"enabled": 0},
        "policies": [{"type": "join-request-filter", "join_eui_filters": ["00-00-00-00-00-00-00-01"],
                      "dev_eui_filters": [], "updated_at": "2026-05-05T05:05:05Z"},
                     {"type": "join-request-filter", "join_eui_filters": []}]}}})"));
    // DP-B comes from the nested list and its string entry is skipped; the spectral_scan entry is
    // what moves the scan time below.
    EXPECT_EQ((DatabaseTest::Rows{{"DP-A"}, {"DP-B"}}),
              rows("SELECT device_profile_id FROM device_profiles WHERE device_profile_uuid != '' "
                   "ORDER BY device_profile_id"));
    EXPECT_TRUE(spectralScanUpdatedAt().valid);
    EXPECT_FALSE(sameTime(scanBefore, spectralScanUpdatedAt()));
    const std::shared_ptr<const Json::Value> policy = joinRequestFilterPolicy();
    EXPECT_TRUE((*policy)["enabled"].asBool());  // set when the policy leaves it out
    // The first policy's time and its single filter are kept, not the second policy's.
    EXPECT_EQ("2026-05-05T05:05:05Z", (*policy)["updated_at"].asString());
    EXPECT_EQ(1u, (*policy)["join_eui_filters"].size());
}

TEST_F(CloudAnswersTest, MovedDeviceIsAnnouncedAndForgotten) {
    // Empty profile ids: only the device's EUIs matter here.
    addDevice("", "");
    // One EUI of the listed device, one unknown EUI and a number; only the first yields an event.
    handleKelpMessage("lora/kelp", reply("m1/gateways/x/check_in", R"({"data": {"attributes": {
        "moved_end_devices": ["00-80-00-00-a0-00-12-34", "00-00-00-00-00-00-00-99", 7]}}})"));

    NRV::AutoPtr<MqttQueuedMessage> event = mqttSendQueue().takeFront();
    ASSERT_FALSE(event.isNull());
    // The topic carries the application EUI and then the device EUI.
    EXPECT_EQ("lora/00-80-00-00-a0-00-00-02/00-80-00-00-a0-00-12-34/moved", event->topic);
    EXPECT_TRUE(mqttSendQueue().takeFront().isNull());
    // The device leaves both the memory list and the end_devices table.
    EXPECT_FALSE(devices->find(DEV_ADDR));
    EXPECT_EQ("0", value("SELECT COUNT(*) FROM end_devices"));
}

TEST_F(CloudAnswersTest, RepliesThatCannotBeReadChangeNothing) {
    NRV::Testing::LogCapture log;
    // The logged byte counts are the payload lengths: 8, 6, and 65 for the bracket run, one
    // nesting level past the limit of 64.
    const struct {
        const char* payload;
        const char* line;
    } cases[] = {
        {"not json", "WARNING Failed to parse Kelp message (8 bytes): not JSON\n"},
        {"[1, 2]", "WARNING Failed to parse Kelp message (6 bytes): not a JSON object\n"},
        {"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[",
         "WARNING Failed to parse Kelp message (65 bytes): arrays and objects nest deeper than 64 levels\n"},
        {R"({"path": "m1/device_profiles/x"})", "Failed to Kelp message missing 'path' or 'result'"},
        {R"({"result": {"device_profile_id": "DP-X"}})", "Failed to Kelp message missing 'path' or 'result'"},
        {R"({"path": "m1/device_profiles/x", "result": "text"})", nullptr},
        {R"({"path": "m1/device_profiles/x", "result": {"data": {"attributes": 5}}})", nullptr},
        {R"({"path": "m1/device_profiles/x", "result": {"id": "no-profile-id"}})", nullptr},
        {R"({"path": "m1/gateways/x/check_in", "result": {"data": {"attributes": {
            "device_profiles": {"not": "a list"}, "check_in_interval": 1e30}}}})", nullptr},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.payload);
        handleKelpMessage("lora/kelp", test.payload);
        // Only the first five cases have a log line to check; the readable envelopes with an
        // unusable result only have to leave nothing stored.
        if (test.line != nullptr) {
            EXPECT_TRUE(log.contains(test.line)) << log.text();
        }
    }
    // An empty payload must change nothing either.
    handleKelpMessage("lora/kelp", "");
    EXPECT_EQ("0", value("SELECT COUNT(*) FROM device_profiles WHERE device_profile_uuid != ''"));
    // The 1e30 interval left the SetUp value in place.
    EXPECT_EQ(3600000u, checkInIntervalMs());
}

}  // namespace
