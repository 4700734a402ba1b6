// The follow-ups of sent downlinks: done by their own thread, in order, each
// exactly once, and settled by the sender before a device's next downlink.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Device/Device.h"
#include "Device/DownlinkFollowUp.h"
#include "Util/TimeRecord.h"

namespace {
namespace DownlinkFollowUpCases {

std::shared_ptr<Device> makeDevice(uint32_t devAddr) {
    const Lora::CypherKey key(std::string("2b7e151628aed2a6abf7158809cf4f3c"));
    const Lora::EUI eui("00-80-00-00-a0-00-00-02");
    UtcTimeRecord joined;
    currentUtcTime(joined);
    return std::make_shared<Device>(devAddr, Lora::EUI::fromValue(devAddr), eui, eui, 0x13, key, key, 0, 5, 0, true,
                                    joined, "", "", "", "", "", "", "");
}

class DownlinkFollowUpTest : public ::testing::Test {
protected:
    void startThread() {
        followUps.open();
        thread = std::thread([this] { followUps.run(); });
    }
    void finish() {
        followUps.close();
        if (thread.joinable()) thread.join();
    }
    void TearDown() override { finish(); }

    // Work that notes its number; it runs under its device's lock.
    DownlinkFollowUp::Work note(int number) {
        return [this, number] {
            std::lock_guard<std::mutex> guard(doneMutex);
            done.push_back(number);
        };
    }
    std::vector<int> doneSoFar() {
        std::lock_guard<std::mutex> guard(doneMutex);
        return done;
    }

    DownlinkFollowUp followUps;
    std::thread thread;
    std::mutex doneMutex;
    std::vector<int> done;
};

TEST_F(DownlinkFollowUpTest, WithoutAThreadTheSenderDoesItsFollowUpAtOnce) {
    const std::shared_ptr<Device> device = makeDevice(0x26000001);
    followUps.submit(device, note(1));
    followUps.submit(nullptr, note(2));  // not a listed device
    EXPECT_EQ((std::vector<int>{1, 2}), doneSoFar());
}

TEST_F(DownlinkFollowUpTest, TheThreadDoesEveryFollowUpInOrderBeforeItEnds) {
    const std::shared_ptr<Device> first = makeDevice(0x26000001);
    const std::shared_ptr<Device> second = makeDevice(0x26000002);
    startThread();
    for (int number = 1; number <= 6; ++number) followUps.submit(number % 2 != 0 ? first : second, note(number));
    finish();
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6}), doneSoFar());
    // Closed: the next is done by its sender.
    followUps.submit(first, note(7));
    EXPECT_EQ(7u, doneSoFar().size());
}

// The sender holds the device's lock, so the thread cannot come to the
// device's follow-ups: settling does them, in order, and the thread later
// passes over them.
TEST_F(DownlinkFollowUpTest, SettlingDoesTheDevicesWaitingFollowUpsOnceAndInOrder) {
    const std::shared_ptr<Device> device = makeDevice(0x26000001);
    const std::shared_ptr<Device> other = makeDevice(0x26000002);
    startThread();
    {
        NRV::LockGuard guard(device->transmitLock());
        NRV::LockGuard otherGuard(other->transmitLock());
        followUps.submit(device, note(1));
        followUps.submit(other, note(2));
        followUps.submit(device, note(3));
        followUps.settle(*device);
        EXPECT_EQ((std::vector<int>{1, 3}), doneSoFar());
        followUps.settle(*device);  // nothing left
        EXPECT_EQ((std::vector<int>{1, 3}), doneSoFar());
    }
    finish();
    EXPECT_EQ((std::vector<int>{1, 3, 2}), doneSoFar());
}

}  // namespace DownlinkFollowUpCases
}  // namespace
