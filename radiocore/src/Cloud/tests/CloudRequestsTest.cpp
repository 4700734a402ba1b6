// The requests to the cloud service as the relay port receives them.
#include <memory>

#include "../../Util/tests/HeldClock.h"
#include "Cloud/CloudAnswers.h"
#include "CloudTestSupport.h"
#include "Database/NetworkStatistics.h"
#include "Lora/CloudRecordRequests.h"
#include "Process/WorkerThreads.h"

namespace {

using CloudTest::parse;

// The clock is held by the test and moved with advance, which is what lets the check-in interval
// elapse in the first test.
class CloudRequestsTest : public CloudTest::RelayFixture {
protected:
    void startSender() {
        // KelpThread runs detached; the fixture's TearDown stops it and waits for it to end.
        ThreadDescriptor descriptor;
        descriptor.entry = KelpThread;
        ASSERT_EQ(0, startDetachedThread(descriptor));
    }

    // Adds a profile to the in-memory list only, under its mutex; the check-in reports its
    // versions from that list.
    static void addDeviceProfile(const std::string& id, const std::string& uuid, const std::string& updated) {
        DeviceProfileRow row;
        row.id = 1;
        row.device_profile_id = id;
        row.device_profile_uuid = uuid;
        row.updated_at = updated;
        std::lock_guard<std::mutex> guard(deviceProfileList().mutex());
        deviceProfileList().list().add(std::make_shared<DeviceProfile>(row));
    }
    static void addNetworkProfile(const std::string& id, const std::string& uuid, const std::string& updated) {
        NetworkProfileRow row;
        row.id = 2;
        row.network_profile_id = id;
        row.network_profile_uuid = uuid;
        row.updated_at = updated;
        std::lock_guard<std::mutex> guard(networkProfileList().mutex());
        networkProfileList().list().add(std::make_shared<NetworkProfile>(row));
    }

    HeldClock clock;
};

TEST_F(CloudRequestsTest, TheSenderChecksInAtOnceWithTheListedVersionsAndAgainAfterTheInterval) {
    addDeviceProfile("DP-1", "dp-uuid-1", "2026-01-02T03:04:05Z");
    addDeviceProfile("DP-LOCAL", "", "2026-01-02T03:04:05Z");  // not the service's: not reported
    addNetworkProfile("NP-1", "np-uuid-1", "2026-02-03T04:05:06Z");
    Json::Value policy = parse(R"({"enabled": true, "join_eui_filters": [], "dev_eui_filters": [],
                                   "updated_at": "2026-03-04T05:06:07Z"})");
    setJoinRequestFilterPolicy(policy);
    startSender();

    // The first datagram after the start is the check-in, sent without waiting for the interval.
    const Json::Value checkIn = nextRequest();
    EXPECT_EQ("POST", checkIn["method"].asString());
    // Both the path and the id use the fixture's card EUI 0x0011223344556677 in dashed form.
    EXPECT_EQ("m1/gateways/00-11-22-33-44-55-66-77/check_in", checkIn["path"].asString());
    const Json::Value& request = checkIn["request"];
    // The serial appears both at the request's top level and inside its attributes.
    EXPECT_EQ("SN-0042", request["brisal_serial"].asString());
    EXPECT_EQ("00-11-22-33-44-55-66-77", request["id"].asString());
    EXPECT_EQ("check_in", request["data"]["type"].asString());
    const Json::Value& attributes = request["data"]["attributes"];
    EXPECT_EQ("SN-0042", attributes["brisal_serial"].asString());
    EXPECT_EQ("NRV", attributes["vendor_id"].asString());
    EXPECT_EQ("GW-3", attributes["product_id"].asString());
    // 120 is the kelpCheckinInterval the fixture sets.
    EXPECT_EQ(120u, attributes["check_in_interval"].asUInt());
    EXPECT_EQ("5.3.1", attributes["zentra_version"].asString());
    // Only profiles with a service uuid are listed, each as its uuid and time.
    EXPECT_EQ(parse(R"([{"uuid": "dp-uuid-1", "updated_at": "2026-01-02T03:04:05Z"}])"), attributes["device_profiles"]);
    EXPECT_EQ(parse(R"([{"uuid": "np-uuid-1", "updated_at": "2026-02-03T04:05:06Z"}])"), attributes["network_profiles"]);
    EXPECT_EQ(Json::Value(Json::arrayValue), attributes["application_networks"]);
    EXPECT_FALSE(attributes.isMember("adr_policies"));  // only when there is one
    // The policy is reported by its type and time only, without its filters.
    EXPECT_EQ(parse(R"([{"type": "join-request-filter", "updated_at": "2026-03-04T05:06:07Z"}])"),
              attributes["policies"]);
    EXPECT_TRUE(attributes["spectral_scan"].isMember("updated_at"));
    // No redundancy entry is sent with this fixture's config.
    EXPECT_FALSE(attributes.isMember("redundancy"));

