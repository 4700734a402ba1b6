#pragma once
// Shared pieces of the device-list, uplink, join and provisioning tests: a
// fixture with a real database file in the test's own folder, an empty
// device list, the EU868 plan, a gateway list stand-in and the links of the
// MAC layer reset for each test; readers of the queued events.
#include <gtest/gtest.h>
#include <json/json.h>
#include <rapidjson/document.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../../src/Database/tests/DatabaseTestSupport.h"
#include "../../src/Util/tests/HeldClock.h"
#include "TestJson.h"
#include "Database/LoraDatabase.h"
#include "Database/NetworkStatistics.h"
#include "Device/DeviceMemoryList.h"
#include "Lora/EventQueue.h"
#include "Lora/JoinServerLog.h"
#include "Lora/MacLinks.h"
#include "Lora/RecentJoinRequests.h"
#include "Lora/RegionalChannelPlans.h"
#include "Util/NetworkServerConfig.h"

namespace MacTest {

constexpr uint64_t GATEWAY = 0x0080000000A00001ull;
inline const char* const GATEWAY_TEXT = "00-80-00-00-00-a0-00-01";

// The gateway list: the gateways it knows and the counters raised on them.
class FakeGateways : public GatewayView {
public:
    std::map<uint64_t, bool> known = {{GATEWAY, true}};
    std::map<uint64_t, Position> positions;
    std::map<std::pair<uint64_t, Counter>, int> counts;

    bool contains(uint64_t gatewayEui) override { return known.count(gatewayEui) != 0; }
    void count(uint64_t gatewayEui, Counter counter) override {
        if (contains(gatewayEui)) ++counts[{gatewayEui, counter}];
    }
    bool position(uint64_t gatewayEui, Position& position) override {
        auto found = positions.find(gatewayEui);
        if (found == positions.end()) return false;
        position = found->second;
        return true;
    }
    std::vector<uint64_t> gatewayEuis() override {
        std::vector<uint64_t> euis;
        for (const auto& entry : known) euis.push_back(entry.first);
        return euis;
    }
    int countOf(Counter counter, uint64_t gatewayEui = GATEWAY) const {
        auto found = counts.find({gatewayEui, counter});
        return found == counts.end() ? 0 : found->second;
    }
};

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
        if (message.isNull()) return events;
        events.push_back({message->topic, std::string(reinterpret_cast<const char*>(message->payload.get()),
                                                         static_cast<std::size_t>(message->length))});
    }
}

inline std::vector<std::string> topicsOf(const std::vector<Event>& events) {
    std::vector<std::string> topics;
    for (const Event& event : events) topics.push_back(event.topic);
    return topics;
}

// The payload of the first event on `topic`; "" when there is none.
inline std::string payloadOn(const std::vector<Event>& events, const std::string& topic) {
    for (const Event& event : events)
        if (event.topic == topic) return event.payload;
    return std::string();
}

using TestJson::parseJson;

// The outcome texts of the join-server exchange log; the log is emptied.
inline std::vector<std::string> takeExchangeResults() {
    std::vector<std::string> results;
    for (const std::string& text : Lora::takeJoinServerExchanges()) results.push_back(parseJson(text)["result"].asString());
    return results;
}

class MacFixture : public DatabaseTest::DatabaseFolders {
protected:
    // Held first and released last: everything the fixture builds runs on it.
    HeldClock clock;

    void SetUp() override {
        DatabaseFolders::SetUp();
        m_savedConfig = networkServerConfig();
        m_savedPlan = Lora::currentChannelPlan;
        setConfig(R"({"lora": {"netID": "000013", "rx1Delay": 1}})");
        m_plan = std::make_unique<Lora::ChannelPlan_EU868>(Lora::ChannelPlanSettings{});
        Lora::currentChannelPlan = m_plan.get();
        database = std::make_unique<LoraDatabase>(settings().sourcePath);
        database->OpenDatabase();
        setCurrentDatabase(database.get());
        list = std::make_unique<DeviceMemoryList>(false);
        setCurrentDeviceList(list.get());
        macLinks() = MacLinks();
        macLinks().gateways = &gateways;
        takeEvents();
        Lora::takeJoinServerExchanges();
        Lora::recentJoinRequests().clear();
        resetNetworkStatistics();
    }
    void TearDown() override {
        macLinks() = MacLinks();
        setCurrentDeviceList(nullptr);
        list.reset();
        setCurrentDatabase(nullptr);
        database.reset();
        Lora::currentChannelPlan = m_savedPlan;
        networkServerConfig() = m_savedConfig;
        takeEvents();
        DatabaseFolders::TearDown();
    }

    static void setConfig(const std::string& text) {
        networkServerConfig() = parseJson(text);
        ASSERT_TRUE(networkServerConfig().isObject());
    }

    DatabaseTest::Rows rows(const std::string& sql) { return DatabaseTest::select(database->connection(), sql); }
    std::string value(const std::string& sql) { return DatabaseTest::value(database->connection(), sql); }

    FakeGateways gateways;
    std::unique_ptr<LoraDatabase> database;
    std::unique_ptr<DeviceMemoryList> list;

private:
    Json::Value m_savedConfig;
    Lora::ChannelPlan* m_savedPlan = nullptr;
    std::unique_ptr<Lora::ChannelPlan> m_plan;
};

}  // namespace MacTest
