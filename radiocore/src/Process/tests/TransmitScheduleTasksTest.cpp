// What the time and beacon threads do with the transmit schedule.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "Device/Device.h"
#include "Device/DeviceMemoryList.h"
#include "Lora/GatewayMemoryList.h"
#include "Lora/TransmitSchedule.h"
#include "Process/TransmitScheduleTasks.h"
#include "Util/Clock.h"
#include "Util/TimeRecord.h"

namespace {

const uint32_t LISTED_DEVICE = 0x26000010;
const uint32_t GONE_DEVICE = 0x26000099;
const uint32_t BEACON = 0xFFFFFFFF;
const uint64_t GATEWAY = 0x0080000000a01234ull;

std::shared_ptr<Device> makeDevice(uint32_t devAddr) {
    const Lora::CypherKey key(std::string("2b7e151628aed2a6abf7158809cf4f3c"));
    const Lora::EUI eui("00-80-00-00-a0-00-00-02");
    UtcTimeRecord joined;
    currentUtcTime(joined);
    return std::make_shared<Device>(devAddr, Lora::EUI::fromValue(devAddr), eui, eui, 0x13, key, key, 0, 5, 0, true,
                                    joined, "", "", "", "", "", "", "");
}

Lora::TransmitWindow window(uint32_t devAddr, uint64_t start, uint32_t duration) {
    Lora::TransmitWindow booked;
    booked.devAddr = devAddr;
    booked.gatewayEui = GATEWAY;
    booked.start = start;
    booked.duration = duration;
    booked.kind = Lora::TransmitWindow::RX1;
    return booked;
}

// The device addresses of the windows still booked, in schedule order.
std::vector<uint32_t> booked() {
    std::vector<uint32_t> addresses;
    for (const Lora::TransmitWindow& entry : Lora::transmitSchedule().snapshot()) addresses.push_back(entry.devAddr);
    return addresses;
}

class TransmitScheduleTasksTest : public ::testing::Test {
protected:
    void SetUp() override {
        Lora::transmitSchedule().clear();
        setCurrentDeviceList(&devices);
    }
    void TearDown() override {
        setCurrentDeviceList(nullptr);
        setCurrentGatewayList(nullptr);
        Lora::transmitSchedule().clear();
    }

    DeviceMemoryList devices{false};
};

TEST_F(TransmitScheduleTasksTest, EveryDueWindowGoesOutOnOnePassAndBeaconsHoldUpNone) {
    const std::shared_ptr<Device> first = makeDevice(LISTED_DEVICE);
    const std::shared_ptr<Device> second = makeDevice(LISTED_DEVICE + 1);
    ASSERT_TRUE(devices.addDevice(first, false));
    ASSERT_TRUE(devices.addDevice(second, false));
    first->setTransmitPending(true);
    second->setTransmitPending(true);
    Lora::TransmitSchedule& schedule = Lora::transmitSchedule();
    schedule.add(window(BEACON, 1000, 150));
    schedule.add(window(LISTED_DEVICE, 1100, 50));
    schedule.add(window(GONE_DEVICE, 1105, 50));
    schedule.add(window(LISTED_DEVICE + 1, 1110, 50));
    schedule.add(window(LISTED_DEVICE + 2, 1111, 50));  // not due yet

    // The beacon reservation is passed over and stays; a window whose
    // device is gone is used up like any other.
    dispatchDownlinkSchedule(1110);
    EXPECT_FALSE(first->isTransmitPending());
    EXPECT_FALSE(second->isTransmitPending());
    EXPECT_EQ((std::vector<uint32_t>{BEACON, 0, 0, 0, LISTED_DEVICE + 2}), booked());

    // Windows leave the schedule a second after their end: the beacon and
    // the first device window end at 1150.
    dispatchDownlinkSchedule(1150 + Lora::TransmitSchedule::LATE_LIMIT_MS + 1);
    EXPECT_EQ((std::vector<uint32_t>{0, 0, LISTED_DEVICE + 2}), booked());
    dispatchDownlinkSchedule(1161 + Lora::TransmitSchedule::LATE_LIMIT_MS + 1);
    EXPECT_TRUE(booked().empty());
}

// The time thread sleeps until its next tick unless a window starts sooner:
// a window booked while it waits cuts the wait short; beacon reservations,
// windows already handed over and those too late to send do not.
TEST_F(TransmitScheduleTasksTest, TheWaitEndsWhenADeviceWindowIsDue) {
    Lora::TransmitSchedule& schedule = Lora::transmitSchedule();
    const uint64_t now = monotonicMs();
    schedule.add(window(BEACON, now, 150));
    Lora::TransmitWindow handed = window(LISTED_DEVICE, now, 50);
    schedule.add(handed);
    schedule.markConsumed(handed);
    schedule.add(window(LISTED_DEVICE + 1, now - Lora::TransmitSchedule::LATE_LIMIT_MS, 50));

    std::promise<uint64_t> woke;
    std::future<uint64_t> wokeAt = woke.get_future();
    std::thread waiter([&] {
        schedule.waitForDueWindow(now + 600000);
        woke.set_value(monotonicMs());
    });
    // Nothing due: it sleeps on.
    EXPECT_EQ(std::future_status::timeout, wokeAt.wait_for(std::chrono::milliseconds(50)));
    const uint64_t start = monotonicMs() + 20;
    schedule.add(window(LISTED_DEVICE + 2, start, 50));
    ASSERT_EQ(std::future_status::ready, wokeAt.wait_for(std::chrono::seconds(60)));
    EXPECT_GE(wokeAt.get(), start);
    waiter.join();
    EXPECT_EQ(1u, schedule.dueWindows(start).size());

    // With a window due already it does not wait at all, whatever the deadline.
    schedule.waitForDueWindow(UINT64_MAX);
}

TEST_F(TransmitScheduleTasksTest, WindowsTooLateAreNotHandedOver) {
    const std::shared_ptr<Device> device = makeDevice(LISTED_DEVICE);
    ASSERT_TRUE(devices.addDevice(device, false));
    device->setTransmitPending(true);
    Lora::transmitSchedule().add(window(LISTED_DEVICE, 1000, 50));

    dispatchDownlinkSchedule(1000 + Lora::TransmitSchedule::LATE_LIMIT_MS);
    EXPECT_TRUE(device->isTransmitPending());
    EXPECT_EQ((std::vector<uint32_t>{LISTED_DEVICE}), booked());
}

TEST_F(TransmitScheduleTasksTest, BeaconAirTimeIsReservedOnEveryListedGateway) {
    auto gateways = std::make_shared<GatewayMemoryList>(10, false);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(1700);
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    gateways->updateGateway(GATEWAY, 2, &address);
    gateways->updateGateway(GATEWAY + 1, 2, &address);
    setCurrentGatewayList(gateways);

    reserveBeaconAirTime(5000, 152);
    const std::vector<Lora::TransmitWindow> windows = Lora::transmitSchedule().snapshot();
    std::set<uint64_t> reserved;
    for (const Lora::TransmitWindow& reservation : windows) {
        EXPECT_EQ(BEACON, reservation.devAddr);
        EXPECT_EQ(5000u, reservation.start);
        EXPECT_EQ(152u, reservation.duration);
        EXPECT_EQ(0u, reservation.priority);
        reserved.insert(reservation.gatewayEui);
    }
    EXPECT_EQ(2u, windows.size());
    EXPECT_EQ((std::set<uint64_t>{GATEWAY, GATEWAY + 1}), reserved);
}

}  // namespace
