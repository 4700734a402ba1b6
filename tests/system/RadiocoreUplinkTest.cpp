// radiocore end to end for uplinks: a packet forwarder played over UDP, a
// real broker carrying the events, and the database across a restart.
#include <gtest/gtest.h>

#include <json/json.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "HttpClient.h"
#include "Database/DatabaseBackup.h"
#include "Database/DatabaseFiles.h"
#include "Database/DatabaseSettings.h"
#include "RadiocoreTraffic.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "nrv/Paths.h"

namespace {
namespace RadiocoreUplinkCases {

using namespace NRV::Testing;

const char* const CONFIG_PATH = "/etc/radiocore/radiocore.conf";
const char* const LOG_PATH = "/var/log/radiocore.log";
const uint64_t GATEWAY_EUI = 0x0080000000a01234ull;
const char* const GATEWAY_TEXT = "00-80-00-00-00-a0-12-34";
const char* const DEVICE_TEXT = "00-11-22-33-00-00-00-00";
const char* const APPLICATION_TEXT = "00-99-99-99-a0-00-00-01";
const int EVENT_TIMEOUT_MS = 30000;
const int DEBUG_LEVEL = 50;

Json::Value parse(const std::string& text) { return parseJsonBody(text); }

// The payloads on a topic whose "fcnt" is `frameCounter`.
std::vector<Json::Value> eventsOf(MqttSubscriber& events, const std::string& topic, unsigned frameCounter) {
    std::vector<Json::Value> found;
    for (const std::string& payload : events.payloadsOn(topic)) {
        const Json::Value event = parse(payload);
        if (event["fcnt"].asUInt() == frameCounter) found.push_back(event);
    }
    return found;
}

// Each test runs radiocore in a root of its own: no database, counters or
// log of another test in the same program reach it.
class RadiocoreUplinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = createNestedRoot("radiocore-uplink");
        writeFileInRoot(root, "/var/run/config/device_info.json", R"({"deviceId": "20304050"})");
        ASSERT_TRUE(broker.start());
        ASSERT_TRUE(events.start(broker.port(), "lora/#"));
        ASSERT_TRUE(provisionAbpDevices({device}, root));
        ports = freeRadiocorePorts(broker.port());
        writeFileInRoot(root, CONFIG_PATH, radiocoreConfiguration(ports, DEBUG_LEVEL));
    }

    void startRadiocore() {
        radiocore.reset(new Process("radiocore", {builtProgram("radiocore/radiocore"), "-c", CONFIG_PATH, "-l",
                                                  LOG_PATH},
                                    {{"NRV_ROOT", root}}));
        // The first acknowledgement tells that the receive loop runs.
        ASSERT_EQ(4u, exchange(ports.upstream, forwarderDatagram(0, 1, GATEWAY_EUI, "{}")).size()) << log();
        // Uplinks count only from gateways that have pulled.
        ASSERT_TRUE(forwarder.pull(ports.downstream, GATEWAY_EUI)) << log();
    }

    std::string exchange(int port, const std::vector<uint8_t>& datagram) { return forwarder.exchange(port, datagram); }

    std::string pushUplinks(const std::vector<std::string>& rxpks, uint16_t token = 0x1234) {
        std::string list;
        for (const std::string& rxpk : rxpks) list += (list.empty() ? "" : ",") + rxpk;
        return exchange(ports.upstream, forwarderDatagram(0, token, GATEWAY_EUI, "{\"rxpk\":[" + list + "]}"));
    }

    std::string pushUplink(uint32_t frameCounter, const std::string& payload) {
        return pushUplinks({rxpkJson(uplinkFrame(device, frameCounter, 5, payload))});
    }

    bool waitForUp(unsigned frameCounter) {
        return waitFor([&] { return !eventsOf(events, upTopic(), frameCounter).empty(); }, EVENT_TIMEOUT_MS);
    }

