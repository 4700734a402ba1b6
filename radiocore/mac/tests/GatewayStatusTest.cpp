// Gateway status reports: running totals, the periodic statistics report and
// "gateway_stats" event, the position report and the gateway-information
// report to the cloud service.
#include "GatewayTestSupport.h"

#include "TestRoot.h"

namespace GatewayTest {
namespace {
namespace GatewayStatusCases {

// Text form of GATEWAY_A as it appears in cloud paths, event topics and request ids.
const char* const EUI_TEXT = "00-80-00-00-00-a0-00-01";

class GatewayStatusTest : public GatewayFixture {
protected:
    // Each test starts with GATEWAY_A listed and both the service switch and the statistics switch
    // on.
    void SetUp() override {
        GatewayFixture::SetUp();
        gateway = listGateway(GATEWAY_A);
        setKey("network", "kelpEnabled", true);
        setKey("network", "kelpGatewayStats", true);
    }

    // A distinct report: its time is `second` seconds into the day.
    static GatewayStat report(int second, uint32_t received = 2) {
        GatewayStat stat;
        parseIsoTime(stat.time, "2024-03-01T00:00:00Z");
        stat.time.minute = second / 60;
        stat.time.second = second % 60;
        stat.rxnb.setValue(received);
        stat.rxok.setValue(received);
        stat.rxfw.setValue(received);
        stat.ackr.setValue(0.5f);
        stat.dwnb.setValue(1);
        stat.txnb.setValue(1);
        return stat;
    }
    // Every report must be accepted, which holds while the seconds used in a test are unique.
    void sendReports(int first, int count) {
        for (int second = first; second < first + count; ++second)
            EXPECT_TRUE(reportGatewayStatistics(*gateway, report(second)));
    }
    // Collects the recorded requests to one path, in recording order.
    std::vector<Json::Value> requestsTo(const std::string& path) const {
        std::vector<Json::Value> found;
        for (const Json::Value& request : cloudRequests)
            if (request["path"].asString() == path) found.push_back(request);
        return found;
    }
    void addFixes(int count) {
        for (int fix = 0; fix < count; ++fix) gateway->position.add(PositionSample{45.5, -73.5, 120});
    }

