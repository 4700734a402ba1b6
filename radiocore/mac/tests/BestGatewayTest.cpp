// The per-device table of gateways that heard the device: the choice of the
// best one and the booking of windows on it or on the others.
#include "GatewayTestSupport.h"

#include "Device/BestGatewayChannel.h"

namespace GatewayTest {
namespace {
namespace BestGatewayCases {

using Lora::TransmitWindow;
using Lora::transmitSchedule;

// Fixture holding one gateway table. hear() builds a frame from an Uplink and feeds it to
// NewFrame, the way a received uplink reaches the table.
class BestGatewayTest : public GatewayFixture {
protected:
    void hear(const Uplink& uplink) { table.NewFrame(*makeFrame(uplink)); }
    uint64_t bestGateway() const { return table.best().gatewayEui; }

    BestGatewayChannel table;
};

// The first gateway stays best unless the second has both strictly higher SNR and higher RSSI, a
// newer uplink counter, a timestamp more than 1000000 after the first's or any timestamp below it,
// or carries a join request.
TEST_F(BestGatewayTest, SecondGatewayTakesOverByTheRules) {
    const Uplink first{GATEWAY_A, 1000000, 50, -80, 7};
    const struct Case {
        const char* name;
        Uplink second;
        uint64_t best;
    } cases[] = {
        {"better SNR and RSSI", {GATEWAY_B, 1000500, 60, -70, 7}, GATEWAY_B},
        {"better SNR only", {GATEWAY_B, 1000500, 60, -90, 7}, GATEWAY_A},
        {"better RSSI only", {GATEWAY_B, 1000500, 40, -70, 7}, GATEWAY_A},
        {"equal signal", {GATEWAY_B, 1000500, 50, -80, 7}, GATEWAY_A},
        {"newer uplink", {GATEWAY_B, 1000500, 10, -110, 8}, GATEWAY_B},
        {"more than a second later", {GATEWAY_B, 2000501, 10, -110, 7}, GATEWAY_B},
        {"exactly a second later", {GATEWAY_B, 2000000, 10, -110, 7}, GATEWAY_A},
        {"lower timestamp (another clock)", {GATEWAY_B, 999999, 10, -110, 7}, GATEWAY_B},
        {"join request", {GATEWAY_B, 1000500, 10, -110, 7, true}, GATEWAY_B},
    };
    for (const Case& item : cases) {
        // A fresh table for each case keeps earlier cases from deciding which gateway is first or
        // best.
        table = BestGatewayChannel();
        hear(first);
        hear(item.second);
        EXPECT_EQ(item.best, bestGateway()) << item.name;
        // Entries keep the order they were heard in, so the second gateway sits at index 1
        // whichever one is best.
        EXPECT_EQ(&table.entries()[1], table.find(GATEWAY_B)) << item.name;
    }
}

TEST_F(BestGatewayTest, EntryKeepsTheLastUplinkOfItsGateway) {
    Uplink uplink{GATEWAY_A, 4000000, -75, -101, 0x1234};
    uplink.datarate = {125, 7};
    uplink.frequency = 868300000;
    hear(uplink);
    const GatewayCandidate* entry = table.find(GATEWAY_A);
    ASSERT_NE(nullptr, entry);
    // The entry copies the counter, timestamp, signal and radio fields of the frame, and datarate
    // 5 is derived from SF7 at 125 kHz.
    EXPECT_EQ(0x1234u, entry->upCounter);
    EXPECT_EQ(4000000u, entry->tmst);
    EXPECT_EQ(-75, entry->snr);
    EXPECT_EQ(-101, entry->rssi);
    EXPECT_EQ(2, entry->channel);
    EXPECT_EQ(1, entry->rfChain);
    EXPECT_EQ(GatewayCandidate::FORMAT_RF_CHAIN, entry->rxpkFormat);
    EXPECT_EQ(868300000u, entry->frequency);
    EXPECT_EQ(7u, entry->spreadingFactor);
    EXPECT_EQ(4, entry->codingRateNumerator);
    EXPECT_EQ(5, entry->codingRateDenominator);
    EXPECT_EQ(5, entry->uplinkDatarate());
    EXPECT_EQ(1, entry->inUse);

    // The board-and-antenna form keeps the RF chain of the earlier uplink.
    uplink.boardForm = true;
    uplink.datarate = {0, Lora::FSK_SPREADING_FACTOR};
    std::unique_ptr<Lora::ReceivedFrame> frame = makeFrame(uplink);
    // The frame's RF chain is set to 0 so the check below shows that the entry did not take it.
    frame->reception.rfChain = 0;
    frame->reception.modulation = Lora::ReceivedFrame::MODULATION_FSK;
    table.NewFrame(*frame);
    EXPECT_EQ(GatewayCandidate::FORMAT_BOARD_ANTENNA, entry->rxpkFormat);
    EXPECT_EQ(1, entry->rfChain);
    EXPECT_EQ(0, entry->board);
    EXPECT_EQ(0, entry->antenna);
    EXPECT_EQ(1u, entry->fsk);
    // The same entry was updated in place: the pointer taken before still points at slot 0.
    EXPECT_EQ(table.find(GATEWAY_A), &table.entries()[0]);
}

TEST_F(BestGatewayTest, EleventhGatewayReplacesTheOldestEntryButNeverTheBest) {
    // DEV_MAX_GATEWAYS equal uplinks fill the table. Gateway 1 came first and none beats it, so it
    // stays best.
    for (uint64_t gateway = 1; gateway <= DEV_MAX_GATEWAYS; ++gateway) hear({gateway, 1000000, 50, -80, 7});
    ASSERT_EQ(1u, bestGateway());
    hear({2, 1000100, 50, -80, 7});  // gateway 2 heard again: gateway 3 is now the oldest but for the best

    hear({11, 1000200, 50, -80, 7});
    EXPECT_EQ(nullptr, table.find(3));
    // The newcomer takes the freed slot of gateway 3 instead of being appended.
    EXPECT_EQ(&table.entries()[2], table.find(11));
    hear({12, 1000300, 50, -80, 7});
    EXPECT_EQ(nullptr, table.find(4));
    EXPECT_EQ(1u, bestGateway());

    // A new best may then be elected among the replacements.
    hear({13, 1000400, 90, -40, 7});
    EXPECT_EQ(13u, bestGateway());
    // bestIndex still names a valid slot after the best moved to a replaced entry.
    EXPECT_LT(table.bestIndex(), static_cast<int>(DEV_MAX_GATEWAYS));
}

TEST_F(BestGatewayTest, AddedCandidateStartsWithDefaults) {
    std::shared_ptr<Gateway> gateway = listGateway(GATEWAY_A);
    table.addCandidate(*gateway);
    const GatewayCandidate& entry = table.entries()[0];
    EXPECT_EQ(GATEWAY_A, entry.gatewayEui);
    // A candidate added from the gateway list has no uplink yet, so it carries NO_UPLINK, zero
    // timing and signal, and SF12 at 125 kHz.
    EXPECT_EQ(GatewayCandidate::NO_UPLINK, entry.upCounter);
    EXPECT_EQ(0u, entry.tmst);
    EXPECT_EQ(0, entry.snr);
    EXPECT_EQ(GatewayCandidate::FORMAT_RF_CHAIN, entry.rxpkFormat);
    EXPECT_EQ(125u, entry.bandwidth);
    EXPECT_EQ(12u, entry.spreadingFactor);
    // Adding by EUI stops once the table is full, and the first candidate stays best.
    for (uint64_t other = 100; other < 120; ++other) table.addCandidate(other);
    EXPECT_EQ(nullptr, table.find(110));  // full: nothing more is added
    EXPECT_EQ(GATEWAY_A, bestGateway());
}

TEST_F(BestGatewayTest, RefusedWindowGoesToAnotherGatewayThatHeardTheUplink) {
    std::shared_ptr<Gateway> first = listGateway(GATEWAY_A);
    std::shared_ptr<Gateway> second = listGateway(GATEWAY_B);
    std::shared_ptr<Gateway> third = listGateway(GATEWAY_C);
    const uint64_t now = monotonicMs();
    for (const auto& gateway : {second, third}) {
        // Two refreshes 1000000 ms apart give B and C duty-cycle budget. A gets none until later.
        gateway->refreshDutyCycle(now);
        gateway->refreshDutyCycle(now + 1000000);
    }
    hear({GATEWAY_A, 1000000, 90, -40, 7});  // best, but without any budget yet
    hear({GATEWAY_C, 1000300, 10, -110, 6});  // heard only an older uplink
    hear({GATEWAY_B, 1000200, 10, -100, 7});
    ASSERT_EQ(GATEWAY_A, bestGateway());

    const uint64_t start = now + 5000;
    // A is best but has no budget, and C heard only counter 6, not the uplink being answered. So
    // B, which heard counter 7, gets the window.
    EXPECT_EQ(GATEWAY_B, table.reserveWindow(0xCAFE, start, 0, 400, 868.1, 1));
    // Without an uplink to answer every gateway of the table may take it.
    second->consumeAirtime(868.1, 100000);
    EXPECT_EQ(0u, table.reserveWindow(0xCAFE, start, 0, 400, 868.1, 1));
    // devAddr 0 means there is no uplink to answer, so C qualifies. A start already in the past is
    // refused for every gateway.
    EXPECT_EQ(GATEWAY_C, table.reserveWindow(0, start, 0, 400, 868.1, 1));
    EXPECT_EQ(0u, table.reserveWindow(0, now - 100, 0, 400, 868.1, 1));

    first->refreshDutyCycle(now);
    first->refreshDutyCycle(now + 1000000);
    // Once A has budget, the best gateway is chosen again.
    EXPECT_EQ(GATEWAY_A, table.reserveWindow(0xCAFE, start, 0, 400, 868.1, 1));
}

TEST_F(BestGatewayTest, DelayIsTurnedIntoTheBestGatewaysTimestamp) {
    setKey("test", "disableDutyCycle", true);
    std::shared_ptr<Gateway> gateway = listGateway(GATEWAY_A);
    // Ties gateway counter 2000000 to the current server time, so server times can be turned into
    // gateway times.
    gateway->recordTmst(2000000, monotonicMs());
    hear({GATEWAY_A, 2000000, 50, -80, 7});
    const uint64_t start = monotonicMs() + 60000;
    // A booked window at the gateway time 500 ms after the reference, far
    // away on the server clock.
    TransmitWindow other;
    other.devAddr = 1;
    other.gatewayEui = GATEWAY_A;
    other.start = start + 30000;
    other.tmst = 2500000;
    other.duration = 400;
    other.priority = 1;
    transmitSchedule().add(other);

    // A delay of 500 counts from the best gateway's uplink timestamp 2000000 and lands on 2500000,
    // where the other window already is.
    EXPECT_EQ(0u, table.reserveWindow(0xCAFE, start, 500, 300, 869.525, 2));
    // Without the delay form the gateway times are far apart.
    EXPECT_EQ(GATEWAY_A, table.reserveWindow(0xCAFE, start, 0, 300, 869.525, 2));
    // A delay of 100000 lands far from the booked window, so the window is granted.
    EXPECT_EQ(GATEWAY_A, table.reserveWindow(0xCAFE, start, 100000, 300, 869.525, 2));
}

TEST_F(BestGatewayTest, WindowCheckOnlyForGatewaysOfTheTable) {
    std::shared_ptr<Gateway> gateway = listGateway(GATEWAY_A);
    hear({GATEWAY_A, 1000000, 50, -80, 7});
    // Only a gateway present in the table can be asked, and B never heard the device.
    EXPECT_TRUE(table.isWindowFreeOn(GATEWAY_A, monotonicMs() + 1000, 0, 300));
    EXPECT_FALSE(table.isWindowFreeOn(GATEWAY_B, monotonicMs() + 1000, 0, 300));
    // A gateway of the table that the list no longer has answers false.
    gateways->removeGateway(GATEWAY_A);
    EXPECT_FALSE(table.isWindowFreeOn(GATEWAY_A, monotonicMs() + 1000, 0, 300));
    // The entry stays in the table but reports no band budget once its gateway is gone from the
    // list.
    EXPECT_EQ(0u, table.find(GATEWAY_A)->getBandBudget(1));
}

}  // namespace BestGatewayCases
}  // namespace
}  // namespace GatewayTest
