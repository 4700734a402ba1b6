#include <atomic>

#include <gtest/gtest.h>

#include "nrv/System.h"
#include "nrv/Thread.h"
#include "nrv/Timer.h"

namespace {
class Ticker : public NRV::Thread {
public:
    Ticker() : NRV::Thread("ticker", true) {}
    std::atomic<int> ticks{0};

protected:
    void run() override {
        while (!isCanceled()) {
            ++ticks;
            sleep(10000);
        }
    }
};
}  // namespace

TEST(Thread, StopWakesASleepingBody) {
    Ticker ticker;
    ASSERT_TRUE(ticker.start());
    EXPECT_FALSE(ticker.start());
    NRV::Timer timer;
    while (ticker.ticks.load() == 0 && timer.elapsedMillis() < 2000) {
    }
    ticker.stop();
    ticker.wait();
    EXPECT_LT(timer.elapsedMillis(), 5000u);
    EXPECT_EQ("ticker", ticker.getName());
    EXPECT_FALSE(ticker.isRunning());
}

TEST(Timer, ExpiresAfterItsDuration) {
    NRV::Timer timer;
    timer.start(0);
    EXPECT_FALSE(timer.isExpired());
    timer.start(1);
    const uint64_t until = NRV::System::monoTimeMicros() + 5000;
    while (NRV::System::monoTimeMicros() < until) {
    }
    EXPECT_TRUE(timer.isExpired());
    EXPECT_EQ(0u, timer.remainingMillis());
}
