// The breaker's states and the waits of successive trips, on a clock the
// test moves itself.
#include <gtest/gtest.h>

#include <vector>

#include "CircuitBreaker.h"

namespace {

using State = CircuitBreaker::State;
const uint64_t START = 1000000;

TEST(CircuitBreaker, StateTable) {
    CircuitBreaker breaker(3, 5000, 320000, START);
    uint64_t now = START;
    // closed below the threshold, however often the time passes
    breaker.recordFailure(now, 0);
    breaker.recordFailure(now, 0);
    EXPECT_EQ(State::CLOSED, breaker.state(now + 1000000));
    EXPECT_EQ(0u, breaker.openFor(now));

    // the failure that reaches the threshold opens it until the reopen time
    breaker.recordFailure(now, 250);
    EXPECT_EQ(State::OPEN, breaker.state(now));
    EXPECT_EQ(5250u, breaker.openFor(now));
    EXPECT_EQ(State::OPEN, breaker.state(now + 5250));
    EXPECT_EQ(0u, breaker.openFor(now + 5250));
    // half-open once it has passed
    EXPECT_EQ(State::HALF_OPEN, breaker.state(now + 5251));

    // a failed trial opens it again with the doubled back-off
    now += 5251;
    breaker.recordFailure(now, 0);
    EXPECT_EQ(State::OPEN, breaker.state(now));
    EXPECT_EQ(10000u, breaker.openFor(now));

    // a success closes it from any state, and the next trip waits the first
    // back-off again
    breaker.recordSuccess();
    EXPECT_EQ(State::CLOSED, breaker.state(now));
    EXPECT_EQ(0, breaker.failures());
    for (int i = 0; i < 3; ++i) breaker.recordFailure(now, 0);
    EXPECT_EQ(5000u, breaker.openFor(now));
}

TEST(CircuitBreaker, TripWaitsDoubleUpToTheLimitPlusTheAddend) {
    const std::vector<uint64_t> expected = {5000, 10000, 20000, 40000, 80000, 160000, 320000, 320000, 320000};
    CircuitBreaker breaker(10, 5000, 320000, START);
    uint64_t now = START;
    for (int i = 0; i < 9; ++i) breaker.recordFailure(now, 0);
    for (std::size_t trip = 0; trip < expected.size(); ++trip) {
        const uint64_t addend = (trip * 331) % 1000;
        breaker.recordFailure(now, addend);
        EXPECT_EQ(expected[trip] + addend, breaker.openFor(now)) << "trip " << trip + 1;
        now = breaker.reopenAtMs() + 1;
        EXPECT_EQ(State::HALF_OPEN, breaker.state(now));
    }
}

TEST(CircuitBreaker, ABackoffThatPassesTheLimitStopsDoubling) {
    CircuitBreaker breaker(1, 1000, 3000, START);
    std::vector<uint64_t> waits;
    uint64_t now = START;
    for (int trip = 0; trip < 4; ++trip) {
        breaker.recordFailure(now, 0);
        waits.push_back(breaker.openFor(now));
        now = breaker.reopenAtMs() + 1;
    }
    EXPECT_EQ((std::vector<uint64_t>{1000, 2000, 4000, 4000}), waits);
}

}  // namespace
