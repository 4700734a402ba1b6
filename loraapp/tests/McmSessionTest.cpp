// The multicast session without a broker: the window it works out, the
// group setup when no downlink can be queued, and the close.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>

#include "LoraApp/ClkSync/ClkSyncService.h"
#include "LoraApp/Mcm/McGroup.h"
#include "LoraApp/Mcm/McmSession.h"
#include "LoraApp/RunReport.h"
#include "LoraApp/ToolSettings.h"

using NRV::LoRa::Eui64;
using NRV::LoRa::MCM::McGroup;
using McmSession = NRV::LoRa::MCM::Session;

namespace {

// Truncates to whole seconds since the clock's epoch; unixNow applies it to system_clock::now, the
// clock the session times are compared with.
int64_t secondsOf(McmSession::TimePoint time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

int64_t unixNow() { return secondsOf(std::chrono::system_clock::now()); }

}  // namespace

// Only 'B' and 'C' build a session; 'A' makes the constructor throw std::out_of_range.
TEST(McmSessionTest, OnlyClassBOrCSessionsAreBuilt) {
    McGroup group(0, 0xF0DA0001, Eui64(1));
    ToolSettings settings;
    settings.setMulticastSessionType('A');
    RunReport report("", "", settings, nullptr);
    NRV::LoRa::ClkSync::Service clockSync(std::vector<Eui64>{});
    try {
        McmSession session(group, settings, clockSync, report);
        FAIL() << "class A";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ("Invalid session type", error.what());
    }
}

// A start in the past moves to the earliest time the setup allows; with no
// broker every setup downlink fails to queue, which ends the setup at once.
TEST(McmSessionTest, LateStartIsMovedAndUnqueuedSetupFailsEveryMember) {
    McGroup group(1, 0xF0DA0001, Eui64(0x008000ff00000001ull));
    group.addMember(Eui64(7));
    group.addMember(Eui64(8));
    ToolSettings settings;
    settings.setMulticastSessionType('C');
    // Scheduled 100 s in the past with zero setup and launch offsets, so the start must be moved
    // forward to now plus the 20 s setup wait.
    settings.setScheduledTimeSinceUnixEpoch(static_cast<int32_t>(unixNow() - 100));
    settings.setSetupTimeFromScheduledTime(0);
    settings.setLaunchTimeFromSetupTime(0);
    settings.setSetupWaitTime(20);
    settings.setMaxSessionSeconds(20);
    settings.setSleepTime(1500);
    RunReport report("", "", settings, nullptr);
    NRV::LoRa::ClkSync::Service clockSync(std::vector<Eui64>{Eui64(7), Eui64(8)});
    McmSession session(group, settings, clockSync, report);
    session.queuePayload("AQI=");

    const int64_t before = unixNow();
    session.start();
    const int64_t start = secondsOf(session.sessionStart());
    // The 19-second lower bound leaves one second for truncation to whole seconds between the two
    // readings of the clock.
    EXPECT_GE(start, before + 19);
    EXPECT_LE(start, unixNow() + 20);
    // A 20 s maximum is rounded up to the power of two 32 (time-out 5), and computeSessionTimeout
    // writes that time-out back into settings.
    EXPECT_EQ(32, secondsOf(session.sessionEnd()) - start);
    EXPECT_EQ(5u, settings.getMulticastSessionTimeout());
    EXPECT_EQ(McmSession::STATE_GROUP_SETUP, session.state());

    // With about 20 s left before the start, setupRounds gives a 10 s round time-out and starts at
    // round 1. With no broker, queueing each member's setup downlink fails, so every member is
    // marked failed with that reason.
    session.tick();
    EXPECT_EQ(McmSession::SETUP_AWAIT_SEND, session.setupState());
    EXPECT_EQ(10, session.roundTimeoutSeconds());
    EXPECT_EQ(1, session.retryRound());
    for (const auto& member : group.members()) {
        EXPECT_TRUE(member.failed);
        EXPECT_EQ("Multicast setup downlink failed to queue.", report.deviceReport(member.deviceEui).failureReason());
    }
    // At most three more ticks; the session ends inactive, and noResponse stays false because the
    // members failed on queueing, not by staying silent.
    for (int step = 0; step < 3 && !session.isActive(); ++step) session.tick();
    EXPECT_EQ(McmSession::STATE_INACTIVE, session.state());
    EXPECT_FALSE(session.isReady());
    for (const auto& member : group.members()) EXPECT_FALSE(member.noResponse);

    session.requestFinish();
    // The tick that takes the finish request returns true and clears the request.
    EXPECT_TRUE(session.tick());
    EXPECT_FALSE(session.isFinishRequested());
    EXPECT_FALSE(session.isActive());
    EXPECT_EQ(0, group.ready());
}