    // The interval has not passed: the next datagram is what is queued.
    ASSERT_TRUE(queueKelpRequest(parse(R"({"method": "GET", "path": "m1/queued", "request": {}})")));
    // Queued requests get the serial added to their body.
    const Json::Value queued = nextRequest();
    EXPECT_EQ("m1/queued", queued["path"].asString());
    EXPECT_EQ("SN-0042", queued["request"]["brisal_serial"].asString());
    // A request without a path is refused.
    EXPECT_FALSE(queueKelpRequest(parse(R"({"method": "GET", "request": {}})")));

    // One millisecond past the 120 s interval brings the next check-in.
    clock.advance(120 * 1000 + 1);
    EXPECT_EQ("m1/gateways/00-11-22-33-44-55-66-77/check_in", nextRequest()["path"].asString());
}

TEST_F(CloudRequestsTest, RecordAndDeviceRequestsCarryTheirPathsAndBodies) {
    // The socket is bound directly with no sender thread, and these requests reach the relay at
    // once.
    ASSERT_TRUE(KelpSender::bindSocket());

    ASSERT_TRUE(kelpRequestDeviceProfile("dp-7"));
    // A profile request is a GET whose body holds only the serial.
    EXPECT_EQ(parse(R"({"method": "GET", "path": "m1/device_profiles/dp-7", "request": {"brisal_serial": "SN-0042"}})"),
              nextRequest());
    ASSERT_TRUE(kelpRequestNetworkProfile("np-7"));
    EXPECT_EQ("m1/network_profiles/np-7", nextRequest()["path"].asString());
    ASSERT_TRUE(kelpRequestApplicationNetwork("an-7"));
    EXPECT_EQ("m1/application_networks/an-7", nextRequest()["path"].asString());

    // The path is built from the card EUI in dashed form and the deveui of the body. The body is
    // wrapped as gateways attributes, with the serial added.
    ASSERT_TRUE(kelpPostEndDevice(parse(R"({"deveui": "00-80-00-00-a0-00-12-34", "name": "meter"})")));
    EXPECT_EQ(parse(R"({"method": "PUT",
                        "path": "m1/gateways/00-11-22-33-44-55-66-77/end_devices/00-80-00-00-a0-00-12-34",
                        "request": {"brisal_serial": "SN-0042", "id": "00-11-22-33-44-55-66-77",
                                    "data": {"type": "gateways",
                                             "attributes": {"deveui": "00-80-00-00-a0-00-12-34", "name": "meter",
                                                            "brisal_serial": "SN-0042"}}}})"),
              nextRequest());

    // A spectral scan result waits in the queue for the sender thread.
    EXPECT_FALSE(kelpPostSpectralScan(0x0102030405060708ull, "not json"));
    // The text that is not JSON was refused above; this one is queued, not sent.
    ASSERT_TRUE(kelpPostSpectralScan(0x0102030405060708ull, R"({"freq": 868100000})"));
    std::string text;
    ASSERT_TRUE(KelpSender::takeQueued(text));
    // The scan path uses the EUI passed in, 0x0102030405060708 written as 01-02-03-04-05-06-07-08,
    // not the card EUI.
    EXPECT_EQ(parse(R"({"method": "POST", "path": "m1/gateways/01-02-03-04-05-06-07-08/spectral_scans",
                        "request": {"brisal_serial": "SN-0042",
                                    "data": {"type": "spectral_scans", "attributes": {"freq": 868100000}}}})"),
              parse(text));
    // Exactly one request was queued.
    EXPECT_FALSE(KelpSender::takeQueued(text));
}

