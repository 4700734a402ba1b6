/*
 * Gives device tests a fixture that swaps process-wide state for one test. SetUp saves the
 * network-server config and the current channel plan, installs a small lora config, clears the
 * plan and makes the RecordingDatabase member the current database; TearDown puts each back and
 * empties both profile lists. RecordingDatabase overrides the device's write methods to append a
 * Call, and the session JSON, without calling LoraDatabase, so tests read back what was written
 * and in what order. Tests add profiles with addProfile, install a plan with usePlan when they
 * need one, and build the device with makeDevice.
 */
#pragma once
// Shared pieces of the device tests: a fixture that owns the configuration,
// the channel plan, the profile lists and a database that records what the
// device writes, for the length of one test.
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Database/LoraDatabase.h"
#include "Device/Device.h"
#include "Device/ProfileLists.h"
#include "Lora/ChannelPlan.h"
#include "../../src/Util/tests/HeldClock.h"
#include "Util/NetworkServerConfig.h"

namespace DeviceTest {

constexpr uint32_t DEV_ADDR = 0x26011BDA;
inline const Lora::EUI DEV_EUI("00-80-00-00-a0-00-12-34");
inline const Lora::EUI JOIN_EUI("00-80-00-00-a0-00-00-01");
inline const Lora::EUI APP_EUI("00-80-00-00-a0-00-00-02");
constexpr uint32_t NET_ID = 0x13;
inline const Lora::CypherKey NWK_KEY(std::string("2b7e151628aed2a6abf7158809cf4f3c"));
inline const Lora::CypherKey APP_KEY(std::string("009e604a6e419cd6a010ed980eea3d8a"));

// One write the device made to the database.
struct Call {
    // Name of the override that recorded the write, for example "updateUpCounter".
    std::string operation;
    // Stays 0 for updateSession, whose call carries no address.
    uint32_t devAddr = 0;
    std::string detail;  // the value, the column and value, or the JSON
};

class RecordingDatabase : public LoraDatabase {
public:
    RecordingDatabase() : LoraDatabase("/var/run/lora/device-test.db") {}

    // Writes the session with empty indentation so detail is one compact line, keeps the Json
    // value itself in sessions, and reports success every time.
    bool updateSession(Json::Value& session) override {
        Json::StreamWriterBuilder writer;
        writer["indentation"] = "";
        calls.push_back({"updateSession", 0, Json::writeString(writer, session)});
        sessions.push_back(session);
        return true;
    }
    void updateUpCounter(uint32_t devAddr, uint32_t counter) override {
        calls.push_back({"updateUpCounter", devAddr, std::to_string(counter)});
    }
    void updateDownCounter(uint32_t devAddr, uint32_t counter) override {
        calls.push_back({"updateDownCounter", devAddr, std::to_string(counter)});
    }
    void saveSessionKeys(uint32_t devAddr, const Lora::CypherKey& network, const Lora::CypherKey& application) override {
        // detail is the network key text, one space, then the application key text.
        calls.push_back({"saveSessionKeys", devAddr, network.text() + " " + application.text()});
    }
    void updateDeviceFrequency(uint32_t devAddr, const std::string& column, const std::string& value) override {
        calls.push_back({"updateDeviceFrequency", devAddr, column + "=" + value});
    }

    // One entry per recorded write, in call order; sessions gets entries only from updateSession,
    // so its indexes do not line up with those of calls.
    std::vector<Call> calls;
    std::vector<Json::Value> sessions;
};

class DeviceFixture : public ::testing::Test {
protected:
    // Held first and released last: everything the fixture builds runs on it.
    HeldClock clock;

