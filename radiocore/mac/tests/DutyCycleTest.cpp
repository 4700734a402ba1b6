// Duty-cycle budgets of each gateway and band, and the conflict tests of new
// bookings against the transmit schedule.
#include "GatewayTestSupport.h"

#include <array>

#include "Lora/SubBandChannelPlans.h"

namespace GatewayTest {
namespace {
namespace DutyCycleCases {

using Lora::TransmitWindow;
using Lora::transmitSchedule;

// Frequencies are in MHz, as canSchedule and consumeAirtime take them. In these tests they map to
// bands 1, 2 and 3 of bandBudget.
constexpr double EU_BAND_1_MHZ = 868.1;   // 1 %
constexpr double EU_BAND_2_MHZ = 869.525;  // 10 %
constexpr double EU_BAND_3_MHZ = 869.8;   // 1 %, free at low power

class DutyCycleTest : public GatewayFixture {
protected:
    // Reads bands 0 to 3, so the four initializers assume DUTY_CYCLE_BANDS is 4.
    std::array<uint32_t, DUTY_CYCLE_BANDS> divisors(Gateway& gateway) {
        return {gateway.bandDivisor(0), gateway.bandDivisor(1), gateway.bandDivisor(2), gateway.bandDivisor(3)};
    }
    std::array<uint64_t, DUTY_CYCLE_BANDS> budgets(Gateway& gateway) {
        return {gateway.bandBudget(0), gateway.bandBudget(1), gateway.bandBudget(2), gateway.bandBudget(3)};
    }
    // Gives every band `elapsedMs` worth of budget.
    static void earn(Gateway& gateway, uint64_t elapsedMs) {
        // The first refresh only starts the clock, so two refreshes `elapsedMs` apart are needed.
        // For example, 100000 ms earns 1000 ms at a divisor of 100.
        const uint64_t now = monotonicMs();
        gateway.refreshDutyCycle(now);
        gateway.refreshDutyCycle(now + elapsedMs);
    }
    static TransmitWindow booked(uint64_t start, uint32_t duration, uint8_t priority, uint64_t tmst = 0,
                                 uint64_t gateway = GATEWAY_A) {
        TransmitWindow window;
        window.devAddr = 0x26011BDA;
        window.gatewayEui = gateway;
        window.start = start;
        window.duration = duration;
        window.priority = priority;
        window.tmst = tmst;
        window.kind = TransmitWindow::RX1;
        return window;
    }
};

TEST_F(DutyCycleTest, BandDivisorsFollowTheConfiguration) {
    const struct Case {
        const char* lora;
        std::array<uint32_t, DUTY_CYCLE_BANDS> divisors;
        std::array<uint64_t, DUTY_CYCLE_BANDS> maxima;
    } cases[] = {
        {R"({"frequencyBand": "EU868", "frequencyEU": 868100000})", {1000, 100, 10, 100}, {3600, 36000, 360000, 36000}},
        {R"({"frequencyBand": "EU868", "frequencyEU": 866000000})", {100, 100, 10, 100}, {36000, 36000, 360000, 36000}},
        {R"({"frequencyBand": "EU868", "frequencyEU": 867500001})", {1000, 100, 10, 100}, {3600, 36000, 360000, 36000}},
        {R"({"frequencyBand": "EU868", "dutyCyclePeriod": 1})", {1000, 100, 10, 100}, {60, 600, 6000, 600}},
        {R"({"frequencyBand": "RU864"})", {1000, 0, 0, 0}, {3600, 0xFFFF, 0xFFFF, 0xFFFF}},
        {R"({"frequencyBand": "AS923", "dutyCycleEnabled": true, "dutyCycleRatio": 0.25})",
         {4, 100, 10, 100}, {900000, 36000, 360000, 36000}},
        {R"({"frequencyBand": "AS923", "dutyCycleEnabled": true, "country": "ISRAEL"})",
         {100, 10, 10, 100}, {36000, 360000, 360000, 36000}},
        {R"({"frequencyBand": "AS923", "dutyCycleEnabled": false, "dutyCycleRatio": 0.25})",
         {1000, 100, 10, 100}, {3600, 36000, 360000, 36000}},
    };
    for (const Case& item : cases) {
        // Set before the gateway is built, since the gateway reads its bands when constructed.
        setConfig(std::string(R"({"lora": )") + item.lora + "}");
        Gateway gateway(GATEWAY_A, 2, nullptr);
        EXPECT_EQ(item.divisors, divisors(gateway)) << item.lora;
        std::array<uint64_t, DUTY_CYCLE_BANDS> maxima = {gateway.bandMaximum(0), gateway.bandMaximum(1),
                                                         gateway.bandMaximum(2), gateway.bandMaximum(3)};
        EXPECT_EQ(item.maxima, maxima) << item.lora;
    }
}

TEST_F(DutyCycleTest, BudgetsGrowFromZeroUpToTheirMaximum) {
    Gateway gateway(GATEWAY_A, 2, nullptr);
    EXPECT_EQ((std::array<uint64_t, 4>{0, 0, 0, 0}), budgets(gateway));
    gateway.refreshDutyCycle(10000);  // the first refresh only starts counting
    EXPECT_EQ((std::array<uint64_t, 4>{0, 0, 0, 0}), budgets(gateway));
    gateway.refreshDutyCycle(20000);
    // 10000 ms divided by 1000, 100, 10 and 100 gives 10, 100, 1000 and 100.
    EXPECT_EQ((std::array<uint64_t, 4>{10, 100, 1000, 100}), budgets(gateway));
    gateway.refreshDutyCycle(20000);  // no time passed
    // A hundred hours would earn far more, but each band stops at its maximum.
    gateway.refreshDutyCycle(20000 + 100 * 3600000ull);
    EXPECT_EQ((std::array<uint64_t, 4>{3600, 36000, 360000, 36000}), budgets(gateway));
}

TEST_F(DutyCycleTest, NothingIsCountedWhenThePlanHasNoDutyCycle) {
    Lora::ChannelPlan_US915 plan{Lora::ChannelPlanSettings{}};
    Lora::ChannelPlan* saved = Lora::currentChannelPlan;
    // The plan is global, so the test saves it and restores it at the end.
    Lora::currentChannelPlan = &plan;
    Gateway gateway(GATEWAY_A, 2, nullptr);
    earn(gateway, 100000);
    EXPECT_EQ((std::array<uint64_t, 4>{0, 0, 0, 0}), budgets(gateway));
    // ... and nothing is refused for it either.
    EXPECT_TRUE(gateway.canSchedule(monotonicMs() + 1000, 0, 400, 902.3, 1));
    Lora::currentChannelPlan = saved;
}

TEST_F(DutyCycleTest, DownlinkBeyondTheBandBudgetIsRefused) {
    std::shared_ptr<Gateway> gateway = listGateway(GATEWAY_A);
    earn(*gateway, 100000);  // band 1: 1000 ms, band 2: 10000 ms
    const uint64_t start = monotonicMs() + 5000;
    // 100000 ms at a divisor of 100 is 1000 ms. 1001 is refused and exactly 1000 fits, so the
    // limit includes its end.
    EXPECT_FALSE(gateway->canSchedule(start, 0, 1001, EU_BAND_1_MHZ, 1));
    EXPECT_TRUE(gateway->canSchedule(start, 0, 1000, EU_BAND_1_MHZ, 1));

    // 1000 − 800 leaves 200, too little for 500.
    gateway->consumeAirtime(EU_BAND_1_MHZ, 800);
    EXPECT_EQ(200u, gateway->bandBudget(1));
    EXPECT_FALSE(gateway->canSchedule(start, 0, 500, EU_BAND_1_MHZ, 1));
    // Other bands keep their own budget.
    EXPECT_TRUE(gateway->canSchedule(start, 0, 500, EU_BAND_2_MHZ, 1));
    // Charging more than is left leaves 0 rather than wrapping around.
    gateway->consumeAirtime(EU_BAND_1_MHZ, 5000);
    EXPECT_EQ(0u, gateway->bandBudget(1));

    // The test switch overrides even an empty budget.
    setKey("test", "disableDutyCycle", true);
    EXPECT_TRUE(gateway->canSchedule(start, 0, 500, EU_BAND_1_MHZ, 1));
}

TEST_F(DutyCycleTest, FreshGatewayWithoutThePeriodKeyStillEarnsBudget) {
    setConfig(R"({"lora": {"frequencyBand": "EU868"}})");
    std::shared_ptr<Gateway> gateway = listGateway(GATEWAY_A);
    // 60000 ms at a divisor of 100 earns exactly the 600 ms asked for below.
    earn(*gateway, 60000);
    EXPECT_TRUE(gateway->canSchedule(monotonicMs() + 5000, 0, 600, EU_BAND_1_MHZ, 1));
}

TEST_F(DutyCycleTest, LowPowerBandThreeIsNotCharged) {
    std::shared_ptr<Gateway> gateway = listGateway(GATEWAY_A);
    earn(*gateway, 100000);
    // At power 7, band 3 is not charged; at 14, the 500 ms comes off its 1000.
    setKey("lora", "maxTxPower", 7);
    gateway->consumeAirtime(EU_BAND_3_MHZ, 500);
    EXPECT_EQ((std::array<uint64_t, 4>{100, 1000, 10000, 1000}), budgets(*gateway));
    setKey("lora", "maxTxPower", 14);
    gateway->consumeAirtime(EU_BAND_3_MHZ, 500);
    EXPECT_EQ(500u, gateway->bandBudget(3));
}

TEST_F(DutyCycleTest, PastStartIsRefusedWithAWarning) {
    std::shared_ptr<Gateway> gateway = listGateway(GATEWAY_A);
    setKey("test", "disableDutyCycle", true);
    DatabaseTest::LogCapture log;
    // Refused even with the duty cycle disabled, 10 ms before now.
    EXPECT_FALSE(gateway->canSchedule(monotonicMs() - 10, 0, 100, EU_BAND_2_MHZ, 1));
    EXPECT_TRUE(log.contains("Attempt to schedule downlink in the past"));
}

TEST_F(DutyCycleTest, BookingAgainstTheScheduleByPriority) {
    setKey("test", "disableDutyCycle", true);
    std::shared_ptr<Gateway> gateway = listGateway(GATEWAY_A);
    const uint64_t base = monotonicMs() + 10000;
    const struct Case {
        const char* name;
        TransmitWindow existing;
        uint64_t start;
        uint64_t tmst;
        uint8_t priority;
        bool booked;
        bool existingCancelled;
    } cases[] = {
        {"overlap, booked window ranks higher", booked(base, 500, 1), base + 400, 0, 2, false, false},
        {"overlap, equal rank", booked(base, 500, 2), base + 400, 0, 2, false, false},
        {"overlap, new window ranks higher", booked(base, 500, 3), base + 400, 0, 2, true, true},
        {"touching ends overlap", booked(base, 500, 1), base + 500, 0, 2, false, false},
        {"clock apart", booked(base, 500, 1), base + 501, 0, 2, true, false},
        {"other gateway", booked(base, 500, 1, 0, GATEWAY_B), base, 0, 2, true, false},
        {"gateway times overlap", booked(base + 5000, 500, 1, 7000000), base, 7200000, 2, false, false},
        {"cancelled window", [&] { TransmitWindow w = booked(base, 500, 0); w.cancel(); return w; }(), base, 0, 2,
         true, false},
    };
    for (const Case& item : cases) {
        transmitSchedule().clear();
        transmitSchedule().add(item.existing);
        EXPECT_EQ(item.booked, gateway->canSchedule(item.start, item.tmst, 300, EU_BAND_2_MHZ, item.priority))
            << item.name;
        // The schedule keeps a cancelled window in place; it then shows devAddr 0 and duration 0.
        // The isActive() term excludes the case that was cancelled from the start.
        const TransmitWindow after = transmitSchedule().snapshot().at(0);
        EXPECT_EQ(item.existingCancelled, after.devAddr == 0 && after.duration == 0 && item.existing.isActive())
            << item.name;
    }
}

TEST_F(DutyCycleTest, GpsTimedWindowIsComparedByClockOnly) {
    setKey("test", "disableDutyCycle", true);
    std::shared_ptr<Gateway> gateway = listGateway(GATEWAY_A);
    const uint64_t base = monotonicMs() + 10000;
    TransmitWindow gps = booked(base + 5000, 500, 1, 7000000);
    gps.gpsTime = 1;
    transmitSchedule().add(gps);
    // The same times as "gateway times overlap", but with gpsTime set only the clock is compared,
    // and the clocks are 5 s apart.
    EXPECT_TRUE(gateway->canSchedule(base, 7200000, 300, EU_BAND_2_MHZ, 2));
}

TEST_F(DutyCycleTest, RefusedBookingDisplacesNothing) {
    setKey("test", "disableDutyCycle", true);
    std::shared_ptr<Gateway> gateway = listGateway(GATEWAY_A);
    const uint64_t base = monotonicMs() + 10000;
    transmitSchedule().add(booked(base, 500, 5));
    transmitSchedule().add(booked(base + 100, 500, 0));
    // The priority-0 window refuses the booking. The priority-5 window, which alone would have
    // been displaced, stays active.
    EXPECT_FALSE(gateway->canSchedule(base + 200, 0, 300, EU_BAND_2_MHZ, 2));
    for (const TransmitWindow& window : transmitSchedule().snapshot()) {
        EXPECT_TRUE(window.isActive());
    }
}

TEST_F(DutyCycleTest, WindowCheckOfTheFrameBeingGenerated) {
    std::shared_ptr<Gateway> gateway = listGateway(GATEWAY_A);
    const uint64_t start = 50000;
    const struct Case {
        const char* name;
        TransmitWindow other;
        uint64_t tmst;
        bool free;
        bool otherCancelled;
    } cases[] = {
        {"its own window", booked(start, 400, 0), 0, true, false},
        {"priority 0 inside", booked(start + 100, 400, 0), 0, false, false},
        {"other priority inside", booked(start + 100, 400, 2), 0, true, true},
        {"ends inside", booked(start - 300, 400, 0), 0, false, false},
        {"after it", booked(start + 401, 100, 0), 0, true, false},
        {"clock inside, gateway time apart", booked(start + 100, 400, 0, 9000000), 1000000, true, false},
        {"clock and gateway time inside", booked(start + 100, 400, 0, 1100000), 1000000, false, false},
    };
    for (const Case& item : cases) {
        transmitSchedule().clear();
        transmitSchedule().add(item.other);
        EXPECT_EQ(item.free, gateway->isWindowFree(start, item.tmst, 400)) << item.name;
        EXPECT_EQ(item.otherCancelled, !transmitSchedule().snapshot().at(0).isActive()) << item.name;
    }
}

TEST_F(DutyCycleTest, ListRefreshReachesEveryGateway) {
    std::shared_ptr<Gateway> first = listGateway(GATEWAY_A);
    std::shared_ptr<Gateway> second = listGateway(GATEWAY_B);
    // 10000 ms at a divisor of 100 gives both gateways 100 ms in band 1.
    gateways->refreshDutyCycle(1000);
    gateways->refreshDutyCycle(11000);
    EXPECT_EQ(100u, first->bandBudget(1));
    EXPECT_EQ(100u, second->bandBudget(1));
}

}  // namespace DutyCycleCases
}  // namespace
}  // namespace GatewayTest
