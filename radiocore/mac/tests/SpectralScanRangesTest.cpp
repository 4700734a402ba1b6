// Spectral-scan requests: checking the settings, one request per range to
// every gateway, and the range list across settings reloads.
#include "GatewayTestSupport.h"

#include "Lora/SpectralScan.h"

namespace GatewayTest {
namespace {
namespace SpectralScanRangesCases {

// The fixture gives each test a scan loaded with two ranges, 863–865 MHz and 867–870 MHz, and
// captures what would go out on the network in sent, so a test can check ports and bytes without a
// socket.
class SpectralScanRangesTest : public GatewayFixture {
protected:
    void SetUp() override {
        GatewayFixture::SetUp();
        // Assigning a default-constructed SpectralScan before loadConfig makes each test start
        // from the defaults plus only the settings in this JSON.
        scan = SpectralScan();
        ASSERT_TRUE(scan.loadConfig(parseJson(R"({"bandwidth": 125, "floor": -100, "offset": -4, "samples": 100,
            "step": 200000, "ranges": [{"start": 863000000, "stop": 865000000},
                                       {"start": 867000000, "stop": 870000000}]})")));
    }

    // The sender records each datagram's destination port, turned to host order with ntohs,
    // together with its bytes, and reports success every time; send returns whatever
    // sendScanRequest decides, so false here means no request was made rather than a failed write.
    bool send() {
        return scan.sendScanRequest(gateways.get(), [this](const sockaddr_in& to, const uint8_t* data, std::size_t length) {
            sent.push_back({ntohs(to.sin_port), std::string(reinterpret_cast<const char*>(data), length)});
            return true;
        });
    }

    struct Datagram {
        uint16_t port;
        std::string bytes;
    };
    SpectralScan scan;
    std::vector<Datagram> sent;
};

// Gateway C has no address, so only A and B are sent to, in the order they were listed, and range
// 0's requested count goes from 0 to 1.
TEST_F(SpectralScanRangesTest, RequestForTheCurrentRangeGoesToEveryGatewayOnce) {
    listGateway(GATEWAY_A, address("10.0.0.1", 1701));
    listGateway(GATEWAY_B, address("10.0.0.2", 1702));
    gateways->add(std::make_shared<Gateway>(GATEWAY_C, 2, nullptr));  // address not known yet

    EXPECT_TRUE(send());
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ(1701, sent[0].port);
    EXPECT_EQ(1702, sent[1].port);
    // Only the first four bytes are a fixed header; the rest of the datagram is the JSON request,
    // which is compared next as parsed JSON so key order and spacing do not matter.
    EXPECT_EQ(std::string("\x02\x00\x00\x06", 4), sent[0].bytes.substr(0, 4));
    EXPECT_EQ(parseJson(R"({"scan": {"start": 863000000, "stop": 865000000, "bandwidth": 125, "floor": -100,
                                     "offset": -4, "samples": 100, "step": 200000}})"),
              parseJson(sent[0].bytes.substr(4)));
    EXPECT_EQ(1, scan.ranges[0].requested);

    // The current range is already requested, so this call sends nothing and returns false; moving
    // currentRange to 1 makes the next call send the 867–870 MHz range.
    EXPECT_FALSE(send());
    EXPECT_EQ(2u, sent.size());