    // Saves the global config and plan before overwriting them so TearDown can put them back; the
    // plan starts null, so a test that needs one calls usePlan.
    void SetUp() override {
        m_savedConfig = networkServerConfig();
        m_savedPlan = Lora::currentChannelPlan;
        setConfig(R"({"lora": {"rx1Delay": 1, "rx2Datarate": 0, "rx2Frequency": 869525000}})");
        Lora::currentChannelPlan = nullptr;
        setCurrentDatabase(&database);
    }
    // Undoes SetUp in reverse order, detaching the member database first; the profile lists are
    // process-wide, so clearing them keeps one test's profiles out of the next.
    void TearDown() override {
        setCurrentDatabase(nullptr);
        Lora::currentChannelPlan = m_savedPlan;
        networkServerConfig() = m_savedConfig;
        clearProfiles();
    }

    // Replaces the whole config, not just the lora section; if the text does not parse, the
    // assertion fails with the reader's errors, returns early and leaves the config as it was.
    static void setConfig(const std::string& text) {
        Json::Value config;
        std::istringstream stream(text);
        std::string errors;
        ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), stream, &config, &errors)) << errors;
        networkServerConfig() = config;
    }
    // JsonCpp's non-const operator[] creates "lora" and the key when they are missing, so this
    // also adds settings that were not there.
    static void setLora(const char* key, const Json::Value& value) { networkServerConfig()["lora"][key] = value; }

    // The plan lives until the fixture ends.
    void usePlan(std::unique_ptr<Lora::ChannelPlan> plan) {
        // The fixture owns the plan and the global only points at it; TearDown restores the saved
        // pointer before m_plan is destroyed with the fixture.
        m_plan = std::move(plan);
        Lora::currentChannelPlan = m_plan.get();
    }

    // Only the profile id varies; the row id is fixed, 7 here and 9 for device profiles.
    static NetworkProfileRow networkProfileRow(const std::string& id) {
        NetworkProfileRow row;
        row.id = 7;
        row.network_profile_id = id;
        return row;
    }
    static DeviceProfileRow deviceProfileRow(const std::string& id) {
        DeviceProfileRow row;
        row.id = 9;
        row.device_profile_id = id;
        return row;
    }
    static void addProfile(const NetworkProfileRow& row) {
        // The process-wide list is changed only under its own mutex.
        std::lock_guard<std::mutex> guard(networkProfileList().mutex());
        networkProfileList().list().replace(std::make_shared<NetworkProfile>(row));
    }
    static void addProfile(const DeviceProfileRow& row) {
        std::lock_guard<std::mutex> guard(deviceProfileList().mutex());
        deviceProfileList().list().replace(std::make_shared<DeviceProfile>(row));
    }
    // Each list is locked in its own scope, so the two mutexes are never held together.
    static void clearProfiles() {
        {
            std::lock_guard<std::mutex> guard(networkProfileList().mutex());
            networkProfileList().list().clear();
        }
        std::lock_guard<std::mutex> guard(deviceProfileList().mutex());
        deviceProfileList().list().clear();
    }

    // The parameters put upCounter before downCounter while the Device constructor takes
    // downCounter first; empty profile ids by default, and the join time is the current UTC time.
    static std::unique_ptr<Device> makeDevice(const std::string& networkProfileId = "",
                                              const std::string& deviceProfileId = "", uint32_t upCounter = 0,
                                              uint32_t downCounter = 0, uint32_t lastUplinkAgeMs = 0,
                                              bool persistCounters = true) {
        UtcTimeRecord joined;
        currentUtcTime(joined);
        return std::make_unique<Device>(DEV_ADDR, DEV_EUI, JOIN_EUI, APP_EUI, NET_ID, NWK_KEY, APP_KEY, downCounter,
                                        upCounter, lastUplinkAgeMs, persistCounters, joined, deviceProfileId,
                                        networkProfileId, "meter", "P-1", "SN-1", "hw1", "fw1");
    }

    // Passed to setCurrentDatabase in SetUp, so every device write during a test lands in its
    // calls.
    RecordingDatabase database;

private:
    Json::Value m_savedConfig;
    Lora::ChannelPlan* m_savedPlan = nullptr;
    std::unique_ptr<Lora::ChannelPlan> m_plan;
};

}  // namespace DeviceTest
