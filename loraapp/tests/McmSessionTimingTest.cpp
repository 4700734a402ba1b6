// The multicast session's length (time-out field and seconds) and the
// retry rounds of its group setup.
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "LoraApp/Mcm/McmSessionTiming.h"
#include "LoraApp/ToolSettings.h"

using NRV::LoRa::MCM::computeSessionTimeout;
using NRV::LoRa::MCM::setupRounds;

// The length is a power of two of seconds (class C) or of 128 s beacon periods (class B) that
// covers the estimate, with the time-out capped at 15. Worked: 1000 s is 2^10 = 1024 for C, and 8
// periods = 1024 for B (time-out 3). A 1 s maximum still gives time-out 1 and 2 s. Without a
// maximum the estimate is wait + ceil(1.5 s * messages) + 30: 30 s gives 32, 30 + 2 + 30 = 62
// gives 64, and 300 + 6 + 30 = 336 s needs 4 periods, which is 512.
TEST(McmSessionTimingTest, SessionLengthIsThePowerOfTwoThatCoversTheEstimate) {
    const struct {
        const char* name;
        char sessionClass;
        bool maxGiven;
        uint32_t maxSessionSeconds;
        uint32_t setupWaitTime;
        uint32_t payloads;
        uint32_t timeout;
        uint32_t length;
    } cases[] = {
        {"class C 1000 s", 'C', true, 1000, 0, 0, 10, 1024},
        {"class B 1000 s: 7 beacon periods", 'B', true, 1000, 0, 0, 3, 1024},
        {"under 2 s", 'C', true, 1, 0, 0, 1, 2},
        {"class C capped", 'C', true, 100000, 0, 0, 15, 32768},
        {"class B capped", 'B', true, 10000000, 0, 0, 15, 4194304},
        // Estimate: wait + sending time (1.5 s a message, rounded up) + 30 s.
        {"estimate, no messages", 'C', false, 0, 0, 0, 5, 32},
        {"estimate, one message", 'C', false, 0, 30, 1, 6, 64},
        {"estimate, class B", 'B', false, 0, 300, 4, 2, 512},
    };
    for (const auto& c : cases) {
        ToolSettings settings;
        settings.setSleepTime(1500);
        settings.setSetupWaitTime(c.setupWaitTime);
        if (c.maxGiven) settings.setMaxSessionSeconds(c.maxSessionSeconds);
        // Both the returned length and the time-out and maximum written back into settings are
        // checked.
        EXPECT_EQ(c.length, computeSessionTimeout(settings, c.payloads, c.sessionClass)) << c.name;
        EXPECT_EQ(c.timeout, settings.getMulticastSessionTimeout()) << c.name;
        EXPECT_EQ(c.length, settings.getMaxSessionSeconds()) << c.name;
    }
}

// A time-out set in settings is used instead of the maximum (4 gives 16 s despite 1000), and a
// time-out above 15 is lowered to 15 and logged.
TEST(McmSessionTimingTest, ConfiguredTimeoutWinsAndIsCappedWithAWarning) {
    NRV::Testing::LogCapture log;
    ToolSettings settings;
    settings.setMaxSessionSeconds(1000);
    settings.setMulticastSessionTimeout(4);
    EXPECT_EQ(16u, computeSessionTimeout(settings, 0, 'C'));
    EXPECT_FALSE(log.contains("greater than maximum"));

    settings.setMulticastSessionTimeout(20);
    EXPECT_EQ(32768u, computeSessionTimeout(settings, 0, 'C'));
    EXPECT_EQ(15u, settings.getMulticastSessionTimeout());
    EXPECT_TRUE(log.contains("Specified multicast session timeout was greater than maximum.")) << log.text();
}

// With 30 s or more before the start the setup begins at round 0, from 20 s to 29 s at round 1,
// and below 20 s, including negative times, at round 2; the round time-out is 33 s at 100 s and 10
// s from 30 s down.
TEST(McmSessionTimingTest, ShortSetupsGetFewerRetryRounds) {
    const struct {
        int64_t secondsToStart;
        int64_t roundTimeout;
        uint16_t firstRound;
    } cases[] = {
        {100, 33, 0}, {30, 10, 0}, {29, 10, 1}, {25, 10, 1}, {19, 10, 2}, {5, 10, 2}, {0, 10, 2}, {-40, 10, 2},
    };
    for (const auto& c : cases) {
        const auto rounds = setupRounds(c.secondsToStart);
        EXPECT_EQ(c.roundTimeout, rounds.roundTimeoutSeconds) << c.secondsToStart;
        EXPECT_EQ(c.firstRound, rounds.firstRound) << c.secondsToStart;
    }
}
