// radiocore end to end against input from outside: downlink requests from
// applications over a real broker, and packet forwarders beyond the number
// of gateways it keeps.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "Database/DatabaseSettings.h"
#include "HttpClient.h"
#include "Lora/EUI.h"
#include "RadiocoreJoins.h"
#include "RadiocoreTraffic.h"
#include "ServiceRig.h"
#include "TestRoot.h"

namespace {
namespace RadiocoreStrictInputCases {

using namespace NRV::Testing;

// The file is written under the test's root, and radiocore is given this path unchanged, with
// NRV_ROOT pointing at that root.
const char* const CONFIG_PATH = "/etc/radiocore/radiocore.conf";
const char* const LOG_PATH = "/var/log/radiocore.log";
// The base for every gateway in this file. The gateway test adds 1 to 4 to it, so for example
// GATEWAY_EUI + 3 is the row text '0080000000a0abc3' that it looks for.
const uint64_t GATEWAY_EUI = 0x0080000000a0abc0ull;
const int EVENT_TIMEOUT_MS = 15000;
const int DEBUG_LEVEL = 50;

Json::Value parse(const std::string& text) { return parseJsonBody(text); }

// One value from the working database of the radiocore running in `root`.
std::string storedValue(const std::string& root, const std::string& sql) {
    std::string result;
    sqlite3* db = nullptr;
    // If the open fails, the result stays empty. A missing database, a missing row and a NULL
    // column all give "", and the gateway test relies on "" to mean no row.
    if (sqlite3_open_v2((root + databaseSettings().workingPath()).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        // While radiocore holds a write lock, SQLite keeps retrying for up to 5 s before the query
        // gives up.
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0) != nullptr)
            result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        // Called whether or not the prepare succeeded. Finalizing a null statement does nothing.
        sqlite3_finalize(statement);
    }
    // Closed even when the open failed, because sqlite3_open_v2 can still hand back a handle that
    // must be released. Closing a null handle does nothing.
    sqlite3_close(db);
    return result;
}

// Each test runs radiocore in a root of its own: no database, counters or
// log of another test in the same program reach it.
class RadiocoreStrictInputTest : public ::testing::Test {
protected:
    // The order matters: the broker must run before the subscriber and publisher connect to its
    // port, and the radiocore ports are derived from that port.
    void SetUp() override {
        root = createNestedRoot("radiocore-strict");
        writeFileInRoot(root, "/var/run/config/device_info.json", R"({"deviceId": "20304050"})");
        ASSERT_TRUE(broker.start());
        ASSERT_TRUE(events.start(broker.port(), "lora/#"));
        ASSERT_TRUE(application.start(broker.port()));
        // The device goes into the root before any radiocore is started there, so the downlink
        // tests have a known device to address.
        ASSERT_TRUE(provisionAbpDevices({device}, root));
        ports = freeRadiocorePorts(broker.port());
    }

    // Takes the configuration as an argument so a test can change it first, as the gateway test
    // does with maxGateways.
    void startRadiocore(const Json::Value& configuration) {
        writeFileInRoot(root, CONFIG_PATH, Json::writeString(Json::StreamWriterBuilder(), configuration));
        radiocore.reset(
            new Process("radiocore", {builtProgram("radiocore/radiocore"), "-c", CONFIG_PATH, "-l", LOG_PATH},
                        {{"NRV_ROOT", root}}));
        // The first acknowledgements tell that both receive loops run.
        ASSERT_EQ(4u, forwarder.exchange(ports.upstream, forwarderDatagram(0, 1, GATEWAY_EUI, "{}")).size()) << log();
        // GATEWAY_EUI pulls first. With maxGateways 3, it, second and third fill the list, and
        // fourth and fifth are refused.
        ASSERT_EQ(4u, pull(GATEWAY_EUI).size()) << log();
    }

    // Built fresh on each call, so each test gets its own copy to edit.
    Json::Value settings() const { return parse(radiocoreConfiguration(ports, DEBUG_LEVEL)); }

    // A PULL_DATA from `gateway`; its PULL_ACK. The downstream port handles
    // one datagram after the other, so once the acknowledgement of a pull is
    // in, every earlier pull has been handled.
    std::string pull(uint64_t gateway) {
        // The pre-increment makes the first pull carry token 0x2001, and every later pull a new
        // one. After 0xffff the token wraps.
        return forwarder.exchange(ports.downstream, forwarderDatagram(2, ++m_token, gateway));
    }