    static std::string upTopic() { return std::string("lora/") + DEVICE_TEXT + "/up"; }
    static std::string receivedTopic() { return std::string("lora/") + DEVICE_TEXT + "/packet_recv"; }

    std::string log() const {
        return readFileInRoot(root, LOG_PATH) + (radiocore ? radiocore->outputSinceStart() : std::string());
    }

    std::string root;
    MosquittoRig broker;
    MqttSubscriber events;
    AbpDevice device = abpDevice(0);
    RadiocorePorts ports;
    ForwarderSocket forwarder;
    std::unique_ptr<Process> radiocore;
};

// The database as the final backup in `root` left it, opened from a file of
// its own.
class BackedUpDatabase {
public:
    explicit BackedUpDatabase(const std::string& root) {
        ScopedRoot inRoot(root);
        const DatabaseBackup::PairCheck newest = DatabaseBackup::checkPair(databaseSettings().backupBasePath, 1);
        sound = newest.sound;
        writeBoardFile("/tmp/backup-check.db", newest.database);
        sqlite3_open(NRV::Paths::map("/tmp/backup-check.db").c_str(), &m_db);
    }
    ~BackedUpDatabase() { sqlite3_close(m_db); }

    // The first column of the first row, as text.
    std::string value(const std::string& sql) {
        std::string result;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0) != nullptr) {
            result = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
        return result;
    }

    bool sound = false;

private:
    sqlite3* m_db = nullptr;
};

TEST_F(RadiocoreUplinkTest, PublishesAcceptedUplinksAndKeepsTheGatewayStatistics) {
    startRadiocore();

    // Acknowledgements are the bare header with the forwarder's token.
    EXPECT_EQ(std::string("\x02\xab\xcd\x01", 4),
              exchange(ports.upstream, forwarderDatagram(0, 0xabcd, GATEWAY_EUI, "{}")));
    EXPECT_EQ(std::string("\x02\x43\x21\x04", 4), exchange(ports.downstream, forwarderDatagram(2, 0x4321, GATEWAY_EUI)));

    EXPECT_EQ(std::string("\x02\x12\x34\x01", 4), pushUplink(1, "hello"));
    ASSERT_TRUE(waitForUp(1)) << log();
    const Json::Value up = eventsOf(events, upTopic(), 1).front();
    EXPECT_EQ("aGVsbG8=", up["data"].asString());  // "hello", decrypted
    EXPECT_EQ(5u, up["size"].asUInt());
    EXPECT_EQ(5u, up["port"].asUInt());
    EXPECT_EQ(1u, up["seqn"].asUInt());
    EXPECT_EQ(DEVICE_TEXT, up["deveui"].asString());
    EXPECT_EQ(APPLICATION_TEXT, up["appeui"].asString());
    EXPECT_EQ("00100001", up["devaddr"].asString());
    EXPECT_EQ(GATEWAY_TEXT, up["gweui"].asString());
    // The same event on the application's topics.
    const std::string applicationTopic = std::string("lora/") + APPLICATION_TEXT + "/" + DEVICE_TEXT;
    EXPECT_TRUE(waitFor([&] { return !events.payloadsOn(applicationTopic + "/5/up").empty(); }, EVENT_TIMEOUT_MS));
    EXPECT_EQ(1u, events.payloadsOn(applicationTopic + "/up").size());
    // "packet_recv" carries the rxpk as received.
    const std::vector<std::string> received = events.payloadsOn(receivedTopic());
    ASSERT_EQ(1u, received.size());
    EXPECT_EQ(9.5, parse(received.front())["lsnr"].asDouble());
    EXPECT_EQ(1u, events.payloadsOn(std::string("lora/") + GATEWAY_TEXT + "/" + DEVICE_TEXT + "/packet_recv").size());

    // Two copies of one packet in a datagram: only the better heard counts.
    // (Each datagram has a thread of its own: a device's frames are sent
    // one after the other's handling, as its radio would.)
    const std::vector<uint8_t> second = uplinkFrame(device, 2, 5, "again");
    pushUplinks({rxpkJson(second, 2.0), rxpkJson(second, 7.5)});
    ASSERT_TRUE(waitForUp(2)) << log();
    // A frame whose MIC is wrong is refused before anything is published.
    std::vector<uint8_t> forged = uplinkFrame(device, 3, 5, "forged");
    forged.back() ^= 0x01;
    pushUplinks({rxpkJson(forged)});
    EXPECT_TRUE(waitFor([this] { return log().find("|DROP-PKT|") != std::string::npos; }, EVENT_TIMEOUT_MS)) << log();
    EXPECT_NE(std::string::npos, log().find("MIC Check Failed")) << log();
    pushUplink(4, "last");
    ASSERT_TRUE(waitForUp(4)) << log();

    const std::vector<Json::Value> duplicates = eventsOf(events, upTopic(), 2);
    ASSERT_EQ(1u, duplicates.size());
    EXPECT_EQ(7.5, duplicates.front()["lsnr"].asDouble());
    EXPECT_EQ("YWdhaW4=", duplicates.front()["data"].asString());
    // The worse copy never reached the MAC layer.
    for (const std::string& payload : events.payloadsOn(receivedTopic()))
        EXPECT_NE(2.0, parse(payload)["lsnr"].asDouble());
    EXPECT_TRUE(eventsOf(events, upTopic(), 3).empty());

    // The gateway's status report is kept with the gateway.
    EXPECT_EQ(std::string("\x02\x00\x07\x01", 4),
              exchange(ports.upstream,
                       forwarderDatagram(0, 7, GATEWAY_EUI,
                                         R"({"stat":{"time":"2024-05-01 12:00:00 GMT","rxnb":4,"rxok":3,)"
                                         R"("rxfw":3,"ackr":100.0,"dwnb":0,"txnb":0}})")));

    EXPECT_EQ(0, radiocore->stop(15000)) << log();
    EXPECT_NE(std::string::npos, log().find("DB Backup complete")) << log();
    BackedUpDatabase database(root);
    ASSERT_TRUE(database.sound);
    EXPECT_EQ("4", database.value("SELECT rx_count FROM gateway_statistics JOIN gateways ON gateways.id = "
                                  "gateway_statistics.gateway_id WHERE gateway_eui = '0080000000a01234'"));
    EXPECT_EQ("3", database.value("SELECT rx_ok FROM gateway_statistics"));
    EXPECT_EQ("4", database.value("SELECT up_counter FROM sessions WHERE dev_addr = 1048577"));
}