    scan.currentRange = 1;
    EXPECT_TRUE(send());
    EXPECT_EQ(867000000u, parseJson(sent.back().bytes.substr(4))["scan"]["start"].asUInt());
}

// Even with no gateway to send to, the call succeeds and marks range 0 requested; a second call
// with null for both arguments then yields false because the range counts as requested.
TEST_F(SpectralScanRangesTest, WithoutGatewaysTheRangeIsStillMarkedRequested) {
    EXPECT_TRUE(send());
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(1, scan.ranges[0].requested);
    EXPECT_TRUE(scan.sendScanRequest(nullptr, nullptr) == false);  // requested already
}

// The accepted limits are bandwidth 25 to 500, floor at most 0 and step 10000 to 1000000; one past
// either end logs its own warning plus the generic one, and both buildScanRequest and send fail.
TEST_F(SpectralScanRangesTest, SettingsAreCheckedAtTheirLimits) {
    const struct Case {
        const char* name;
        uint16_t bandwidth;
        int8_t floor;
        uint32_t step;
        const char* warning;  // null: accepted
    } cases[] = {
        {"lowest bandwidth", 25, 0, 10000, nullptr},
        {"highest bandwidth and step", 500, -128, 1000000, nullptr},
        {"bandwidth too low", 24, 0, 10000, "Scan config bandwidth is invalid."},
        {"bandwidth too high", 501, 0, 10000, "Scan config bandwidth is invalid."},
        {"floor above 0", 125, 1, 10000, "Scan config floor is invalid."},
        {"step too small", 125, 0, 9999, "Scan config step is invalid."},
        {"step too large", 125, 0, 1000001, "Scan config step is invalid."},
    };
    for (const Case& item : cases) {
        scan.bandwidth = item.bandwidth;
        scan.floor = item.floor;
        scan.step = item.step;
        // Clearing requested lets each case send again; a rejected case must leave it at 0.
        scan.ranges[0].requested = 0;
        DatabaseTest::LogCapture log;
        EXPECT_EQ(item.warning == nullptr, !scan.buildScanRequest().isNull()) << item.name;
        EXPECT_EQ(item.warning == nullptr, send()) << item.name;
        if (item.warning != nullptr) {
            EXPECT_TRUE(log.contains(item.warning)) << item.name;
            EXPECT_TRUE(log.contains("Spectral scan config invalid, ignoring.")) << item.name;
            EXPECT_EQ(0, scan.ranges[0].requested) << item.name;
        }
    }
}

// A current index whose range has stop 0, or one past the end of the list, resets to 0 with one
// warning, while an empty list gives another; in all three no range is marked requested.
TEST_F(SpectralScanRangesTest, UnusableCurrentRangeStartsOverAtTheFirst) {
    const struct Case {
        const char* name;
        const char* ranges;
        uint8_t current;
        const char* warning;
    } cases[] = {
        {"stop 0", R"([{"start": 863000000, "stop": 865000000}, {"start": 867000000, "stop": 0}])", 1,
         "Scan config out of range, resetting range."},
        {"past the end", R"([{"start": 863000000, "stop": 865000000}])", 3,
         "Scan config out of range, resetting range."},
        {"no ranges", "[]", 0, "Scan config range is not valid."},
    };
    for (const Case& item : cases) {
        ASSERT_TRUE(scan.loadConfig(parseJson(std::string(R"({"ranges": )") + item.ranges + "}")));
        scan.currentRange = item.current;
        DatabaseTest::LogCapture log;
        EXPECT_FALSE(send()) << item.name;
        EXPECT_EQ(0, scan.currentRange) << item.name;
        EXPECT_TRUE(log.contains(item.warning)) << item.name;
        for (const SpectralScan::Range& range : scan.ranges) {
            EXPECT_EQ(0, range.requested) << item.name;
        }
    }
}

// Loading a new range list replaces the old one and resets currentRange from 1 to 0.
TEST_F(SpectralScanRangesTest, ReloadReplacesTheRanges) {
    scan.currentRange = 1;
    ASSERT_TRUE(scan.loadConfig(parseJson(R"({"ranges": [{"start": 902000000, "stop": 928000000}]})")));
    ASSERT_EQ(1u, scan.ranges.size());
    EXPECT_EQ(902000000u, scan.ranges[0].start);
    EXPECT_EQ(0, scan.currentRange);
    // Settings without a range list keep the ranges.
    ASSERT_TRUE(scan.loadConfig(parseJson(R"({"samples": 50})")));
    EXPECT_EQ(1u, scan.ranges.size());
}

// The test works on the shared spectralScanSettings and puts a default value back at the end so
// later tests do not inherit its ranges.
TEST_F(SpectralScanRangesTest, AllRangesAreRequestedUntilTheLastCompletes) {
    listGateway(GATEWAY_A, address("10.0.0.1", 1701));
    spectralScanSettings = scan;
    SpectralScan& settings = spectralScanSettings;
    int waits = 0;
    // Stands for the results arriving: each wait completes the current range.
    settings.sendAllScanRequests([&settings, &waits]() {
        ++waits;
        settings.ranges[settings.currentRange].completed = 1;
        if (settings.currentRange + 1u < settings.ranges.size()) ++settings.currentRange;
        return true;
    });
    EXPECT_EQ(2, waits);
    EXPECT_EQ(0, settings.currentRange);
    for (const SpectralScan::Range& range : settings.ranges) {
        EXPECT_EQ(0, range.requested);
        EXPECT_EQ(0, range.completed);
    }
    // Giving up leaves the ranges as they are.
    settings.sendAllScanRequests([]() { return false; });
    EXPECT_EQ(1, settings.ranges[0].requested);
    spectralScanSettings = SpectralScan();
}

}  // namespace SpectralScanRangesCases
}  // namespace
}  // namespace GatewayTest