    std::string deviceTopic(const std::string& event) const {
        return "lora/" + Lora::EUI(device.devEui).text() + "/" + event;
    }

    // Each downlink request is answered on exactly one of these two topics. A rise of one in the
    // sum means one request has been handled.
    std::size_t answers() {
        return events.payloadsOn(deviceTopic("down_queued")).size() +
               events.payloadsOn(deviceTopic("down_dropped")).size();
    }

    // Used in failure messages. It joins the log file with whatever the process printed, so a
    // crash before logging still shows.
    std::string log() const {
        return readFileInRoot(root, LOG_PATH) + (radiocore ? radiocore->outputSinceStart() : std::string());
    }

    std::string root;
    MosquittoRig broker;
    MqttSubscriber events;
    MqttPublisher application;
    AbpDevice device = abpDevice(0);
    RadiocorePorts ports;
    ForwarderSocket forwarder;
    std::unique_ptr<Process> radiocore;

private:
    uint16_t m_token = 0x2000;
};

TEST_F(RadiocoreStrictInputTest, DownlinkRequestsAreReadStrictly) {
    startRadiocore(settings());
    const struct Case {
        const char* request;
        const char* refusal;  // null: queued
    } cases[] = {
        {R"({"data":"AAAA"}x)", "Unable parse text as JSON"},
        {R"({"data":"AAAA",})", "Unable parse text as JSON"},
        {R"({"data":"AA==AAAA"})", "Unable parse 'data' as base64"},
        {R"({"data":"AAAA","port":true})", "'port' must be a whole number or a decimal text"},
        {R"({"data":"AAAA","port":null})", "'port' must be a whole number or a decimal text"},
        {R"({"data":"AAAA","port":[]})", "'port' must be a whole number or a decimal text"},
        {R"({"data":"AAAA","port":{}})", "'port' must be a whole number or a decimal text"},
        {R"({"data":"AAAA","ack":"true"})", "'ack' must be true or false"},
        {R"({"port":2})", "'data' member not found in json"},
        {R"({"data":"AAAA"})", nullptr},
        {R"({"port":"7","data":"AQID","ack":true})", nullptr},
    };
    // Counts the accepted cases so far. It is checked against the down_queued events after each
    // refusal and against the database row count at the end.
    std::size_t queued = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const std::size_t before = answers();
        ASSERT_TRUE(application.publish(deviceTopic("down"), c.request));
        ASSERT_TRUE(waitFor([&] { return answers() > before; }, EVENT_TIMEOUT_MS)) << log();
        // Exactly one more answer is expected: a request that drew two answers fails here.
        ASSERT_EQ(before + 1, answers());
        if (c.refusal == nullptr) {
            const Json::Value event = parse(events.payloadsOn(deviceTopic("down_queued")).back());
            // Both accepted payloads are four base64 characters, which carry three bytes.
            EXPECT_EQ(3, event["data_size"].asInt());
            EXPECT_GT(event["id"].asInt64(), 0);
            ++queued;
            continue;
        }
        const Json::Value event = parse(events.payloadsOn(deviceTopic("down_dropped")).back());
        EXPECT_EQ(c.refusal, event["error"].asString());
        // A refused request must not also have been queued, so the queued count stays where the
        // earlier cases left it.
        EXPECT_EQ(queued, events.payloadsOn(deviceTopic("down_queued")).size());
    }
    // Only the well-formed requests were stored.
    EXPECT_EQ(std::to_string(queued), storedValue(root, "SELECT COUNT(*) FROM downlink_queue"));
    // A zero exit status within 15 s shows that a clean shutdown followed the bad input.
    EXPECT_EQ(0, radiocore->stop(15000)) << log();
}

