/*
 * Gives each gateway test the same starting world: GatewayFixture saves the process-wide
 * configuration, channel plan and receive delays, installs an EU868 plan, opens a database and
 * registers it as current, and resets the gateway list, transmit schedule and MAC links. TearDown
 * puts everything back in roughly the reverse order. Tests describe a reception with Uplink, turn
 * it into a frame with makeFrame, and read what the code under test published with takeEvents.
 * Because takeEvents flushes the current database's connection, it runs while that database is
 * still registered: last in SetUp and first in TearDown.
 */
#pragma once
// Shared pieces of the gateway tests: a fixture with a real database in the
// test's own folder, the EU868 plan, an empty process gateway list, an empty
// transmit schedule and a recorder of the cloud relay requests; helpers for
// addresses and received frames.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <netinet/in.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../../src/Database/tests/DatabaseTestSupport.h"
#include "../../src/Util/tests/HeldClock.h"
#include "TestJson.h"
#include "Database/LoraDatabase.h"
#include "Lora/EventQueue.h"
#include "Lora/GatewayMemoryList.h"
#include "Lora/GatewayReports.h"
#include "Lora/MacLinks.h"
#include "Lora/NetworkServerConstants.h"
#include "Lora/ReceivedFrame.h"
#include "Lora/RegionalChannelPlans.h"
#include "Lora/TransmitSchedule.h"
#include "Util/Clock.h"
#include "Util/NetworkServerConfig.h"

namespace GatewayTest {

// Three distinct gateway EUIs that differ only in the last byte; Uplink and listGateway callers
// default to GATEWAY_A.
constexpr uint64_t GATEWAY_A = 0x0080000000A00001ull;
constexpr uint64_t GATEWAY_B = 0x0080000000A00002ull;
constexpr uint64_t GATEWAY_C = 0x0080000000A00003ull;

// Builds an IPv4 socket address with the port in network byte order, as a gateway's UDP sender
// would appear; the zero-initialised result leaves every other field empty.
inline sockaddr_in address(const char* dotted, uint16_t port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    inet_aton(dotted, &result.sin_addr);
    return result;
}

using TestJson::parseJson;

// One published message copied out of the send queue: its topic, and its payload bytes as a
// string.
struct Event {
    std::string topic;
    std::string payload;
};

// Every queued event, oldest first; the queue is empty afterwards. Events
// held until the database writes before them are committed are waited for.
inline std::vector<Event> takeEvents() {
    if (ILoraDatabase* database = currentDatabase()) database->connection().flush();
    std::vector<Event> events;
    for (;;) {
        NRV::AutoPtr<MqttQueuedMessage> message = mqttSendQueue().takeFront();
        // takeFront yields a null pointer once the queue is drained, which ends the loop and
        // returns what was collected.
        if (message.isNull()) return events;
        // The payload is copied by its stored length, so it need not end in a zero byte.
        events.push_back({message->topic, std::string(reinterpret_cast<const char*>(message->payload.get()),
                                                         static_cast<std::size_t>(message->length))});
    }
}

// An unconfirmed data uplink with FCnt `counter`, as `gateway` received it.
struct Uplink {
    uint64_t gateway = GATEWAY_A;
    uint64_t tmst = 1000000;
    int16_t snr = 50;
    int16_t rssi = -80;
    uint16_t counter = 1;
    bool joinRequest = false;
    uint32_t frequency = 868100000;
    Lora::DatarateSpec datarate{125, 9};
    uint16_t codingRateNumerator = 4;
    uint16_t codingRateDenominator = 5;
    bool boardForm = false;  // rxpk in the board-and-antenna form
};

// Builds a fourteen-byte frame whose first byte is chosen by joinRequest and whose bytes at
// offsets 6 and 7 hold the counter low byte first, so counter 0x0102 gives 0x02 then 0x01.
inline std::unique_ptr<Lora::ReceivedFrame> makeFrame(const Uplink& uplink) {
    auto frame = std::make_unique<Lora::ReceivedFrame>();
    const uint8_t header = uplink.joinRequest ? 0x00 : 0x40;
    const uint8_t bytes[] = {header, 0xDA, 0x1B, 0x01, 0x26, 0x00, static_cast<uint8_t>(uplink.counter),
                             static_cast<uint8_t>(uplink.counter >> 8), 0x01, 0xAA, 0x11, 0x22, 0x33, 0x44};
    for (uint8_t byte : bytes) frame->append(byte);
    Lora::ReceivedFrame::Reception& reception = frame->reception;
    reception.gatewayEui = uplink.gateway;
    reception.tmst = uplink.tmst;
    reception.snr = uplink.snr;
    reception.rssi = uplink.rssi;
    reception.frequency = uplink.frequency;
    reception.datarate = uplink.datarate;
    // Channel and RF chain are fixed and do not follow the Uplink.
    reception.channel = 2;
    reception.rfChain = 1;
    reception.codingRateNumerator = uplink.codingRateNumerator;
    reception.codingRateDenominator = uplink.codingRateDenominator;
    rapidjson::Document rxpk;
    rxpk.SetObject();
    // The rxpk object carries a single member, brd or rfch set to 1, so a test can choose which
    // form the reception code reads; it is attached only after the reception fields are filled.
    rxpk.AddMember(rapidjson::StringRef(uplink.boardForm ? "brd" : "rfch"), 1, rxpk.GetAllocator());
    frame->setRxpk(rxpk);
    return frame;
}

// Builds on the database-folder fixture so each test's database file lives in its own folder;
// every global it replaces is saved first and restored in TearDown.
class GatewayFixture : public DatabaseTest::DatabaseFolders {
protected:
    // Held first and released last: everything the fixture builds runs on it.
    HeldClock clock;

