// radiocore in a US915 network, configured as the board's start script does
// it (the region and nothing else of the radio): a device joins through a
// packet forwarder played over UDP and is told to listen where a standard
// US915 device listens.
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
#include "ServiceRig.h"
#include "TestRoot.h"
#include "Util/Base64.h"

namespace {

using namespace NRV::Testing;

const char* const CONFIG_PATH = "/etc/radiocore/radiocore.conf";
const char* const LOG_PATH = "/var/log/radiocore.log";
const uint64_t GATEWAY_EUI = 0x0080000000a09150ull;
const int EVENT_TIMEOUT_MS = 20000;
const int DEBUG_LEVEL = 50;
const uint8_t PULL_RESP = 3;
const uint64_t JOIN_REQUEST_TMST = 3000000;

std::vector<uint8_t> fromBase64(const std::string& text) {
    std::vector<uint8_t> bytes(text.size());
    bytes.resize(base64Decode(text, bytes.data(), bytes.size()));
    return bytes;
}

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
        writeBoardFile("/var/run/config/device_info.json", R"({"deviceId": "20304050"})");
        ASSERT_TRUE(broker.start());
        ports = freeRadiocorePorts(broker.port());

        Json::Value configuration = parseJsonBody(radiocoreConfiguration(ports, DEBUG_LEVEL));
        configuration["lora"] = Json::Value(Json::objectValue);
        configuration["lora"]["frequencyBand"] = "US915";
        configuration["whitelist"] = allowList({device});
        writeBoardFile(CONFIG_PATH, Json::writeString(Json::StreamWriterBuilder(), configuration));
        radiocore.reset(
            new Process("radiocore", {builtProgram("radiocore/radiocore"), "-c", CONFIG_PATH, "-l", LOG_PATH}));
        ASSERT_EQ(4u, uplinks.exchange(ports.upstream, forwarderDatagram(0, 1, GATEWAY_EUI, "{}")).size()) << log();
        ASSERT_TRUE(downlinks.pull(ports.downstream, GATEWAY_EUI)) << log();
    }

    // The text of the next PULL_RESP whose txpk `matches`; "" when none
    // came in time.
    std::string pullResponse(const std::function<bool(const Json::Value&)>& matches) {
        std::string found;
        waitFor(
            [&] {
                const std::string datagram = downlinks.receive();
                if (datagram.size() > 4 && datagram[3] == PULL_RESP &&
                    matches(parseJsonBody(datagram.substr(4))["txpk"]))
                    found = datagram.substr(4);
                return !found.empty();
            },
            EVENT_TIMEOUT_MS);
        return found;
    }

    std::string log() const { return readBoardFile(LOG_PATH) + (radiocore ? radiocore->output() : std::string()); }

    OtaaDevice device = otaaDevice(7);
    MosquittoRig broker;
    RadiocorePorts ports;
    ForwarderSocket uplinks;
    ForwarderSocket downlinks;
    std::unique_ptr<Process> radiocore;
};

// Without an RX2 datarate in the configuration the region's own applies
// (DR8, SF12BW500): DR0 is no downlink rate in US915.
TEST_F(RadiocoreUs915Test, JoinAcceptTellsTheRegionsRx2Datarate) {
    const uint16_t devNonce = 0x0915;
    const std::vector<uint8_t> request = joinRequestFrame(device, devNonce);
    const std::string rxpk = "{\"rxpk\":[" + us915Rxpk(request, JOIN_REQUEST_TMST) + "]}";
    ASSERT_TRUE(uplinks.send(ports.upstream, forwarderDatagram(0, 2, GATEWAY_EUI, rxpk)));
    const std::string acceptText =
        pullResponse([](const Json::Value& txpk) { return txpk["tmst"].asUInt64() > JOIN_REQUEST_TMST; });
    ASSERT_FALSE(acceptText.empty()) << log();
    const Json::Value accept = parseJsonBody(acceptText)["txpk"];
    JoinedSession session;
    ASSERT_TRUE(acceptJoin(device, devNonce, fromBase64(accept["data"].asString()), session)) << acceptText;
    EXPECT_EQ(8, session.downlinkSettings & 0x0F) << acceptText;
    EXPECT_EQ(0, session.downlinkSettings >> 4) << acceptText;

    // RX1 of a US915 join request on 902.3 MHz at DR0: 923.3 MHz at DR10.
    EXPECT_EQ(923.3, accept["freq"].asDouble()) << acceptText;
    EXPECT_EQ("SF10BW500", accept["datr"].asString()) << acceptText;
    EXPECT_NE(std::string::npos, acceptText.find("\"freq\" : 923.3,")) << acceptText;
}

}  // namespace
