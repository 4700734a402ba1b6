/*
 * Tests AlertServer's timer list and record subscriptions with a clock set by hand. passAt moves
 * the clock and runs one pass of due timers. Both Recorders log into one shared vector, so the
 * order of calls across them can be checked. A timer fires once, at now plus its delay, and then
 * leaves the list. Timers fire in deadline order, and timers with the same deadline fire in the
 * order they were armed. A record goes once to each subscriber of its kind, in subscription order,
 * and timers armed or subscriptions changed during a pass or delivery take effect only on the next
 * one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "AlertServer.h"
#include "nrv/SecurityEvent.h"

namespace {

// Records what the loop hands it; an optional action runs inside the call.
struct Recorder : OnAlarm, OnMessage {
    // The log is held by reference, so both Recorders of a fixture write into the same vector.
    explicit Recorder(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
    void onAlarm(int32_t timerId) override {
        log.push_back(name + ":timer" + std::to_string(timerId));
        if (onAlarmAction)
            onAlarmAction(timerId);
    }
    void onMessage(const void* record) override {
        int32_t kind;
        // The kind is the record's first four bytes; memcpy reads them without assuming the record
        // is aligned for int32_t.
        std::memcpy(&kind, record, sizeof(kind));
        log.push_back(name + ":kind" + std::to_string(kind));
        if (onMessageAction)
            onMessageAction();
    }
    std::vector<std::string>& log;
    std::string name;
    std::function<void(int32_t)> onAlarmAction;
    std::function<void()> onMessageAction;
};

class AlertServerLoopTest : public ::testing::Test {
protected:
    // Deadlines are counted from 1000 ms, so a 500 ms timer is due at 1500.
    void SetUp() override { server.setNowForTest(1000); }
    void passAt(int64_t nowMs) {
        server.setNowForTest(nowMs);
        server.fireDueTimers();
    }
    AlertServer server;
    std::vector<std::string> log;
    Recorder a{log, "a"};
    Recorder b{log, "b"};
};

TEST_F(AlertServerLoopTest, TimersFireOnceInExpiryThenArmingOrder) {
    // The deadlines are 1500 for b/1, 1200 for a/2 and 1500 for a/3, so the first wait is 200 ms.
    ASSERT_TRUE(server.addTimer(&b, 500, 1));
    ASSERT_TRUE(server.addTimer(&a, 200, 2));
    ASSERT_TRUE(server.addTimer(&a, 500, 3));
    EXPECT_EQ(server.nextWaitMs(), 200);

    passAt(1199);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(server.nextWaitMs(), 1);
    // At 1600 all three are due: a/2 (1200) fires first, then b/1 and a/3, which share 1500 and
    // fire in arming order.
    passAt(1600);
    EXPECT_EQ(log, (std::vector<std::string>{"a:timer2", "b:timer1", "a:timer3"}));
    EXPECT_TRUE(server.timers().empty());
    EXPECT_EQ(server.nextWaitMs(), -1);
    // Fired timers are gone, so a much later pass delivers nothing more.
    passAt(5000);
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(AlertServerLoopTest, TimerArmedByAHandlerWaitsForTheNextPass) {
    // Timer 2 is armed with delay 0 while timer 1 is firing. It is due at once but is left for the
    // following pass.
    a.onAlarmAction = [this](int32_t timerId) {
        if (timerId == 1)
            server.addTimer(&a, 0, 2);
    };
    server.addTimer(&a, 10, 1);
    passAt(1010);
    EXPECT_EQ(log, std::vector<std::string>{"a:timer1"});
    EXPECT_EQ(server.nextWaitMs(), 0);  // already due: no sleep
    passAt(1010);
    EXPECT_EQ(log, (std::vector<std::string>{"a:timer1", "a:timer2"}));
}

TEST_F(AlertServerLoopTest, ClockPastThirtyOneBitsKeepsOrder) {
    // 64-bit milliseconds: what would have wrapped after 24.8 days still sorts.
    const int64_t late = (int64_t(1) << 31) - 100;
    server.setNowForTest(late);
    // late is 2^31 - 100. a's deadline, late + 400, lies past 2^31 and b's, late + 50, lies below
    // it, yet they still fire in deadline order.
    server.addTimer(&a, 400, 1);
    server.addTimer(&b, 50, 2);
    EXPECT_EQ(server.nextWaitMs(), 50);
    passAt(late + 400);
    EXPECT_EQ(log, (std::vector<std::string>{"b:timer2", "a:timer1"}));
}

TEST_F(AlertServerLoopTest, RefusedAndRemovedTimers) {
    // A null handler and a negative delay are both refused before anything is added.
    EXPECT_FALSE(server.addTimer(nullptr, 10, 1));
    EXPECT_FALSE(server.addTimer(&a, -1, 1));
    EXPECT_FALSE(server.removeTimer(&a, 1));  // empty list
    server.addTimer(&a, 10, 1);
    server.addTimer(&a, 20, 1);
    server.addTimer(&a, 30, 2);
    server.addTimer(&b, 30, 1);
    // Both a/1 timers (deadlines 10 and 20) go in one removal, so a second removal finds nothing,
    // and a:timer1 never fires.
    EXPECT_TRUE(server.removeTimer(&a, 1));
    EXPECT_FALSE(server.removeTimer(&a, 1));
    EXPECT_FALSE(server.removeTimer(nullptr, 2));
    passAt(2000);
    EXPECT_EQ(log, (std::vector<std::string>{"a:timer2", "b:timer1"}));
}

TEST_F(AlertServerLoopTest, RecordsGoToTheirKindsSubscribersOnceEach) {
    // The list holds b/1, a/1 and a/8. Subscribing a/1 again returns true but adds no entry.
    EXPECT_FALSE(server.subscribe(nullptr, 1));
    EXPECT_TRUE(server.subscribe(&b, 1));
    EXPECT_TRUE(server.subscribe(&a, 1));
    EXPECT_TRUE(server.subscribe(&a, 1));  // already there: no second delivery
    EXPECT_TRUE(server.subscribe(&a, 8));
    EXPECT_EQ(server.subscriptions().size(), 3u);

    const NRV::SecurityEvent boot = NRV::SecurityEvent::make(1, 0);
    const NRV::SecurityEvent unknown = NRV::SecurityEvent::make(99, 0);
    // Kind 1 reaches b, then a, in subscription order. Kind 99 has no subscribers and reaches no
    // one.
    server.deliver(&boot);
    server.deliver(&unknown);
    EXPECT_EQ(log, (std::vector<std::string>{"b:kind1", "a:kind1"}));

    EXPECT_TRUE(server.unsubscribe(&a, 1));
    EXPECT_FALSE(server.unsubscribe(&a, 1));
    server.deliver(&boot);
    EXPECT_EQ(log.back(), "b:kind1");
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(AlertServerLoopTest, SubscriptionChangesDuringDeliveryApplyToTheNextRecord) {
    server.subscribe(&a, 1);
    server.subscribe(&b, 1);
    // a removes b while the first record is being delivered. b still gets that record but not the
    // next one, so the log grows to 3 entries.
    a.onMessageAction = [this] { server.unsubscribe(&b, 1); };
    const NRV::SecurityEvent boot = NRV::SecurityEvent::make(1, 0);
    server.deliver(&boot);
    EXPECT_EQ(log, (std::vector<std::string>{"a:kind1", "b:kind1"}));
    server.deliver(&boot);
    EXPECT_EQ(log.size(), 3u);
}

}  // namespace