    void SetUp() override {
        DatabaseFolders::SetUp();
        // Saved before setConfig overwrites them, so TearDown can put back whatever the process
        // had before.
        m_savedConfig = networkServerConfig();
        m_savedPlan = Lora::currentChannelPlan;
        m_savedDelays = receiveDelays;
        setConfig(R"({"lora": {"frequencyBand": "EU868", "rx1Delay": 1, "joinDelay": 5}})");
        // The fixture owns the plan object and the global only points into m_plan, which outlives
        // TearDown, where the saved pointer is restored.
        m_plan = std::make_unique<Lora::ChannelPlan_EU868>(Lora::ChannelPlanSettings{});
        Lora::currentChannelPlan = m_plan.get();
        database = std::make_unique<LoraDatabase>(settings().sourcePath);
        database->OpenDatabase();
        setCurrentDatabase(database.get());
        gateways = std::make_shared<GatewayMemoryList>(16, false);
        setCurrentGatewayList(gateways);
        // Schedule and MAC links start empty so no booked window or callback from an earlier test
        // carries over.
        Lora::transmitSchedule().clear();
        macLinks() = MacLinks();
        macLinks().gatewaySerial = "SN-42";
        // The lambda captures this, which is why TearDown resets MacLinks before the fixture goes
        // away; it records each request as parsed JSON and reports every send as successful.
        macLinks().sendCloudRequest = [this](const std::string& text) {
            cloudRequests.push_back(parseJson(text));
            return true;
        };
        gatewayReportSettings().cloudGatewayEnabled = true;
        gatewayReportSettings().platformVersion = "7.1.0";
        // Drains whatever the setup itself queued, so a test sees only its own events.
        takeEvents();
    }
    void TearDown() override {
        // Runs while the database is still current, since takeEvents flushes its connection.
        takeEvents();
        macLinks() = MacLinks();
        Lora::transmitSchedule().clear();
        // Globals are unregistered before the objects they point to are released, so none is left
        // dangling.
        setCurrentGatewayList(nullptr);
        gateways.reset();
        setCurrentDatabase(nullptr);
        database.reset();
        Lora::currentChannelPlan = m_savedPlan;
        receiveDelays = m_savedDelays;
        networkServerConfig() = m_savedConfig;
        DatabaseFolders::TearDown();
    }

    // Replaces the whole configuration and reloads receiveDelays from its lora section.
    static void setConfig(const std::string& text) {
        networkServerConfig() = parseJson(text);
        receiveDelays.load(networkServerConfig()["lora"]);
    }
    // Writes one key, creating the section when absent; unlike setConfig it does not reload
    // receiveDelays, so delay keys set this way leave receiveDelays unchanged.
    static void setKey(const char* section, const char* key, const Json::Value& value) {
        networkServerConfig()[section][key] = value;
    }

    // Lists a gateway as a PULL_DATA from `from` does.
    std::shared_ptr<Gateway> listGateway(uint64_t eui, const sockaddr_in& from = address("10.0.0.5", 1700)) {
        // The result is whatever findGateway returns for this EUI after the update.
        gateways->updateGateway(eui, 2, &from);
        return gateways->findGateway(eui);
    }

    DatabaseTest::Rows rows(const std::string& sql) { return DatabaseTest::select(database->connection(), sql); }

    std::unique_ptr<LoraDatabase> database;
    std::shared_ptr<GatewayMemoryList> gateways;
    // One entry per cloud relay request, in the order they were sent.
    std::vector<Json::Value> cloudRequests;

private:
    Json::Value m_savedConfig;
    Lora::ChannelPlan* m_savedPlan = nullptr;
    ReceiveDelays m_savedDelays;
    std::unique_ptr<Lora::ChannelPlan> m_plan;
};

}  // namespace GatewayTest
