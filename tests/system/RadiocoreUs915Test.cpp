// radiocore in a US915 network, configured as the board's start script does
// it (the region and nothing else of the radio): devices join through a
// packet forwarder played over UDP, are told to listen where a standard
// US915 device listens, and a class C device is sent to there.
#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HttpClient.h"
#include "Lora/EUI.h"
#include "RadiocoreJoins.h"
#include "RadiocoreTraffic.h"
#include "RegionRadiocore.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "Util/Base64.h"

namespace {
namespace RadiocoreUs915Cases {

using namespace NRV::Testing;

const uint64_t GATEWAY_EUI = 0x0080000000a09150ull;
const int EVENT_TIMEOUT_MS = 20000;
const uint64_t JOIN_REQUEST_TMST = 3000000;
const uint8_t APPLICATION_PORT = 5;
const uint8_t ACK_BIT = 0x20;

// An uplink on the first channel of the first sub-band at DR0.
std::string us915Rxpk(const std::vector<uint8_t>& frame, uint64_t tmst) {
    return "{\"tmst\":" + std::to_string(tmst) +
           ",\"chan\":0,\"rfch\":0,\"freq\":902.3,\"stat\":1,\"modu\":\"LORA\",\"datr\":\"SF10BW125\","
           "\"codr\":\"4/5\",\"lsnr\":9.5,\"rssi\":-57,\"size\":" +
           std::to_string(frame.size()) + ",\"data\":\"" + base64Encode(frame.data(), frame.size(), true) + "\"}";
}

class RadiocoreUs915Test : public ::testing::Test {
protected:
    void SetUp() override {
        server.start("US915", GATEWAY_EUI, {device, classCDevice}, [](Json::Value& configuration) {
            configuration["whitelist"]["devices"][1]["class"] = "C";
        });
    }

    // Sends `frame` as heard on the first channel at gateway time `tmst`.
    bool push(const std::vector<uint8_t>& frame, uint64_t tmst) {
        return server.push("{\"rxpk\":[" + us915Rxpk(frame, tmst) + "]}");
    }

    // Joins `joining` with a request heard at JOIN_REQUEST_TMST; the text of
    // the join accept's PULL_RESP, "" when none came or the device cannot
    // read it.
    std::string join(const OtaaDevice& joining, uint16_t devNonce, JoinedSession& session) {
        if (!push(joinRequestFrame(joining, devNonce), JOIN_REQUEST_TMST)) return "";
        const std::string acceptText =
            pullResponse([](const Json::Value& txpk) { return txpk["tmst"].asUInt64() > JOIN_REQUEST_TMST; });
        if (acceptText.empty()) return "";
        const Json::Value accept = parseJsonBody(acceptText)["txpk"];
        return acceptJoin(joining, devNonce, fromBase64(accept["data"].asString()), session) ? acceptText : "";
    }

    // The text of the next PULL_RESP whose txpk `matches`; "" when none
    // came in time.
    std::string pullResponse(const std::function<bool(const Json::Value&)>& matches) {
        return server.downlinks.pullResponse(EVENT_TIMEOUT_MS, matches);
    }

    std::string log() const { return server.log(); }

    OtaaDevice device = otaaDevice(7);
    OtaaDevice classCDevice = otaaDevice(8);
    RegionRadiocore server;
};

// Without an RX2 datarate in the configuration the region's own applies
// (DR8, SF12BW500): DR0 is no downlink rate in US915.
TEST_F(RadiocoreUs915Test, JoinAcceptTellsTheRegionsRx2Datarate) {
    JoinedSession session;
    const std::string acceptText = join(device, 0x0915, session);
    ASSERT_FALSE(acceptText.empty()) << log();
    const Json::Value accept = parseJsonBody(acceptText)["txpk"];
    EXPECT_EQ(8, session.downlinkSettings & 0x0F) << acceptText;
    EXPECT_EQ(0, session.downlinkSettings >> 4) << acceptText;

    // RX1 of a US915 join request on 902.3 MHz at DR0: 923.3 MHz at DR10.
    EXPECT_EQ(923.3, accept["freq"].asDouble()) << acceptText;
    EXPECT_EQ("SF10BW500", accept["datr"].asString()) << acceptText;
    EXPECT_NE(std::string::npos, acceptText.find("\"freq\" : 923.3,")) << acceptText;
}

// A class C device hears on RX2 whenever it is not sending: its downlinks
// go out there, on 923.3 MHz (written exactly) at DR8.
TEST_F(RadiocoreUs915Test, ClassCDownlinkGoesOutOnTheRegionsRx2) {
    MqttPublisher application;
    ASSERT_TRUE(application.start(server.broker.port()));
    const std::string topic = "lora/" + Lora::EUI(classCDevice.devEui).text() + "/";

    JoinedSession session;
    ASSERT_FALSE(join(classCDevice, 0x0c01, session).empty()) << log();
    // The first uplink completes the join and tells the server which gateway
    // hears the device. It is confirmed, so that its acknowledgement in RX1
    // shows the uplink's windows done with: a downlink queued before that
    // would go out in them, as to a class A device.
    const uint64_t uplinkTmst = JOIN_REQUEST_TMST + 10000000;
    ASSERT_TRUE(push(sessionUplink(session, 1, APPLICATION_PORT, "up", true), uplinkTmst));
    Downlink acknowledgement;
    ASSERT_FALSE(pullResponse([&](const Json::Value& txpk) {
                     return txpk["tmst"].asUInt64() == uplinkTmst + 1000000 &&
                            readDownlink(session, fromBase64(txpk["data"].asString()), acknowledgement);
                 }).empty())
        << log();
    EXPECT_NE(0, acknowledgement.frameControl & ACK_BIT);

    const std::string payload = "class C";
    const std::string request = "{\"port\":" + std::to_string(APPLICATION_PORT) + ",\"data\":\"" +
                                base64Encode(reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), true) +
                                "\"}";
    ASSERT_TRUE(application.publish(topic + "down", request));
    Downlink downlink;
    const std::string sentText = pullResponse([&](const Json::Value& txpk) {
        return readDownlink(session, fromBase64(txpk["data"].asString()), downlink) && downlink.payload == payload;
    });
    ASSERT_FALSE(sentText.empty()) << log();
    // Sent in the device's continuous window, not in one of its uplink's
    // (the log's lines reach the file a moment after they are written).
    const std::string classCLine = "ED:" + Lora::EUI(classCDevice.devEui).text() + "|SCHED-CLASS-C|";
    EXPECT_TRUE(waitFor([&] { return log().find(classCLine) != std::string::npos; }, EVENT_TIMEOUT_MS)) << log();
    const Json::Value sent = parseJsonBody(sentText)["txpk"];
    EXPECT_EQ(APPLICATION_PORT, downlink.port);
    EXPECT_EQ(923.3, sent["freq"].asDouble()) << sentText;
    EXPECT_EQ("SF12BW500", sent["datr"].asString()) << sentText;
    EXPECT_NE(std::string::npos, sentText.find("\"freq\" : 923.3,")) << sentText;
}

}  // namespace RadiocoreUs915Cases
}  // namespace
