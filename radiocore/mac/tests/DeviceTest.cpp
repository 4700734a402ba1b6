// The device record: construction, the session's JSON and row forms, and
// what each counter and session operation writes to the database.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "DeviceTestSupport.h"
#include "Device/DownlinkQueueJson.h"
#include "Lora/RegionalChannelPlans.h"

namespace {
namespace DeviceCases {

using DeviceTest::Call;
using DeviceTest::DEV_ADDR;
using DeviceTest::DeviceFixture;

// Adds a readable list of the calls recorded by the fixture's database.
class DeviceTestCase : public DeviceFixture {
protected:
    // Formats each recorded call as operation(detail) in call order, so a whole expected sequence
    // can be compared with one EXPECT_EQ.
    std::vector<std::string> operations() const {
        std::vector<std::string> names;
        for (const Call& call : database.calls) names.push_back(call.operation + "(" + call.detail + ")");
        return names;
    }
};

// A new device takes rx1 delay 2 and redundancy 3 from the configuration, ADR ack limit 64 and
// delay 32, dwell time 1 and rx2 at 869.525 MHz. Its identity and keys come from the fixture and
// its channels from the EU868 defaults. Constructing it writes nothing to the database.
TEST_F(DeviceTestCase, FreshDeviceTakesIdentityConfigurationAndPlanDefaults) {
    setLora("rx1Delay", 2);
    setLora("adrNBTrans", 3);
    usePlan(std::make_unique<Lora::ChannelPlan_EU868>(Lora::ChannelPlanSettings{}));
    const auto device = makeDevice();
    const DeviceSession& session = device->session();

    // A bare DeviceSession starts its battery status at 255, while a device made by the fixture
    // holds 0.
    EXPECT_EQ(255, DeviceSession().status_battery);
    EXPECT_EQ(0, session.status_battery);
    EXPECT_EQ(2, session.rx1_delay);
    EXPECT_EQ(3, session.redundancy);
    EXPECT_EQ(64, session.adr_ack_limit);
    EXPECT_EQ(32, session.adr_ack_delay);
    EXPECT_EQ(1, session.uplink_dwell_time);
    EXPECT_FLOAT_EQ(869.525f, session.rx2_frequency);
    EXPECT_EQ(DEV_ADDR, device->key());
    EXPECT_EQ(DeviceTest::DEV_EUI, session.deveui);
    EXPECT_EQ(DeviceTest::NWK_KEY, device->getFNwkSIntKey());
    EXPECT_EQ(DeviceTest::APP_KEY, device->getAppSEncKey());
    EXPECT_FALSE(device->isUplinkAccepted());
    EXPECT_EQ("meter", device->information().name);

    // The plan's default channels, nothing for the DlChannelReq table.
    EXPECT_EQ(Lora::currentChannelPlan->getChannelListText(false), session.uplink_channels);
    EXPECT_EQ(868100000u, device->uplinkChannelTable()[0].frequency);
    EXPECT_EQ(0u, device->uplinkChannelTable()[5].frequency);
    // Every downlink table slot carries its own position as its index, and frequency 0 until a
    // downlink channel text fills it.
    for (std::size_t i = 0; i < Device::CHANNEL_COUNT; ++i) {
        EXPECT_EQ(static_cast<int32_t>(i), device->downlinkChannelTable()[i].index);
        EXPECT_EQ(0u, device->downlinkChannelTable()[i].frequency);
    }
    EXPECT_TRUE(database.calls.empty());
}

// toJson emits 42 keys under the column names. Addresses and keys are hex text, counters are
// unsigned integers and tx power is a signed integer. The rx2 frequency is a double in MHz and
// remote_join is a bool.
TEST_F(DeviceTestCase, SessionJsonCarriesEveryColumnInItsForm) {
    // The third and fourth arguments set the up and down counters to 0x10 and 0x20.
    const auto device = makeDevice("", "", 0x10, 0x20);
    device->setRx2Frequency(869525000);
    device->setTxPower(-2);
    device->session().remote_join = true;
    const Json::Value json = device->session().toJson();

    EXPECT_EQ(42u, json.size());
    EXPECT_EQ("26011bda", json["dev_addr"].asString());
    EXPECT_EQ("000013", json["net_id"].asString());
    EXPECT_EQ(DeviceTest::DEV_EUI.text(), json["deveui"].asString());
    EXPECT_EQ("2b7e151628aed2a6abf7158809cf4f3c", json["fnwk_sint_key"].asString());
    EXPECT_EQ("00000000000000000000000000000000", json["js_int_key"].asString());
    EXPECT_TRUE(json["up_counter"].isUInt());
    EXPECT_EQ(0x10u, json["up_counter"].asUInt());
    EXPECT_EQ(0x20u, json["nwk_down_counter"].asUInt());
    EXPECT_EQ(-2, json["tx_power"].asInt());
    EXPECT_TRUE(json["rx2_frequency"].isDouble());
    EXPECT_NEAR(869.525, json["rx2_frequency"].asDouble(), 1e-4);
    EXPECT_TRUE(json["remote_join"].isBool());
    EXPECT_TRUE(json["remote_join"].asBool());
    EXPECT_TRUE(json["channel_mask"].isString());
}

// assignFromRow copies identity, keys, counters, multicast kind and creation time from a session
// row, and writes created_at back as ISO text. An unset last_seen becomes an empty string, and the
// beacon datarate comes from the current plan.
TEST_F(DeviceTestCase, SessionTakesItsRowAndThePlanBeaconDatarate) {
    usePlan(std::make_unique<Lora::ChannelPlan_EU868>(Lora::ChannelPlanSettings{}));
    SessionRow row;
    row.dev_addr = 0x01020304;
    row.device_eui = DeviceTest::DEV_EUI;
    row.join_eui = DeviceTest::JOIN_EUI;
    row.net_id = 0x13;
    row.fnwk_sint_key = DeviceTest::NWK_KEY;
    row.up_counter = 77;
    row.nwk_down_counter = 12;
    row.multicast = 2;
    parseIsoTime(row.created_at, "2024-05-06T07:08:09Z");

    DeviceSession session;
    session.assignFromRow(row);
    EXPECT_EQ(0x01020304u, session.dev_addr);
    EXPECT_EQ(DeviceTest::JOIN_EUI, session.joineui);
    EXPECT_EQ(DeviceTest::JOIN_EUI.value(), session.joineui.value());
    EXPECT_EQ(DeviceTest::NWK_KEY.text(), session.fnwk_sint_key.text());
    EXPECT_EQ(77u, session.up_counter);
    EXPECT_EQ(12u, session.nwk_down_counter);
    EXPECT_EQ(2, session.multicast);
    EXPECT_EQ("2024-05-06T07:08:09Z", session.created_at);
    EXPECT_EQ("", session.last_seen);
    EXPECT_EQ(Lora::currentChannelPlan->getBeaconDatarate(), session.beacon_datarate);
}

// One counter case: whether counters are persisted, the starting up and down counters, the
// operation, the calls it must record in order, and the counters afterwards.
struct PersistenceCase {
    const char* name;
    bool persistCounters;
    uint32_t upCounter;
    uint32_t downCounter;
    std::function<void(Device&)> operation;
    std::vector<std::string> expectedCalls;
    uint32_t expectedUp;
    uint32_t expectedDown;
};

TEST_F(DeviceTestCase, CounterOperationsWriteOnlyWhatTheyMust) {
    // EXPIRED_COUNTER marks a session as expired and is written as 4294967295.
    const uint32_t EXPIRED = DeviceSession::EXPIRED_COUNTER;
    const std::string state = R"({"deveui":")" + DeviceTest::DEV_EUI.text() + R"(","nwk_down_counter":)";
    // Up-counter setters write updateUpCounter only when counters are persisted; storeUpCounter
    // writes 7 regardless but leaves the in-memory counter at 9. nextNwkDownCounter raises 4 to 5
    // and writes a session fragment with deveui, the counter, tx_datarate and tx_power; an expired
    // counter stays expired. Decrementing stops at 0 and keeps expiry. expireSession writes both
    // counters, down first, even without persistence.
    const std::vector<PersistenceCase> cases = {
        {"reset up", true, 9, 0, [](Device& d) { d.resetUpCounter(); }, {"updateUpCounter(0)"}, 0, 0},
        {"set up", true, 9, 0, [](Device& d) { d.setUpCounterAndSave(5); }, {"updateUpCounter(5)"}, 5, 0},
        {"set up, not persisted", false, 9, 0, [](Device& d) { d.setUpCounterAndSave(5); }, {}, 5, 0},
        {"store up keeps record", false, 9, 0, [](Device& d) { d.storeUpCounter(7); }, {"updateUpCounter(7)"}, 9, 0},
        {"next down", true, 0, 4, [](Device& d) { EXPECT_EQ(5u, d.nextNwkDownCounter()); },
         {"updateSession(" + state + R"(5,"tx_datarate":0,"tx_power":0}))"}, 0, 5},
        {"next down on expired session", true, 0, EXPIRED,
         [EXPIRED](Device& d) { EXPECT_EQ(EXPIRED, d.nextNwkDownCounter()); },
         {"updateSession(" + state + R"(4294967295,"tx_datarate":0,"tx_power":0}))"}, 0, EXPIRED},
        {"next down, not persisted", false, 0, 4, [](Device& d) { d.nextNwkDownCounter(); }, {}, 0, 5},
        {"decrement down", true, 0, 4, [](Device& d) { d.decrementNwkDownCounter(); }, {"updateDownCounter(3)"}, 0, 3},
        {"decrement at zero", true, 0, 0, [](Device& d) { d.decrementNwkDownCounter(); }, {"updateDownCounter(0)"}, 0, 0},
        {"decrement keeps expiry", true, 0, EXPIRED, [](Device& d) { d.decrementNwkDownCounter(); },
         {"updateDownCounter(4294967295)"}, 0, EXPIRED},
        {"set down", true, 0, 4, [](Device& d) { d.setNwkDownCounterAndSave(40); },
         {"updateSession(" + state + R"(40,"tx_datarate":0,"tx_power":0}))"}, 0, 40},
        {"expire", false, 3, 4, [](Device& d) { d.expireSession(); },
         {"updateDownCounter(4294967295)", "updateUpCounter(4294967295)"}, EXPIRED, EXPIRED},
        {"keys", true, 0, 0, [](Device& d) { d.saveSessionKeys(); },
         {"saveSessionKeys(" + DeviceTest::NWK_KEY.text() + " " + DeviceTest::APP_KEY.text() + ")"}, 0, 0},
    };
    for (const PersistenceCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Calls are cleared for each case so the expected list covers only that case's operation.
        database.calls.clear();
        const auto device = makeDevice("", "", c.upCounter, c.downCounter, 0, c.persistCounters);
        c.operation(*device);
        EXPECT_EQ(c.expectedCalls, operations());
        EXPECT_EQ(c.expectedUp, device->getUpCounter());
        EXPECT_EQ(c.expectedDown, device->getNwkDownCounter());
        // updateSession calls carry the session JSON rather than an address, so only the other
        // operations are checked for the device address.
        for (const Call& call : database.calls) {
            if (call.operation != "updateSession") {
                EXPECT_EQ(DEV_ADDR, call.devAddr);
            }
        }
    }
}

// hasSession is false as soon as either counter equals EXPIRED_COUNTER.
TEST_F(DeviceTestCase, HasSessionUntilEitherCounterIsExpired) {
    const uint32_t EXPIRED = DeviceSession::EXPIRED_COUNTER;
    EXPECT_TRUE(makeDevice("", "", 5, 5)->hasSession());
    EXPECT_FALSE(makeDevice("", "", EXPIRED, 5)->hasSession());
    EXPECT_FALSE(makeDevice("", "", 5, EXPIRED)->hasSession());
}

// saveSession stores one record equal to the session's toJson, including the tx datarate set just
// before, and clears the change mark.
TEST_F(DeviceTestCase, SaveSessionStoresTheWholeRecordAndClearsTheChangeMark) {
    const auto device = makeDevice();
    device->markSettingsChanged();
    device->setTxDatarate(5);
    device->saveSession();
    EXPECT_FALSE(device->isSettingsChanged());
    ASSERT_EQ(1u, database.sessions.size());
    EXPECT_EQ(device->session().toJson(), database.sessions[0]);
    EXPECT_EQ(5, database.sessions[0]["tx_datarate"].asInt());
}

// setMulticastClass accepts only kinds 1 and 2, and kind 1 also sets the class B flag. An accepted
// kind resets the up counter from 9 to 1. Kinds 0 and 3 return false and change nothing.
TEST_F(DeviceTestCase, MulticastClassAcceptsOnlyGroupKinds) {
    const struct {
        uint8_t kind;
        bool accepted;
        uint8_t multicast;
        uint8_t classB;
        uint32_t upCounter;
    } cases[] = {{3, false, 0, 0, 9}, {0, false, 0, 0, 9}, {1, true, 1, 1, 1}, {2, true, 2, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.kind));
        const auto device = makeDevice("", "", 9);
        EXPECT_EQ(c.accepted, device->setMulticastClass(c.kind));
        EXPECT_EQ(c.multicast, device->session().multicast);
        EXPECT_EQ(c.classB, device->session().is_class_b);
        EXPECT_EQ(c.upCounter, device->getUpCounter());
        EXPECT_EQ(c.accepted, device->isMulticast());
    }
}

// updateInfoField records each accepted key and value as key=value. Setting the name also updates
// the information record, while product_id keeps P-1.
TEST_F(DeviceTestCase, InfoFieldsAreStoredAndOnlyInformationKeysChangeTexts) {
    const auto device = makeDevice();
    EXPECT_TRUE(device->updateInfoField("name", "boiler"));
    EXPECT_TRUE(device->updateInfoField("rejoin_count", "4"));
    // A key is written into a statement as a column name: only plain names.
    EXPECT_FALSE(device->updateInfoField("name = 0; DROP TABLE sessions; --", "x"));
    // An empty key is refused like the statement-like one, and neither reaches the database.
    EXPECT_FALSE(device->updateInfoField("", "x"));

    EXPECT_EQ((std::vector<std::string>{"updateDeviceFrequency(name=boiler)", "updateDeviceFrequency(rejoin_count=4)"}),
              operations());
    EXPECT_EQ("boiler", device->information().name);
    EXPECT_EQ("P-1", device->information().product_id);
}

// Kept in MHz as the database keeps them, the frequencies read back to the
// very hertz: a transmission must go out where the device listens.
TEST_F(DeviceTestCase, FrequenciesAreKeptInMhzAndReadBackInExactHz) {
    const auto device = makeDevice();
    // The list includes 433 MHz and 2.4 GHz values. Each must read back to the exact hertz through
    // all three getters, while the MHz getter stays within 1e-4 MHz, that is 100 Hz.
    for (const uint32_t hz : {869525000u, 923300000u, 869100000u, 916900000u, 433175000u, 2403000000u}) {
        device->setRx2Frequency(hz);
        device->setPingSlotFrequency(hz);
        device->setBeaconFrequency(hz);
        EXPECT_NEAR(hz / 1e6, device->getRx2Frequency(), 1e-4);
        EXPECT_EQ(hz, device->getRx2FrequencyHz());
        EXPECT_EQ(hz, device->getPingSlotFrequencyHz());
        EXPECT_EQ(hz, device->getBeaconFrequencyHz());
    }
    // A beacon frequency of 0 reads back as 0.
    device->setBeaconFrequency(0);
    EXPECT_EQ(0u, device->getBeaconFrequencyHz());
}

// Key setters take at most 16 bytes. Of 20 bytes only the first 16 are kept, and 4 bytes are
// followed by zeros in the hex text.
TEST_F(DeviceTestCase, KeySettersRebuildTheTextAndCutLongKeys) {
    const auto device = makeDevice();
    uint8_t bytes[20];
    for (uint8_t i = 0; i < 20; ++i) bytes[i] = static_cast<uint8_t>(0xa0 + i);
    device->setFNwkSIntKey(bytes, sizeof bytes);
    device->setAppSEncKey(bytes, 4);
    EXPECT_EQ("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf", device->getFNwkSIntKey().text());
    EXPECT_EQ("a0a1a2a3000000000000000000000000", device->getAppSEncKey().text());
}

// Resetting the device blocks until a thread holding its transmit lock releases it, so released is
// already true when reset returns.
TEST_F(DeviceTestCase, DestructionWaitsForTheTransmissionInProgress) {
    auto device = makeDevice();
    std::atomic<bool> locked{false};
    std::atomic<bool> released{false};
    std::thread transmitter([&] {
        NRV::LockGuard guard(device->transmitLock());
        locked = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        released = true;
    });
    while (!locked) std::this_thread::yield();
    // The yield loop above ensures the lock is held before the reset starts.
    device.reset();
    EXPECT_TRUE(released);
    transmitter.join();
}

// downlinkQueueEntryJson gives 11 keys: device_eui appears as deveui, while the payload text, ack
// flag and creation time pass through unchanged.
TEST(DownlinkQueueJson, EntryIsShownWithItsColumnNames) {
    DownlinkQueueEntry entry;
    entry.id = 12;
    entry.device_eui = DeviceTest::DEV_EUI;
    entry.data_size = 3;
    entry.port = 2;
    entry.data = "AQID";
    entry.priority = 1;
    entry.ack = true;
    entry.rx_window = 2;
    entry.retry_max = 3;
    entry.created_at = "2024-01-02T03:04:05Z";
    const Json::Value json = downlinkQueueEntryJson(entry);
    EXPECT_EQ(11u, json.size());
    EXPECT_EQ(12u, json["id"].asUInt());
    EXPECT_EQ(DeviceTest::DEV_EUI.text(), json["deveui"].asString());
    EXPECT_EQ("AQID", json["data"].asString());
    EXPECT_TRUE(json["ack"].asBool());
    EXPECT_EQ(2u, json["rx_window"].asUInt());
    EXPECT_EQ("2024-01-02T03:04:05Z", json["created_at"].asString());
}

}  // namespace DeviceCases
}  // namespace