    std::shared_ptr<Gateway> gateway;
};

// 0.75 is (1.0 + 0.5) / 2: the ack ratio is a running average starting at 1.0, while rxnb is a
// running total.
TEST_F(GatewayStatusTest, RepeatedReportChangesNothing) {
    EXPECT_TRUE(reportGatewayStatistics(*gateway, report(1, 10)));
    EXPECT_FALSE(reportGatewayStatistics(*gateway, report(1, 10)));
    EXPECT_EQ(1u, gateway->statusReportCount);
    EXPECT_EQ(10u, gateway->status.rxnb.value());
    EXPECT_FLOAT_EQ(0.75f, gateway->status.ackr.value());
    // The same time with other figures is a new report.
    EXPECT_TRUE(reportGatewayStatistics(*gateway, report(1, 11)));
    // 10 + 11 = 21.
    EXPECT_EQ(21u, gateway->status.rxnb.value());
}

// The counters are set before any report, so the first statistics report carries them as
// differences from zero; 15 reports of 2 give rx_count 30 and 15 single transmissions give
// tx_count 15.
TEST_F(GatewayStatusTest, EveryFifteenthReportSendsTheDifferencesSinceTheLastOne) {
    gateway->counters.uplinks = 3;
    gateway->counters.channels.rx_ch_fsk_2 = 2;
    sendReports(0, 14);
    EXPECT_TRUE(cloudRequests.empty());
    sendReports(14, 1);

    const std::vector<Json::Value> statistics = requestsTo(std::string("m1/gateways/") + EUI_TEXT + "/gateway_statistics");
    ASSERT_EQ(1u, statistics.size());
    const Json::Value& request = statistics[0]["request"];
    EXPECT_EQ(EUI_TEXT, request["id"].asString());
    EXPECT_EQ("SN-42", request["brisal_serial"].asString());
    EXPECT_EQ("gateway_statistics", request["data"]["type"].asString());
    const Json::Value& attributes = request["data"]["attributes"];
    EXPECT_EQ("SN-42", attributes["brisal_serial"].asString());
    EXPECT_EQ(3u, attributes["uplinks"].asUInt());
    EXPECT_EQ(2u, attributes["rx_ch_fsk_2"].asUInt());
    EXPECT_EQ(0u, attributes["rx_ch_fsk"].asUInt());
    EXPECT_EQ(30u, attributes["rx_count"].asUInt());
    EXPECT_EQ(15u, attributes["tx_count"].asUInt());
    EXPECT_EQ(35u, attributes.size());  // the serial, 28 counters, five totals and the ratio

    // The same attributes also go out as one event on the gateway's gateway_stats topic.
    const std::vector<Event> events = takeEvents();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(std::string("lora/") + EUI_TEXT + "/gateway_stats", events[0].topic);
    EXPECT_EQ(attributes, parseJson(events[0].payload));

    // In the second window uplinks differ by 1, rx_ch_fsk_2 by 0 and rx_count is 60 - 30 = 30, so
    // each statistics report sends differences against the figures sent before.
    gateway->counters.uplinks += 1;
    sendReports(15, 15);
    const std::vector<Json::Value> later = requestsTo(std::string("m1/gateways/") + EUI_TEXT + "/gateway_statistics");
    ASSERT_EQ(2u, later.size());
    const Json::Value& second = later[1]["request"]["data"]["attributes"];
    EXPECT_EQ(1u, second["uplinks"].asUInt());
    EXPECT_EQ(0u, second["rx_ch_fsk_2"].asUInt());
    EXPECT_EQ(30u, second["rx_count"].asUInt());
    EXPECT_GT(second["ack_rate"].asDouble(), 0.49);  // the average itself, not a difference
}

// Four fixes are not enough: the fifteenth report logs the position as not valid and sends no PUT.
// With a fifth fix the next fifteenth report also sends a PUT to the gateway path with the
// averaged position and the serial.
TEST_F(GatewayStatusTest, PositionGoesWithTheStatisticsOnceFixedWellEnough) {
    addFixes(4);
    DatabaseTest::LogCapture log;
    sendReports(0, 15);
    EXPECT_TRUE(log.contains("Gateway position not valid"));
    EXPECT_TRUE(requestsTo(std::string("m1/gateways/") + EUI_TEXT).empty());

    addFixes(1);
    sendReports(15, 15);
    const std::vector<Json::Value> positions = requestsTo(std::string("m1/gateways/") + EUI_TEXT);
    ASSERT_EQ(1u, positions.size());
    EXPECT_EQ("PUT", positions[0]["method"].asString());
    const Json::Value& attributes = positions[0]["request"]["data"]["attributes"];
    EXPECT_DOUBLE_EQ(45.5, attributes["latitude"].asDouble());
    EXPECT_DOUBLE_EQ(-73.5, attributes["longitude"].asDouble());
    EXPECT_DOUBLE_EQ(120, attributes["altitude"].asDouble());
    EXPECT_EQ("SN-42", attributes["brisal_serial"].asString());
}

// Each case sets statusReportCount to 14 so its report is a fifteenth; the report is still
// accepted, but nothing is sent or published. The seconds rise across cases so no report counts as
// a repeat.
TEST_F(GatewayStatusTest, NoStatisticsWithoutTheSwitchesOrForADisabledGateway) {
    const struct Case {
        const char* name;
        bool kelpEnabled;
        bool gatewayStats;
        bool cloudEnabled;
    } cases[] = {{"service off", false, true, true},
                 {"statistics off", true, false, true},
                 {"gateway disabled by the service", true, true, false}};
    int second = 100;
    for (const Case& item : cases) {
        setKey("network", "kelpEnabled", item.kelpEnabled);
        setKey("network", "kelpGatewayStats", item.gatewayStats);
        // All three settings are set in every case, so each case stands on its own.
        gatewayReportSettings().cloudGatewayEnabled = item.cloudEnabled;
        gateway->statusReportCount = 14;
        EXPECT_TRUE(reportGatewayStatistics(*gateway, report(second++)));
        EXPECT_TRUE(cloudRequests.empty()) << item.name;
        EXPECT_TRUE(takeEvents().empty()) << item.name;
    }
}

// One report at STATISTICS_RESTART_EVERY - 1 restarts the cycle: the count goes to 0, counters and
// totals are cleared, the ack average returns to 1.0 and the reported baseline is zeroed, so the
// report's own 100 is not kept in the totals.
TEST_F(GatewayStatusTest, TotalsAndCountersRestartAfterTheLongCycle) {
    gateway->counters.uplinks = 9;
    gateway->counters.channels.rx_ch_3 = 4;
    gateway->statusReportCount = STATISTICS_RESTART_EVERY - 1;
    EXPECT_TRUE(reportGatewayStatistics(*gateway, report(5, 100)));
    EXPECT_EQ(0u, gateway->statusReportCount);
    EXPECT_EQ(0u, gateway->counters.uplinks);
    EXPECT_EQ(0u, gateway->counters.channels.rx_ch_3);
    EXPECT_EQ(0u, gateway->status.rxnb.value());
    EXPECT_FLOAT_EQ(1.0f, gateway->status.ackr.value());
    EXPECT_EQ(0u, gateway->reportedCounters.uplinks);
}

class GatewayInformationTest : public GatewayFixture {
protected:
    // Clears earlier requests and returns the one request sent, or a null value when none or more
    // than one was sent.
    Json::Value reportFor(const char* dotted) {
        cloudRequests.clear();
        sendGatewayInformation(GATEWAY_A, address(dotted, 1700), 2);
        return cloudRequests.size() == 1 ? cloudRequests[0] : Json::Value();
    }
};

// A non-local address sends only the serial, address, port and protocol version.
TEST_F(GatewayInformationTest, RemoteGatewayReportsItsAddress) {
    const Json::Value request = reportFor("10.20.30.40");
    EXPECT_EQ(std::string("m1/gateways/") + EUI_TEXT, request["path"].asString());
    EXPECT_EQ("PUT", request["method"].asString());
    EXPECT_EQ(EUI_TEXT, request["request"]["id"].asString());
    EXPECT_EQ("SN-42", request["request"]["brisal_serial"].asString());
    EXPECT_EQ("gateways", request["request"]["data"]["type"].asString());
    EXPECT_EQ(parseJson(R"({"brisal_serial": "SN-42", "ip_address": "10.20.30.40", "ip_port": 1700,
                            "protocol_version": 2})"),
              request["request"]["data"]["attributes"]);
}

// installRecordingTool gives each command fixed output; for the local address the report adds
// versions read from it. Only two of the three listed packages are taken, and the spaces around
// the binary version are trimmed.
TEST_F(GatewayInformationTest, LocalForwarderAlsoReportsTheSoftwareVersions) {
    NRV::Testing::installRecordingTool("/usr/bin/opkg",
                                       "lora-packet-forwarder - 4.0.1-r3\nlora-basic-station - 2.0.6\nnode-red - 3.1\n");
    NRV::Testing::installRecordingTool("/opt/lora/radiocore", "radiocore - Version  2.4.1 \n");
    NRV::Testing::installRecordingTool("/opt/lora/kelpcore", "kelpcore - Version 1.9.0\n");
    Json::Value attributes = reportFor("127.0.0.1")["request"]["data"]["attributes"];
    EXPECT_EQ("4.0.1-r3", attributes["lora_packet_forwarder"].asString());
    EXPECT_EQ("2.0.6", attributes["lora_basic_station"].asString());
    EXPECT_FALSE(attributes.isMember("node_red"));
    EXPECT_EQ("2.4.1", attributes["radiocore_bin"].asString());
    EXPECT_EQ("1.9.0", attributes["kelpcore_bin"].asString());
    EXPECT_EQ("7.1.0", attributes["qlp_version"].asString());
    EXPECT_EQ("127.0.0.1", attributes["ip_address"].asString());

    // Failing version commands leave their members out.
    NRV::Testing::installRecordingTool("/usr/bin/opkg", "", 1);
    NRV::Testing::installRecordingTool("/opt/lora/radiocore", "", 1);
    NRV::Testing::installRecordingTool("/opt/lora/kelpcore", "no version here\n");
    DatabaseTest::LogCapture log;
    attributes = reportFor("127.0.0.1")["request"]["data"]["attributes"];
    EXPECT_EQ(parseJson(R"({"brisal_serial": "SN-42", "ip_address": "127.0.0.1", "ip_port": 1700,
                            "protocol_version": 2, "qlp_version": "7.1.0"})"),
              attributes);
    EXPECT_TRUE(log.contains("Failed to retrieve version info from opkg"));
    EXPECT_TRUE(log.contains("Failed to retrieve version info for radiocore"));
    EXPECT_TRUE(log.contains("Failed to retrieve version info for kelpcore"));
}

// A gateway disabled by the service sends nothing and logs why.
TEST_F(GatewayInformationTest, DisabledGatewayIsNotReported) {
    gatewayReportSettings().cloudGatewayEnabled = false;
    DatabaseTest::LogCapture log;
    EXPECT_TRUE(reportFor("10.20.30.40").isNull());
    EXPECT_TRUE(log.contains(
        "Gateway is disabled, Gateway Status cannot be sent. Please check your Kelp Account status"));
}

TEST_F(GatewayInformationTest, FailedSendIsOnlyLogged) {
    // A send that returns false only produces a log line, and sendGatewayInformation returns
    // normally.
    macLinks().sendCloudRequest = [](const std::string&) { return false; };
    DatabaseTest::LogCapture log;
    sendGatewayInformation(GATEWAY_A, address("10.20.30.40", 1700), 2);
    EXPECT_TRUE(log.contains("KELP request failed"));
}

}  // namespace GatewayStatusCases
}  // namespace
}  // namespace GatewayTest