// JSON nested deeper than any reader takes is refused the same way from the
// broker and from the application port, and the application is told so.
TEST_F(RadiocoreStrictInputTest, DownlinkRequestsNestedTooDeepAreRefusedAsSuch) {
    startRadiocore(settings());
    // The outer object counts as one level, so 64 brackets give 65 levels, one past the bound. The
    // 63 brackets in `shallow` give exactly 64, which must still be accepted.
    const std::string deep = R"({"data":"AAAA","x":)" + std::string(64, '[') + std::string(64, ']') + "}";
    const std::string shallow = R"({"data":"AAAA","x":)" + std::string(63, '[') + std::string(63, ']') + "}";
    const struct Case {
        const char* way;
        // A reference is enough, because `deep` and `shallow` outlive the case table.
        const std::string& request;
        const char* refusal;  // null: queued
    } cases[] = {
        {"broker", deep, "arrays and objects nest deeper than 64 levels"},
        {"application port", deep, "arrays and objects nest deeper than 64 levels"},
        {"application port", shallow, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.way) + (c.refusal ? ", too deep" : ", deep enough"));
        const std::size_t before = answers();
        if (std::string(c.way) == "broker") {
            ASSERT_TRUE(application.publish(deviceTopic("down"), c.request));
        } else {
            // On the application port, a request is the topic, a space, then the JSON, sent as one
            // UDP datagram with no reply awaited.
            const std::string datagram = deviceTopic("down") + " " + c.request;
            ASSERT_TRUE(forwarder.send(ports.appDown, std::vector<uint8_t>(datagram.begin(), datagram.end())));
        }
        ASSERT_TRUE(waitFor([&] { return answers() > before; }, EVENT_TIMEOUT_MS)) << log();
        // The expected answer topic follows the case. A refused request must appear on
        // down_dropped, and an accepted one on down_queued.
        const std::string answer = deviceTopic(c.refusal ? "down_dropped" : "down_queued");
        ASSERT_FALSE(events.payloadsOn(answer).empty()) << log();
        if (c.refusal) {
            EXPECT_EQ(c.refusal, parse(events.payloadsOn(answer).back())["error"].asString());
        }
    }
    EXPECT_EQ(0, radiocore->stop(15000)) << log();
}

TEST_F(RadiocoreStrictInputTest, GatewaysBeyondTheBoundAreRefused) {
    Json::Value configuration = settings();
    configuration["lora"]["maxGateways"] = 3;
    startRadiocore(configuration);
    const uint64_t second = GATEWAY_EUI + 1;
    const uint64_t third = GATEWAY_EUI + 2;
    const uint64_t fourth = GATEWAY_EUI + 3;
    const uint64_t fifth = GATEWAY_EUI + 4;
    // Fourth pulls twice, so a refused gateway that pulls again must still get its PULL_ACK.
    for (uint64_t gateway : {second, third, fourth, fifth, fourth}) ASSERT_EQ(4u, pull(gateway).size()) << log();
    // Handled once the next pull is acknowledged.
    ASSERT_EQ(4u, pull(second).size()) << log();

    // Only GATEWAY_EUI, second and third are stored.
    EXPECT_EQ("3", storedValue(root, "SELECT COUNT(*) FROM gateways"));
    EXPECT_EQ("", storedValue(root, "SELECT id FROM gateways WHERE gateway_eui = '0080000000a0abc3'"));
    EXPECT_EQ("", storedValue(root, "SELECT id FROM gateways WHERE gateway_eui = '0080000000a0abc4'"));
    // One line for the burst of refusals.
    const std::string text = log();
    const std::size_t line = text.find("|REFUSED|Gateway list is full (3): 1 refused since the last report, 1 in all");
    EXPECT_NE(std::string::npos, line) << text;
    // The first and last positions match only if "|REFUSED|" appears at most once, even though
    // fourth and fifth were both refused.
    EXPECT_EQ(text.find("|REFUSED|"), text.rfind("|REFUSED|")) << text;
    // The single refusal line names fourth, the first gateway to go over the bound.
    EXPECT_NE(std::string::npos, text.find("GW:00-80-00-00-00-a0-ab-c3|REFUSED|")) << text;

    // The gateways kept go on working.
    const std::string rxpk = rxpkJson(uplinkFrame(device, 1, 5, "still here"));
    // The uplink goes through third, one of the kept gateways, with token 0x3000.
    ASSERT_EQ(4u, forwarder.exchange(ports.upstream, forwarderDatagram(0, 0x3000, third, "{\"rxpk\":[" + rxpk + "]}"))
                      .size());
    const std::string upTopic = deviceTopic("up");
    ASSERT_TRUE(waitFor([&] { return !events.payloadsOn(upTopic).empty(); }, EVENT_TIMEOUT_MS)) << log();
    // The event names third: GATEWAY_EUI + 2 ends in ab-c2.
    EXPECT_EQ("00-80-00-00-00-a0-ab-c2", parse(events.payloadsOn(upTopic).front())["gweui"].asString());
    EXPECT_EQ(0, radiocore->stop(15000)) << log();
}

}  // namespace RadiocoreStrictInputCases
}  // namespace
