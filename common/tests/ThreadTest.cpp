#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "nrv/System.h"
#include "nrv/Thread.h"
#include "nrv/Timer.h"

namespace {
// The body sleeps far longer than any test may take, so only a stop that
// wakes it lets the test end in time.
constexpr uint32_t BODY_SLEEP_MS = 2 * 60 * 1000;

class Ticker : public NRV::Thread {
public:
    Ticker() : NRV::Thread("ticker", true) {}
    std::atomic<int> ticks{0};

protected:
    void run() override {
        while (!isCanceled()) {
            ++ticks;
            sleep(BODY_SLEEP_MS);
        }
    }
};
}  // namespace

TEST(Thread, StopWakesASleepingBody) {
    Ticker ticker;
    ASSERT_TRUE(ticker.start());
    EXPECT_FALSE(ticker.start());
    NRV::Timer timer;
    while (ticker.ticks.load() == 0) std::this_thread::yield();
    ticker.stop();
    ticker.wait();
    EXPECT_LT(timer.elapsedMillis(), BODY_SLEEP_MS / 2);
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
