// radiocore in each region whose first receive window is on the uplink's own
// frequency, configured as the board's start script does it (the region and
// nothing else of the radio): a join request heard outside the region's band
// is not answered there, but in the second window on the region's own
// frequency.
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "HttpClient.h"
#include "RadiocoreJoins.h"
#include "RadiocoreTraffic.h"
#include "RegionRadiocore.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "Util/Base64.h"

namespace {
namespace RadiocoreRegionBandCases {

using namespace NRV::Testing;

const uint64_t GATEWAY_EUI = 0x0080000000a0b400ull;
const int EVENT_TIMEOUT_MS = 20000;
const uint64_t JOIN_REQUEST_TMST = 3000000;
// The join windows open 5 and 6 seconds after the request.
const uint64_t JOIN_RX1_DELAY_US = 5000000;
const uint64_t JOIN_RX2_DELAY_US = 6000000;

struct Region {
    const char* band;
    // An uplink frequency outside the band, as the forwarder reports it.
    const char* heardMHz;
    const char* datarate;
    double rx2MHz;
};

void PrintTo(const Region& region, std::ostream* out) { *out << region.band; }

class RadiocoreRegionBandTest : public ::testing::TestWithParam<Region> {
protected:
    void SetUp() override {
        // A gateway heard a moment ago has earned no transmit time yet in a
        // band with a duty cycle.
        server.start(GetParam().band, GATEWAY_EUI, {device},
                     [](Json::Value& configuration) { configuration["test"]["disableDutyCycle"] = true; });
    }

    OtaaDevice device = otaaDevice(11);
    RegionRadiocore server;
};

TEST_P(RadiocoreRegionBandTest, AJoinHeardOutsideTheBandIsAcceptedInTheSecondWindow) {
    const Region& region = GetParam();
    const std::vector<uint8_t> request = joinRequestFrame(device, 0x0b01);
    const std::string rxpk = "{\"rxpk\":[{\"tmst\":" + std::to_string(JOIN_REQUEST_TMST) +
                             ",\"chan\":0,\"rfch\":0,\"freq\":" + region.heardMHz +
                             ",\"stat\":1,\"modu\":\"LORA\",\"datr\":\"" + region.datarate +
                             "\",\"codr\":\"4/5\",\"lsnr\":9.5,\"rssi\":-57,\"size\":" +
                             std::to_string(request.size()) + ",\"data\":\"" +
                             base64Encode(request.data(), request.size(), true) + "\"}]}";
    ASSERT_TRUE(server.push(rxpk));

    const std::string acceptText = server.downlinks.pullResponse(EVENT_TIMEOUT_MS);
    ASSERT_FALSE(acceptText.empty()) << server.log();
    const Json::Value accept = parseJsonBody(acceptText)["txpk"];
    EXPECT_EQ(JOIN_REQUEST_TMST + JOIN_RX2_DELAY_US, accept["tmst"].asUInt64()) << acceptText;
    EXPECT_NE(JOIN_REQUEST_TMST + JOIN_RX1_DELAY_US, accept["tmst"].asUInt64()) << acceptText;
    EXPECT_EQ(region.rx2MHz, accept["freq"].asDouble()) << acceptText;
    JoinedSession session;
    EXPECT_TRUE(acceptJoin(device, 0x0b01, fromBase64(accept["data"].asString()), session)) << acceptText;
    EXPECT_TRUE(waitFor([&] { return server.log().find("|SCHED-FAIL|RX1 on ") != std::string::npos; }, EVENT_TIMEOUT_MS))
        << server.log();
}

INSTANTIATE_TEST_SUITE_P(ListBasedRegions, RadiocoreRegionBandTest,
                         ::testing::Values(Region{"EU868", "902.3", "SF10BW125", 869.525},
                                           Region{"KR920", "868.1", "SF10BW125", 921.9},
                                           Region{"IN865", "868.1", "SF10BW125", 866.55},
                                           Region{"AS923", "868.1", "SF10BW125", 923.2},
                                           Region{"RU864", "902.3", "SF10BW125", 869.1},
                                           Region{"ISM2400", "868.1", "SF10BW812", 2423.0}),
                         [](const ::testing::TestParamInfo<Region>& info) { return std::string(info.param.band); });

}  // namespace RadiocoreRegionBandCases
}  // namespace