TEST_F(RadiocoreUplinkTest, RestartRestoresTheDatabaseAndRefusesReplayedCounters) {
    const std::vector<uint8_t> first = uplinkFrame(device, 1, 5, "one");
    startRadiocore();
    pushUplinks({rxpkJson(first)});
    ASSERT_TRUE(waitForUp(1)) << log();
    pushUplink(2, "two");
    ASSERT_TRUE(waitForUp(2)) << log();
    ASSERT_EQ(0, radiocore->stop(15000)) << log();

    // The final backup holds everything: with the working copy gone (as a
    // power loss leaves the run directory), the device and its counter come
    // back from the backup alone.
    DatabaseFiles::remove(root + databaseSettings().workingPath());
    startRadiocore();
    // Heard before the restart: a replay now.
    pushUplinks({rxpkJson(first)});
    EXPECT_TRUE(waitFor([this] { return log().find("|DROP-PKT|") != std::string::npos; }, EVENT_TIMEOUT_MS)) << log();
    pushUplink(3, "three");
    ASSERT_TRUE(waitForUp(3)) << log();
    EXPECT_EQ(1u, eventsOf(events, upTopic(), 1).size());
    EXPECT_EQ(3u, eventsOf(events, upTopic(), 3).front()["seqn"].asUInt());
    EXPECT_EQ(0, radiocore->stop(15000)) << log();
}

}  // namespace RadiocoreUplinkCases
}  // namespace
