// The device list: loading stored devices, adding and removing, the session
// expiry walk and shared ownership of listed devices.
#include <gtest/gtest.h>

#include "Lora/ChannelPlan.h"
#include "MacTestSupport.h"

namespace {
namespace DeviceListCases {

using MacTest::MacFixture;
using MacTest::takeEvents;

// Both keys are built from hex text and shared by every device the tests make.
const Lora::CypherKey NETWORK_KEY(std::string("2b7e151628aed2a6abf7158809cf4f3c"));
const Lora::CypherKey APPLICATION_KEY(std::string("000102030405060708090a0b0c0d0e0f"));
// The same EUI is passed as both of makeDevice's application-side EUIs.
const Lora::EUI APP_EUI("00-80-00-00-a0-00-00-02");

// ORing the address into the low bits gives each address its own EUI, e.g. 0x26000010 gives
// 0x0080000026000010.
Lora::EUI deviceEui(uint32_t devAddr) { return Lora::EUI::fromValue(0x0080000000000000ull | devAddr); }

// ageMs and upCounter are passed through to the constructor; the expiry tests pass 120000 ms
// against a one-minute lease to get a lapsed session.
std::shared_ptr<Device> makeDevice(uint32_t devAddr, uint32_t ageMs = 0, uint32_t upCounter = 5) {
    UtcTimeRecord joined;
    currentUtcTime(joined);
    return std::make_shared<Device>(devAddr, deviceEui(devAddr), APP_EUI, APP_EUI, 0x13, NETWORK_KEY,
                                    APPLICATION_KEY, 7, upCounter, ageMs, true, joined, "", "", "", "", "", "", "");
}

class DeviceListTest : public MacFixture {
protected:
    // Stores devices as joins do, through a list of their own.
    void store(const std::vector<uint32_t>& addresses) {
        // Built with false, unlike the lists built with true that the tests use to load stored
        // devices back.
        DeviceMemoryList staging(false);
        // ASSERT_TRUE in a void helper returns only from the helper, so a refused add also fails
        // the calling test.
        for (uint32_t devAddr : addresses) ASSERT_TRUE(staging.addDevice(makeDevice(devAddr), false));
    }
    std::string storedSessions() {
        std::string addresses;
        // Addresses come out in decimal, ascending, each followed by a space, matching the
        // expected string built in the test.
        for (const auto& row : rows("SELECT dev_addr FROM sessions ORDER BY dev_addr;")) addresses += row[0] + " ";
        return addresses;
    }
};

TEST_F(DeviceListTest, LoaderKeepsOnlyDevicesWhoseNetworkAddressLiesInTheRange) {
    const struct {
        const char* name;
        const char* range;
        std::vector<uint32_t> listed;
    } cases[] = {
        // The NwkID above bit 25 does not count against the range.
        {"range of network addresses", R"({"start": "00000010", "end": "000000ff"})",
         {0x26000010, 0x260000ff}},
        {"no range set", "null", {0x00000005, 0x26000010, 0x260000ff, 0x26000100}},
        {"reversed range", R"({"start": "000000ff", "end": "00000010"})",
         {0x00000005, 0x26000010, 0x260000ff, 0x26000100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The store is emptied each case, so the four devices are stored afresh and earlier
        // deletions do not carry over.
        database->deleteAllDevices();
        store({0x00000005, 0x26000010, 0x260000ff, 0x26000100});
        // The range is set after storing, so only the loader applies it.
        networkServerConfig()["addressRange"] = MacTest::parseJson(c.range);

        // With the range 0x10 to 0xff, 0x00000005 lies below it and 0x26000100 above it; their
        // sessions vanish from the store as well, which storedSessions shows.
        DeviceMemoryList loaded(true);
        std::vector<uint32_t> listed;
        for (const auto& device : loaded.devices()) listed.push_back(device->getDevAddr());
        EXPECT_EQ(c.listed, listed);
        std::string expected;
        for (uint32_t devAddr : c.listed) expected += std::to_string(devAddr) + " ";
        EXPECT_EQ(expected, storedSessions());
    }
}

TEST_F(DeviceListTest, LoaderRestoresNoncesSessionSettingsAndChannels) {
    store({0x26000010});
    database->saveNonce(deviceEui(0x26000010), 0x1234, 41);
    {
        std::shared_ptr<Device> stored = makeDevice(0x26000010);
        stored->setRx1Delay(3);
        // The loader is expected to replace this with the plan's default RX2 datarate.
        stored->setRx2DatarateIndex(15);  // no such datarate in EU868
        stored->session().uplink_channels = "not hex";
        stored->saveSession();
    }

    DeviceMemoryList loaded(true);
    std::shared_ptr<Device> device = loaded.find(0x26000010);
    ASSERT_TRUE(device);
    EXPECT_EQ(0x1234, device->getLastDevNonce());
    EXPECT_EQ(41u, device->getJoinNonce());
    EXPECT_EQ(3, device->getRx1Delay());
    EXPECT_EQ(Lora::currentChannelPlan->getDefaultRx2Datarate(), device->getRx2DatarateIndex());
    EXPECT_EQ(NETWORK_KEY, device->getFNwkSIntKey());
    // Comes from makeDevice's default up counter of 5.
    EXPECT_EQ(5u, device->getUpCounter());
    // The unreadable channel text is refused; the plan's channels stay.
    EXPECT_EQ(Lora::currentChannelPlan->getChannelListText(false), device->getUplinkChannels());
}

TEST_F(DeviceListTest, LoaderReadsEveryStoredDeviceWithItsOwnSessionAcrossPages) {
    // More devices than one read of the loader takes; each session has an
    // RX1 delay of its own, so that a session given to the wrong device shows.
    const int count = 1300;
    // 36028797018963968 equals 0x0080000000000000 and 637534208 equals 0x26000000, so device i
    // gets EUI 0x0080000000000000 + i, address 0x26000000 + i, up counter i and an RX1 delay of 1
    // + i % 15, from 1 to 15.
    ASSERT_TRUE(database->connection().query(
        nullptr,
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
            ") INSERT INTO end_devices (device_eui, created_at)"
            " SELECT printf('%016x', 36028797018963968 + i), '2024-05-01T10:00:00Z' FROM n;"
            "INSERT INTO sessions (device_id, join_eui, app_eui, dev_addr, net_id, app_senc_key, fnwk_sint_key,"
            " nwk_down_counter, up_counter, rx1_delay, created_at)"
            " SELECT id, '0080000000000001', '0080000000000001', 637534208 + id, 19,"
            " '000102030405060708090a0b0c0d0e0f', '2b7e151628aed2a6abf7158809cf4f3c', 7, id, 1 + id % 15,"
            " '2024-05-01T10:00:00Z' FROM end_devices;",
        false));
    // A second session for the address of device 601: neither session is
    // the device's own then, and it keeps the configured settings.
    ASSERT_TRUE(database->connection().query(
        nullptr,
        "INSERT INTO end_devices (device_eui, created_at) VALUES ('00800000000f0000', '2024-05-01T10:00:00Z');"
        "INSERT INTO sessions (device_id, dev_addr, nwk_down_counter, rx1_delay, created_at)"
        " SELECT id, 637534208 + 601, 0, 9, '2024-05-01T10:00:00Z' FROM end_devices"
        " WHERE device_eui = '00800000000f0000';",
        false));
    // One stored downlink for device 1200 checks that restored downlinks reach the device they
    // were stored for.
    Json::Value request;
    request["deveui"] = Lora::EUI::fromValue(0x0080000000000000ull + 1200).text();
    request["port"] = 5;
    request["data"] = "AQID";
    request["data_size"] = 3;
    ASSERT_NE(-1, database->queueDownlink(request));
    std::vector<uint32_t> restored;
    macLinks().queueDownlink = [&](Device& device, const RestoredDownlink&) {
        restored.push_back(device.getDevAddr());
        return true;
    };

    DeviceMemoryList loaded(true);

    // The extra end device shares device 601's address, and the loaded count stays 1300, so that
    // address yields a single entry.
    ASSERT_EQ(static_cast<std::size_t>(count), loaded.size());
    const uint8_t configuredDelay = makeDevice(0x26000001)->getRx1Delay();
    // Device 601's own row would give 1 + 601 % 15 = 2, so the configured delay must differ from 2
    // for the check below to tell them apart.
    ASSERT_NE(1 + 601 % 15, configuredDelay);
    for (uint32_t id = 1; id <= static_cast<uint32_t>(count); ++id) {
        std::shared_ptr<Device> device = loaded.find(0x26000000 + id);
        ASSERT_TRUE(device) << id;
        EXPECT_EQ(0x0080000000000000ull + id, device->session().deveui.value()) << id;
        EXPECT_EQ(id, device->getUpCounter()) << id;
        EXPECT_EQ(id == 601 ? configuredDelay : 1 + id % 15, device->getRx1Delay()) << id;
    }
    EXPECT_EQ(std::vector<uint32_t>{0x26000000 + 1200}, restored);
}

TEST_F(DeviceListTest, LoaderQueuesStoredDownlinksAndDropsWhatCannotBeQueued) {
    store({0x26000010});
    const std::string eui = deviceEui(0x26000010).text();
    auto queue = [&](int port, const char* data, int size) {
        Json::Value request;
        request["deveui"] = eui;
        request["port"] = port;
        request["data"] = data;
        request["data_size"] = size;
        ASSERT_NE(-1, database->queueDownlink(request));
    };
    queue(2, "AQID", 3);   // 01 02 03
    queue(3, "!!!!", 3);   // not Base64
    queue(0, "Ag==", 1);   // a MAC command
    queue(4, "BAU=", 2);   // refused by the full queue

    std::vector<std::pair<int, std::string>> queued;
    // Refusing port 4 stands in for a full device queue and should raise the queue_full event.
    macLinks().queueDownlink = [&](Device&, const RestoredDownlink& downlink) {
        if (downlink.port == 4) return false;
        queued.push_back({downlink.port, std::string(reinterpret_cast<const char*>(downlink.payload.data),
                                                     downlink.payload.length)});
        return true;
    };
    DeviceMemoryList loaded(true);

    // Only ports 2 and 0 reach the device; the text that is not Base64 is never handed over.
    EXPECT_EQ((std::vector<std::pair<int, std::string>>{{2, "\x01\x02\x03"}, {0, "\x02"}}), queued);
    EXPECT_EQ(std::vector<std::string>{"lora/" + eui + "/queue_full"}, MacTest::topicsOf(takeEvents()));
    // Port 4's row is gone, while the rows for ports 2, 3 and 0 stay in the stored queue.
    EXPECT_EQ((DatabaseTest::Rows{{"2"}, {"3"}, {"0"}}), rows("SELECT port FROM downlink_queue ORDER BY id;"));
}

TEST_F(DeviceListTest, LoaderLeavesStoredDownlinksWithoutADownlinkSide) {
    store({0x26000010});
    // No port is set, and no queueDownlink callback is assigned in this test.
    Json::Value request;
    request["deveui"] = deviceEui(0x26000010).text();
    request["data"] = "AQID";
    request["data_size"] = 3;
    ASSERT_NE(-1, database->queueDownlink(request));

    DeviceMemoryList loaded(true);
    EXPECT_TRUE(loaded.find(0x26000010));
    // The stored row survives loading untouched.
    EXPECT_EQ("1", value("SELECT count(*) FROM downlink_queue;"));
}

TEST_F(DeviceListTest, AddingAListedAddressReplacesOnlyWhenAsked) {
    ASSERT_TRUE(list->addDevice(makeDevice(0x26000010), false));
    // Same address as the listed device but a different EUI.
    std::shared_ptr<Device> other = std::make_shared<Device>(
        0x26000010, Lora::EUI("00-00-00-00-00-00-00-99"), APP_EUI, APP_EUI, 0x13, NETWORK_KEY, APPLICATION_KEY, 0, 0,
        0, true, UtcTimeRecord(), "", "", "", "", "", "", "");

    // Without replace the listed device stays and no second end_devices row is written.
    EXPECT_FALSE(list->addDevice(other, false));
    EXPECT_EQ(deviceEui(0x26000010), list->find(0x26000010)->session().deveui);
    EXPECT_EQ("1", value("SELECT count(*) FROM end_devices;"));

    EXPECT_TRUE(list->addDevice(other, true));
    // With replace the list holds the very same shared object that was passed in.
    EXPECT_EQ(other, list->find(0x26000010));
}

TEST_F(DeviceListTest, ARemovedDeviceLivesOnForTheThreadThatHoldsIt) {
    ASSERT_TRUE(list->addDevice(makeDevice(0x26000010), false));
    std::shared_ptr<Device> held = list->find(0x26000010);
    std::weak_ptr<Device> watch = held;

    // The first removal succeeds and deletes the stored session; removing again finds nothing and
    // returns false.
    EXPECT_TRUE(list->remove(0x26000010, true));
    EXPECT_FALSE(list->find(0x26000010));
    EXPECT_FALSE(list->remove(0x26000010, true));
    EXPECT_EQ("0", value("SELECT count(*) FROM sessions;"));
    // The held pointer keeps the removed device alive, and its lock and counters stay usable.
    ASSERT_FALSE(watch.expired());
    {
        std::lock_guard<NRV::Lock> working(held->transmitLock());
        EXPECT_EQ(5u, held->getUpCounter());
    }
    held.reset();
    // Once the last outside reference goes, the device is freed, so the list kept no reference
    // after removal.
    EXPECT_TRUE(watch.expired());
}

TEST_F(DeviceListTest, ExpiryFollowsTheLeaseAndTheCloudJoinSetting) {
    const struct {
        const char* name;
        int leaseMinutes;
        uint32_t ageMs;
        bool cloudJoins;
        bool listed;
        uint32_t upCounter;
        const char* event;
    } cases[] = {
        {"within the lease", 1, 0, false, true, 5, nullptr},
        {"lease below one minute never runs out", 0, 3600000, false, true, 5, nullptr},
        {"lease ran out", 1, 120000, false, true, 0xFFFFFFFF, nullptr},
        {"lease ran out, cloud joins", 1, 120000, true, false, 0, "moved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The lease is given in minutes; the cases show that a lease of 0 never lapses.
        networkServerConfig()["network"]["leasetime"] = c.leaseMinutes;
        macLinks().cloudJoinEnabled = c.cloudJoins;
        // replace is true, so each case overwrites the device the previous one left behind.
        ASSERT_TRUE(list->addDevice(makeDevice(0x26000010, c.ageMs), true));

        // The argument is the number of devices examined in one call; 10 covers the single device
        // here.
        list->expireSessions(10);

        std::shared_ptr<Device> device = list->find(0x26000010);
        ASSERT_EQ(c.listed, device != nullptr);
        if (device) {
            // A lapsed lease without cloud joins keeps the device but sets its up counter to
            // 0xFFFFFFFF.
            EXPECT_EQ(c.upCounter, device->getUpCounter());
        }
        const std::vector<MacTest::Event> events = takeEvents();
        if (c.event == nullptr) {
            EXPECT_TRUE(events.empty());
        } else {
            ASSERT_EQ(1u, events.size());
            // With cloud joins the device is dropped and a moved event carries the gateway list,
            // while its stored session is deleted.
            EXPECT_EQ("lora/" + APP_EUI.text() + "/" + deviceEui(0x26000010).text() + "/moved", events[0].topic);
            Json::Value gatewayList(Json::arrayValue);
            gatewayList.append(MacTest::GATEWAY_TEXT);
            EXPECT_EQ(gatewayList, MacTest::parseJson(events[0].payload));
            EXPECT_EQ("0", value("SELECT count(*) FROM sessions;"));
        }
        // Removal clears the store so the next case starts without a stored session.
        list->remove(0x26000010, true);
    }
}

TEST_F(DeviceListTest, ExpiryWalksTheListAFewDevicesAtATime) {
    networkServerConfig()["network"]["leasetime"] = 1;
    for (uint32_t devAddr : {0x26000010u, 0x26000020u, 0x26000030u})
        ASSERT_TRUE(list->addDevice(makeDevice(devAddr, 120000), false));

    // Each call examines two devices in list order, and the next call continues with the third.
    list->expireSessions(2);
    EXPECT_FALSE(list->find(0x26000010)->hasSession());
    EXPECT_FALSE(list->find(0x26000020)->hasSession());
    EXPECT_TRUE(list->find(0x26000030)->hasSession());
    list->expireSessions(2);
    EXPECT_FALSE(list->find(0x26000030)->hasSession());
}

}  // namespace DeviceListCases
}  // namespace
