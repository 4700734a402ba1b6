// The gateway list: registration from PULL_DATA, the database rows, loading,
// status reports from the forwarder layer, counters and the process list.
#include "GatewayTestSupport.h"

#include "Forwarder/GatewayStatus.h"

namespace GatewayTest {
namespace {
namespace GatewayListCases {

class GatewayListTest : public GatewayFixture {
protected:
    // Builds a report from one count: receivedOk is one less, forwarded two less, with fixed
    // downlinks 3 and transmitted 2; received must be at least 2 or the unsigned subtraction
    // wraps.
    static GatewayStatusReport statusReport(const char* time, uint32_t received, float ackRatio = 0.5f) {
        GatewayStatusReport report;
        TimeRecord record;
        parseIsoTime(record, time);
        report.time.setValue(record);
        report.received.setValue(received);
        report.receivedOk.setValue(received - 1);
        report.forwarded.setValue(received - 2);
        report.ackRatio.setValue(ackRatio);
        report.downlinks.setValue(3);
        report.transmitted.setValue(2);
        return report;
    }
};

// A first PULL_DATA writes a gateways row with EUI, protocol version and address, and a zeroed
// gateway_statistics row tied to it by gateway_id.
TEST_F(GatewayListTest, FirstPullDataListsTheGatewayAndStoresItsRows) {
    setKey("network", "kelpEnabled", true);
    const sockaddr_in from = address("192.168.2.20", 1700);
    gateways->updateGateway(GATEWAY_A, 2, &from);

    std::shared_ptr<Gateway> gateway = gateways->findGateway(GATEWAY_A);
    ASSERT_TRUE(gateway);
    EXPECT_EQ(2, gateway->protocolVersion());
    EXPECT_EQ(from.sin_addr.s_addr, gateway->pullAddress().sin_addr.s_addr);
    EXPECT_EQ(htons(1700), gateway->pullAddress().sin_port);
    // lastSeen is set by the pull itself.
    EXPECT_GT(gateway->lastSeen(), 0u);
    EXPECT_EQ((DatabaseTest::Rows{{"0080000000a00001", "2", "192.168.2.20", "1700"}}),
              rows("SELECT gateway_eui, protocol_version, ip_address, ip_port FROM gateways"));
    EXPECT_EQ((DatabaseTest::Rows{{"1", "0", "0", "0.0"}}),
              rows("SELECT gateway_statistics.gateway_id, rx_count, tx_count, ack_rate FROM gateway_statistics "
                   "JOIN gateways ON gateways.id = gateway_statistics.gateway_id"));
    // A new gateway is not reported as moved.
    EXPECT_TRUE(cloudRequests.empty());
}

// A null address, EUI 0 and invalidGatewayKey each return without listing a gateway or writing a
// row.
TEST_F(GatewayListTest, CallsWithoutAddressOrWithReservedEuisChangeNothing) {
    const sockaddr_in from = address("192.168.2.20", 1700);
    struct Case {
        uint64_t eui;
        const sockaddr_in* from;
    } cases[] = {{GATEWAY_A, nullptr}, {0, &from}, {invalidGatewayKey, &from}};
    for (const Case& call : cases) gateways->updateGateway(call.eui, 2, call.from);
    EXPECT_EQ(0u, gateways->count());
    EXPECT_TRUE(rows("SELECT id FROM gateways").empty());
}

// recordTmst and recordTmms give the gateway clock references to watch: a pull from the same
// address and port keeps them, even when the protocol version changes.
TEST_F(GatewayListTest, NewAddressResetsClockReferencesAndReportsTheMove) {
    setKey("network", "kelpEnabled", true);
    std::shared_ptr<Gateway> gateway = listGateway(GATEWAY_A, address("10.0.0.5", 1700));
    gateways->recordTmst(GATEWAY_A, 123456789);
    gateways->recordTmms(GATEWAY_A, 987654321);

    // The same address again keeps everything.
    const sockaddr_in same = address("10.0.0.5", 1700);
    gateways->updateGateway(GATEWAY_A, 1, &same);
    EXPECT_EQ(123456789u, gateway->tmstReference().gatewayTime);
    EXPECT_EQ(1, gateway->protocolVersion());
    EXPECT_TRUE(cloudRequests.empty());

    // Only the port differs, and that alone counts as a move: both gateway times go to 0, the
    // references get a fresh clockMs, and one request goes to the gateway's path.
    const sockaddr_in moved = address("10.0.0.5", 1701);
    gateways->updateGateway(GATEWAY_A, 2, &moved);
    EXPECT_EQ(htons(1701), gateways->getPullAddress(GATEWAY_A).sin_port);
    EXPECT_EQ(0u, gateway->tmstReference().gatewayTime);
    EXPECT_EQ(0u, gateway->tmmsReference().gatewayTime);
    EXPECT_GT(gateway->tmstReference().clockMs, 0u);
    ASSERT_EQ(1u, cloudRequests.size());
    EXPECT_EQ("m1/gateways/00-80-00-00-00-a0-00-01", cloudRequests[0]["path"].asString());

    // With the service switch off, a further move sends no request.
    setKey("network", "kelpEnabled", false);
    const sockaddr_in again = address("10.0.0.6", 1701);
    gateways->updateGateway(GATEWAY_A, 2, &again);
    EXPECT_EQ(1u, cloudRequests.size());
}

// Capacity 2; LoadStopsAtTheBound passes true as the second argument to load stored gateways, this
// one passes false.
TEST_F(GatewayListTest, FullListRefusesNewGatewaysButServesItsOwn) {
    GatewayMemoryList bounded(2, false);
    const sockaddr_in from = address("10.0.0.5", 1700);
    bounded.updateGateway(GATEWAY_A, 2, &from);
    bounded.updateGateway(GATEWAY_B, 2, &from);

    DatabaseTest::LogCapture log;
    // Three pulls from GATEWAY_C and one from a fourth EUI are all refused, while only one refusal
    // line is written.
    for (int pull = 0; pull < 3; ++pull) bounded.updateGateway(GATEWAY_C, 2, &from);
    bounded.updateGateway(0x0080000000a00004ull, 2, &from);
    EXPECT_EQ((std::vector<uint64_t>{GATEWAY_A, GATEWAY_B}), bounded.view().gatewayEuis());
    EXPECT_EQ((DatabaseTest::Rows{{"0080000000a00001"}, {"0080000000a00002"}}),
              rows("SELECT gateway_eui FROM gateways ORDER BY gateway_eui"));
    // One line for a burst of refusals (the next comes a minute later at the
    // earliest, with the count since this one).
    EXPECT_TRUE(log.contains("GW:00-80-00-00-00-a0-00-03|REFUSED|Gateway list is full (2): 1 refused since the last "
                             "report, 1 in all"))
        << log.text();
    const std::string text = log.text();
    // find and rfind agree here only when the text holds exactly one |REFUSED| line, since the
    // check above rules out none.
    EXPECT_EQ(text.find("|REFUSED|"), text.rfind("|REFUSED|"));

    // The listed ones still move and are seen.
    const sockaddr_in moved = address("10.0.0.6", 1701);
    // A listed gateway is still served at capacity: its address and version change.
    bounded.updateGateway(GATEWAY_B, 1, &moved);
    EXPECT_EQ(htons(1701), bounded.getPullAddress(GATEWAY_B).sin_port);
    EXPECT_EQ(1, bounded.findGateway(GATEWAY_B)->protocolVersion());

    // Room made by a removal is taken by the next new gateway.
    ASSERT_TRUE(bounded.removeGateway(GATEWAY_A));
    bounded.updateGateway(GATEWAY_C, 2, &from);
    EXPECT_TRUE(bounded.findGateway(GATEWAY_C));
}

// Rows are stored C, B, A, yet loading takes A and B, so it reads in EUI order, stops at capacity
// and logs how many it left out.
TEST_F(GatewayListTest, LoadStopsAtTheBound) {
    database->addGateway(GATEWAY_C, 2, address("10.1.1.3", 1703));
    database->addGateway(GATEWAY_B, 2, address("10.1.1.2", 1702));
    database->addGateway(GATEWAY_A, 2, address("10.1.1.1", 1701));
    DatabaseTest::LogCapture log;
    GatewayMemoryList loaded(2, true);
    EXPECT_EQ((std::vector<uint64_t>{GATEWAY_A, GATEWAY_B}), loaded.view().gatewayEuis());
    EXPECT_TRUE(log.contains("Gateway list is full (2): 1 stored gateways not loaded")) << log.text();
}

TEST_F(GatewayListTest, LoadReadsEveryStoredGatewayInEuiOrder) {
    database->addGateway(GATEWAY_B, 2, address("10.1.1.2", 1702));
    database->addGateway(GATEWAY_A, 1, address("10.1.1.1", 1701));
    database->addGateway(GATEWAY_A, 2, address("10.9.9.9", 9999));  // ignored: already stored
    DatabaseTest::LogCapture log;
    {
        // A stored address that does not read as one.
        SqlDb::Client client(&database->connection());
        // B's stored IP text is made unreadable to reach the address parse failure on load.
        ASSERT_TRUE(client.query("UPDATE gateways SET ip_address = 'nowhere' WHERE gateway_eui = ?",
                                 {std::string("0080000000a00002")}, false));
    }

    // Capacity stays 4 with only two rows; B is still listed despite its bad address, keeps port
    // 1702, and the failure is logged.
    GatewayMemoryList loaded(4, true);
    EXPECT_EQ(4u, loaded.capacity());
    EXPECT_EQ((std::vector<uint64_t>{GATEWAY_A, GATEWAY_B}), loaded.view().gatewayEuis());
    std::shared_ptr<Gateway> first = loaded.findGateway(GATEWAY_A);
    EXPECT_EQ(1, first->protocolVersion());
    EXPECT_EQ(address("10.1.1.1", 1701).sin_addr.s_addr, first->pullAddress().sin_addr.s_addr);
    EXPECT_EQ(htons(1701), first->pullAddress().sin_port);
    EXPECT_EQ(htons(1702), loaded.getPullAddress(GATEWAY_B).sin_port);
    EXPECT_TRUE(log.contains("Could not get gw address."));
    // An unlisted EUI gives a zeroed address, so port 0.
    EXPECT_EQ(0u, loaded.getPullAddress(GATEWAY_C).sin_port);
}

// Totals from the two distinct reports: rx_count 10 + 20 = 30, rx_ok 9 + 19 = 28, rx_forwarded 8 +
// 18 = 26, downlinks 3 + 3 = 6 and transmitted 2 + 2 = 4. The repeat and the report for unlisted
// GATEWAY_C add nothing, and last_seen takes the latest report time.
TEST_F(GatewayListTest, StatusReportsAreStoredAsRunningTotalsAndRepeatsIgnored) {
    listGateway(GATEWAY_A);
    gateways->reportStatistics(GATEWAY_A, statusReport("2024-03-01T10:00:00Z", 10));
    gateways->reportStatistics(GATEWAY_A, statusReport("2024-03-01T10:00:30Z", 20));
    gateways->reportStatistics(GATEWAY_A, statusReport("2024-03-01T10:00:30Z", 20));  // repeat
    gateways->reportStatistics(GATEWAY_C, statusReport("2024-03-01T10:00:30Z", 20));  // not listed

    EXPECT_EQ((DatabaseTest::Rows{{"2024-03-01T10:00:30Z", "2"}}),
              rows("SELECT last_seen, protocol_version FROM gateways"));
    EXPECT_EQ((DatabaseTest::Rows{{"30", "28", "26", "6", "4"}}),
              rows("SELECT rx_count, rx_ok, rx_forwarded, downlink_count, tx_count FROM gateway_statistics"));
    // ack_rate: (1.0 + 0.5) / 2, then (0.75 + 0.5) / 2.
    EXPECT_EQ("0.625", rows("SELECT ack_rate FROM gateway_statistics")[0][0]);
    // statusReportCount counts accepted reports only: two of the four calls.
    EXPECT_EQ(2u, gateways->findGateway(GATEWAY_A)->statusReportCount);
}

// A position with only latitude and longitude leaves all three columns empty; once altitude is set
// the three are stored together.
TEST_F(GatewayListTest, StoredPositionNeedsAllThreeValues) {
    listGateway(GATEWAY_A);
    GatewayPosition partial;
    partial.latitude.setValue(45.5);
    partial.longitude.setValue(-73.5);
    database->updateGatewayPosition(GATEWAY_A, partial);
    EXPECT_EQ((DatabaseTest::Rows{{"", "", ""}}), rows("SELECT latitude, longitude, altitude FROM gateways"));

    GatewayPosition full = partial;
    full.altitude.setValue(120);
    database->updateGatewayPosition(GATEWAY_A, full);
    EXPECT_EQ((DatabaseTest::Rows{{"45.5", "-73.5", "120.0"}}), rows("SELECT latitude, longitude, altitude FROM gateways"));
}

// The first removal returns true and the second false; A's gateways row and its statistics row go,
// leaving B's single statistics row.
TEST_F(GatewayListTest, RemovedGatewayLosesItsRowsAndStaysValidForItsHolders) {
    std::shared_ptr<Gateway> held = listGateway(GATEWAY_A);
    listGateway(GATEWAY_B);
    EXPECT_TRUE(gateways->removeGateway(GATEWAY_A));
    EXPECT_FALSE(gateways->removeGateway(GATEWAY_A));

    EXPECT_EQ((std::vector<uint64_t>{GATEWAY_B}), gateways->view().gatewayEuis());
    EXPECT_EQ((DatabaseTest::Rows{{"0080000000a00002"}}), rows("SELECT gateway_eui FROM gateways"));
    EXPECT_EQ(1u, rows("SELECT id FROM gateway_statistics").size());
    // A thread that took the gateway before may still work on it.
    held->refreshDutyCycle(monotonicMs());
    EXPECT_EQ(GATEWAY_A, held->eui());
}

// Each counter is counted twice for listed A and once for unlisted C; C's counts are dropped and
// A's field reads 2. The fields are held by reference, so they show the gateway's live counters.
TEST_F(GatewayListTest, ViewCountsOnlyListedGateways) {
    std::shared_ptr<Gateway> gateway = listGateway(GATEWAY_A);
    GatewayView& view = currentGatewayView();
    const struct {
        GatewayView::Counter counter;
        const uint32_t& field;
    } cases[] = {{GatewayView::UPLINKS, gateway->counters.uplinks},
                 {GatewayView::UPLINKS_OK, gateway->counters.uplinks_ok},
                 {GatewayView::UPLINKS_NOK_MIC, gateway->counters.uplinks_nok_mic},
                 {GatewayView::UPLINKS_NOK_UNKNOWN, gateway->counters.uplinks_nok_unknown},
                 {GatewayView::MIC_FAILS, gateway->counters.mic_fails}};
    for (const auto& item : cases) {
        view.count(GATEWAY_A, item.counter);
        view.count(GATEWAY_A, item.counter);
        view.count(GATEWAY_C, item.counter);
        // item.counter labels a failure with the enum value.
        EXPECT_EQ(2u, item.field) << item.counter;
    }
    currentGatewayRegistry().countCrcError(GATEWAY_A);
    // Channel index 25 is counted in rx_ch_fsk_2.
    currentGatewayRegistry().countChannelReceive(GATEWAY_A, 25);
    // Only the first channel count sticks: 20 is kept and the later 10 ignored.
    currentGatewayRegistry().setChannelCountIfUnset(GATEWAY_A, 20);
    currentGatewayRegistry().setChannelCountIfUnset(GATEWAY_A, 10);
    EXPECT_EQ(1u, gateway->counters.crc_errors);
    EXPECT_EQ(1u, gateway->counters.channels.rx_ch_fsk_2);
    EXPECT_EQ(20u, gateway->counters.total_channels);
    EXPECT_TRUE(view.contains(GATEWAY_A));
    EXPECT_FALSE(view.contains(GATEWAY_C));
}

// No position is given before a sample arrives; updatePosition runs the callback on the gateway's
// average, after which the listed gateway reports its one sample and an unlisted EUI still reports
// none.
TEST_F(GatewayListTest, ViewPositionOnlyOnceReported) {
    listGateway(GATEWAY_A);
    GatewayView::Position position;
    EXPECT_FALSE(currentGatewayView().position(GATEWAY_A, position));
    currentGatewayRegistry().updatePosition(GATEWAY_A, [](GatewayPositionAverage& average) {
        average.add(PositionSample{45.5, -73.5, 120});
    });
    ASSERT_TRUE(currentGatewayView().position(GATEWAY_A, position));
    EXPECT_DOUBLE_EQ(45.5, position.latitude);
    EXPECT_DOUBLE_EQ(-73.5, position.longitude);
    EXPECT_DOUBLE_EQ(120, position.altitude);
    EXPECT_FALSE(currentGatewayView().position(GATEWAY_C, position));
}

// With no gateways the result is empty; otherwise the highest lastSeen wins, 900, whatever the
// order of listing.
TEST_F(GatewayListTest, MostRecentlySeenIsTheLatestPull) {
    EXPECT_FALSE(gateways->mostRecentlySeen());
    listGateway(GATEWAY_B)->setLastSeen(500);
    listGateway(GATEWAY_A)->setLastSeen(900);
    listGateway(GATEWAY_C)->setLastSeen(700);
    EXPECT_EQ(GATEWAY_A, gateways->mostRecentlySeen()->eui());
}

// currentGatewayRegistry works on whichever list setCurrentGatewayList last installed.
TEST_F(GatewayListTest, ProcessRegistryFollowsTheCurrentList) {
    const sockaddr_in from = address("10.0.0.5", 1700);
    currentGatewayRegistry().updateGateway(GATEWAY_A, 2, &from);
    int version = 0;
    EXPECT_TRUE(currentGatewayRegistry().findProtocolVersion(GATEWAY_A, version));
    EXPECT_EQ(2, version);

    // A take-over installs a new list; the old one lives on for its holders.
    std::shared_ptr<GatewayMemoryList> old = gateways;
    // The fresh list has capacity 16 and loads nothing, so A is unknown to the registry, while the
    // old list, kept alive by old, still has it.
    setCurrentGatewayList(std::make_shared<GatewayMemoryList>(16, false));
    EXPECT_FALSE(currentGatewayRegistry().findProtocolVersion(GATEWAY_A, version));
    EXPECT_TRUE(old->findGateway(GATEWAY_A));

    // With no current list, registry updates are dropped and the view is empty instead of failing.
    setCurrentGatewayList(nullptr);
    currentGatewayRegistry().updateGateway(GATEWAY_B, 2, &from);
    EXPECT_TRUE(currentGatewayView().gatewayEuis().empty());
}

}  // namespace GatewayListCases
}  // namespace
}  // namespace GatewayTest