TEST_F(CloudRequestsTest, RequestsUpToTheRelaysLimitLeaveWholeAndLongerOnesAreRefused) {
    ASSERT_TRUE(KelpSender::bindSocket());
    // Far beyond what one datagram of the earlier relay took.
    const std::string large = "\"" + std::string(60000, 'x') + "\"";
    // The string is 60002 bytes with its quotes, which the fixture's 70000-byte receive buffer
    // holds whole.
    ASSERT_TRUE(KelpSender::sendNow(large));
    EXPECT_EQ(large, nextDatagram());
    // The marker shows that nothing of the refused request was sent.
    EXPECT_FALSE(KelpSender::sendNow(std::string(KelpSender::MAX_REQUEST_BYTES + 1, 'x')));
    expectNothingBeforeMarker();
}

TEST_F(CloudRequestsTest, StatisticsReportSendsTheCountsSinceTheLastReport) {
    ASSERT_TRUE(KelpSender::bindSocket());
    // The counters start from zero before the cases set them.
    resetNetworkStatistics();
    struct Case {
        const char* name;
        bool enabled;
        bool statistics;
        uint64_t cardEui;
        bool reported;
    };
    // Each of the first three cases sends nothing. Because the last case still reports 6, those
    // cases did not move the baseline either.
    const Case cases[] = {
        {"cloud off", false, true, 0x0011223344556677ull, false},
        {"statistics off", true, false, 0x0011223344556677ull, false},
        {"no card EUI", true, true, ~0ULL, false},
        {"reported", true, true, 0x0011223344556677ull, true},
    };
    NetworkStatistics& running = networkStatistics();
    // Differences are taken modulo 2^32: 10 − 4 gives 6 received, and 1 − 0xFFFFFFFF gives 2 sent.
    running.rx_pkts = 10;
    running.tx_pkts = 1;
    reportedNetworkStatistics().rx_pkts = 4;
    reportedNetworkStatistics().tx_pkts = 0xFFFFFFFFu;  // the counter wrapped since
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each case sets the two switches and the card EUI afresh, so an earlier case leaves
        // nothing behind.
        networkServerConfig()["network"]["kelpEnabled"] = test.enabled;
        networkServerConfig()["network"]["kelpNetworkStats"] = test.statistics;
        processIdentity().cardEui = test.cardEui;
        reportNetworkStatistics();
        if (!test.reported) {
            expectNothingBeforeMarker();
            continue;
        }
        const Json::Value report = nextRequest();
        // The statistics report has no method and no top-level serial, unlike the other requests.
        EXPECT_FALSE(report.isMember("method"));
        EXPECT_EQ("m1/gateways/00-11-22-33-44-55-66-77/network_statistics", report["path"].asString());
        EXPECT_FALSE(report["request"].isMember("brisal_serial"));
        EXPECT_EQ("network_statistics", report["request"]["data"]["type"].asString());
        const Json::Value& attributes = report["request"]["data"]["attributes"];
        EXPECT_EQ("SN-0042", attributes["brisal_serial"].asString());
        EXPECT_EQ(6u, attributes["pkt_up"].asUInt());
        EXPECT_EQ(2u, attributes["pkt_down"].asUInt());
        EXPECT_EQ(0u, attributes["mic_fails"].asUInt());
        EXPECT_TRUE(attributes.isMember("join_response_avg"));
        EXPECT_EQ(31u, attributes.size());

        // The same attributes are also published to MQTT under the card EUI's topic.
        NRV::AutoPtr<MqttQueuedMessage> event = mqttSendQueue().takeFront();
        ASSERT_FALSE(event.isNull());
        EXPECT_EQ("lora/00-11-22-33-44-55-66-77/network_stats", event->topic);
        EXPECT_EQ(attributes, parse(std::string(reinterpret_cast<const char*>(event->payload.get()),
                                                static_cast<std::size_t>(event->length))));
    }
    // The next report counts from here.
    running.rx_pkts += 3;
    // The report moved the baseline to 10 received and 1 sent, so 3 more received give 3 and 0.
    reportNetworkStatistics();
    const Json::Value attributes = nextRequest()["request"]["data"]["attributes"];
    EXPECT_EQ(3u, attributes["pkt_up"].asUInt());
    EXPECT_EQ(0u, attributes["pkt_down"].asUInt());
}

}  // namespace
