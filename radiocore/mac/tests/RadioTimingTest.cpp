// Time on air, MAC-command writers, duty-cycle ratios, channel names, the
// join-nonce cache and the spectral-scan settings.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Lora/RadioHelpers.h"
#include "Lora/SpectralScan.h"
#include "Lora/TimeOnAir.h"
#include "Util/NetworkServerConfig.h"

namespace {
namespace RadioTimingCases {

// Bandwidth may be given in kHz or as an index: 0 pairs with 125 and 2 with 500. Spreading factor
// 13 means FSK, and an unknown bandwidth (300, or index 3) gives 0.
TEST(TimeOnAir, LoraAndFskFrames) {
    const struct {
        uint32_t spreadingFactor, bandwidth, preamble, payload, ms;
    } cases[] = {
        {7, 125, 8, 13, 47},     // the worked examples
        {12, 125, 8, 13, 1156},
        {7, 0, 8, 13, 47},       // bandwidth given as its index
        {8, 500, 8, 33, 34},
        {8, 2, 8, 33, 34},
        {12, 125, 8, 51, 2466},  // low-datarate optimisation on
        {11, 125, 8, 51, 1315},
        {12, 250, 8, 51, 1233},
        {11, 250, 8, 51, 576},   // and off
        {10, 125, 8, 51, 617},
        {9, 125, 8, 0, 104},     // no payload: the 8 minimum symbols
        {13, 0, 8, 13, 4},       // FSK at 50 kbit/s
        {13, 0, 5, 255, 42},
        {7, 300, 8, 13, 0},      // unknown bandwidth
        {7, 3, 8, 13, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.ms, Lora::computeTimeOnAir(c.spreadingFactor, c.bandwidth, c.preamble, c.payload))
            << "SF" << c.spreadingFactor << " BW" << c.bandwidth << " " << c.payload << " bytes";
    }
}

// The padded form takes its arguments as spreading factor, payload, bandwidth, unlike
// computeTimeOnAir. It adds 50 ms unless schedulePaddingMs is a number, and a text value falls
// back to 50. The saved configuration is restored at the end.
TEST(TimeOnAir, PaddedFormAddsTheConfiguredPadding) {
    Json::Value saved = networkServerConfig();
    EXPECT_EQ(47u + 50u, Lora::computeTimeOnAirPadded(7, 13, 125));
    EXPECT_EQ(1156u + 50u, Lora::computeTimeOnAirPadded(5, 13, 125)) << "spreading factor 5 counts as 12";

    networkServerConfig()["lora"]["schedulePaddingMs"] = 20;
    EXPECT_EQ(47u + 20u, Lora::computeTimeOnAirPadded(7, 13, 0));
    networkServerConfig()["lora"]["schedulePaddingMs"] = "twenty";
    EXPECT_EQ(47u + 50u, Lora::computeTimeOnAirPadded(7, 13, 0));
    networkServerConfig() = saved;
}

TEST(MacCommandWriters, WriteAtThePositionAndRefuseToOverflow) {
    uint8_t buffer[12] = {};
    std::size_t position = 1;
    const uint8_t mask[2] = {0x12, 0x34};  // most significant first
    // Datarate 5 goes in the high nibble and the low nibble of power 0x13 in the low one, giving
    // 0x53. The mask is written low byte first (34 12), followed by the redundancy byte 01.
    ASSERT_TRUE(Lora::appendLinkAdrReq(buffer, sizeof(buffer), position, 5, 0x13, mask, 0x01));
    EXPECT_EQ(6u, position);
    EXPECT_EQ(std::vector<uint8_t>({0x03, 0x53, 0x34, 0x12, 0x01}), std::vector<uint8_t>(buffer + 1, buffer + 6));

    // 867100000 / 100 = 8671000 = 0x844f18, written 18 4f 84. Position 12 then fills the buffer.
    ASSERT_TRUE(Lora::appendNewChannelReq(buffer, sizeof(buffer), position, 3, 867100000, 0x50));
    EXPECT_EQ(12u, position);
    EXPECT_EQ(std::vector<uint8_t>({0x07, 0x03, 0x18, 0x4F, 0x84, 0x50}),
              std::vector<uint8_t>(buffer + 6, buffer + 12));

    EXPECT_FALSE(Lora::appendLinkAdrReq(buffer, sizeof(buffer), position, 5, 0, mask, 1));
    position = 8;
    // From position 8 only 4 bytes remain for a 6-byte command, so it is refused and the position
    // is left unchanged.
    EXPECT_FALSE(Lora::appendNewChannelReq(buffer, sizeof(buffer), position, 3, 867100000, 0x50));
    EXPECT_EQ(8u, position);
}

TEST(DutyCycle, RatiosAndExponents) {
    const struct {
        double ratio;
        int exponent;
    } ratios[] = {{2.0, 0}, {-0.1, 0}, {1.0, 0}, {0.5, 1}, {0.26, 2}, {0.01, 7}, {0.001, 10}, {0.0001, 14},
                  {0.00001, 15}, {0.0, 15}};
    // The exponent is the smallest n for which 1 / 2^n does not exceed the ratio: 0.26 gives 2 and
    // 0.01 gives 7 (1/128 ≈ 0.0078). It is capped at 15. Ratios of 1 or more, and negative ratios,
    // give 0.
    for (const auto& r : ratios) EXPECT_EQ(r.exponent, Lora::dutyCycleToExponent(r.ratio)) << r.ratio;

    EXPECT_DOUBLE_EQ(100.0, Lora::dutyCycleExponentToPercent(0));
    EXPECT_DOUBLE_EQ(1.5625, Lora::dutyCycleExponentToPercent(6));
    EXPECT_DOUBLE_EQ(100.0 / 32768, Lora::dutyCycleExponentToPercent(15));
    // The percentage is 100 / 2^n. An exponent of 16, past the cap, is read as 0.
    EXPECT_DOUBLE_EQ(100.0, Lora::dutyCycleExponentToPercent(16));
}

TEST(ChannelName, NamesTheIfChannels) {
    const struct {
        int index;
        const char* name;
    } names[] = {{0, "LC1"}, {6, "LC7"}, {7, "FC1"}, {8, "LC9"}, {9, "ERR"}, {-1, "ERR"}};
    // Indices 0 to 6 and 8 name LC channels numbered from 1, index 7 is FC1, and anything else is
    // ERR.
    for (const auto& n : names) EXPECT_EQ(n.name, Lora::channelName(n.index)) << n.index;
}

Json::Value parse(const std::string& text) {
    Json::Value value;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream stream(text);
    // A failed parse is recorded without stopping the test, and the value is returned as it
    // stands.
    EXPECT_TRUE(Json::parseFromStream(builder, stream, &value, &errors)) << errors;
    return value;
}

TEST(SpectralScan, LoadsTheSettingsAndRefusesWhatDoesNotFit) {
    SpectralScan scan;
    EXPECT_TRUE(scan.loadConfig(parse(R"({
        "enabled": true, "bandwidth": 125, "duration": 2, "interval": 60, "floor": -110, "offset": -4,
        "limit": 7, "samples": 100, "step": 200000, "stopCriteria": 1,
        "ranges": [{"start": 902000000, "stop": 928000000}, {"start": 0, "stop": 5},
                   {"start": 10, "stop": 10}, {"start": 20}, {"start": "1", "stop": 2}],
        "startAt": "2030-04-05 06:07:08"})")));
    EXPECT_EQ(1, scan.enabled);
    EXPECT_EQ(125, scan.bandwidth);
    // Duration and interval are read in minutes and kept in milliseconds: 2 gives 120000 and 60
    // gives 3600000.
    EXPECT_EQ(120000u, scan.duration);
    EXPECT_EQ(3600000u, scan.interval);
    EXPECT_EQ(-110, scan.floor);
    EXPECT_EQ(-4, scan.offset);
    EXPECT_EQ(7u, scan.limit);
    EXPECT_EQ(100, scan.samples);
    EXPECT_EQ(200000u, scan.step);
    EXPECT_EQ(1, scan.stopCriteria);
    ASSERT_EQ(2u, scan.ranges.size()) << "equal bounds, a missing bound and a text bound are skipped";
    EXPECT_EQ(902000000u, scan.ranges[0].start);
    EXPECT_EQ(928000000u, scan.ranges[0].stop);
    EXPECT_EQ(0u, scan.ranges[1].start);
    EXPECT_EQ(5u, scan.ranges[1].stop);
    EXPECT_EQ(0, scan.ranges[1].requested);
    EXPECT_EQ(2030, scan.startAt.year);
    EXPECT_EQ(4, scan.startAt.month);
    EXPECT_EQ(5, scan.startAt.day);
    EXPECT_EQ(6, scan.startAt.hour);
    EXPECT_EQ(8, scan.startAt.second);

    // The next load replaces the ranges, which is expected to reset currentRange to 0.
    scan.currentRange = 1;
    // Refused values (text for enabled, bandwidth 70000, floor 200, duration 100000, samples -1)
    // leave the old settings. The key "start_at" is read as well, here holding a date only.
    EXPECT_TRUE(scan.loadConfig(parse(R"({
        "enabled": "yes", "bandwidth": 70000, "floor": 200, "duration": 100000, "samples": -1,
        "ranges": [{"start": 863000000, "stop": 870000000}], "start_at": "2031-01-02"})")));
    EXPECT_EQ(1, scan.enabled) << "fields with refused values are kept";
    EXPECT_EQ(125, scan.bandwidth);
    EXPECT_EQ(-110, scan.floor);
    EXPECT_EQ(120000u, scan.duration);
    EXPECT_EQ(100, scan.samples);
    ASSERT_EQ(1u, scan.ranges.size()) << "a new list replaces the ranges";
    EXPECT_EQ(863000000u, scan.ranges[0].start);
    EXPECT_EQ(0, scan.currentRange);
    EXPECT_EQ(2031, scan.startAt.year);
    EXPECT_EQ(2, scan.startAt.day);

    // A value that is not an object is refused without touching the ranges.
    EXPECT_FALSE(scan.loadConfig(Json::Value("not an object")));
    EXPECT_EQ(1u, scan.ranges.size());
}

TEST(SpectralScan, RequestDatagramCarriesTheHeaderAndTheText) {
    std::vector<uint8_t> sent;
    auto recorder = [&sent](const uint8_t* data, std::size_t length) {
        sent.assign(data, data + length);
        return true;
    };
    ASSERT_TRUE(sendSpectralScanRequest(recorder, R"({"scan":{}})"));
    // The four header bytes 2, 0, 0, 6 come first, then the JSON text unchanged.
    EXPECT_EQ(std::vector<uint8_t>({2, 0, 0, 6}), std::vector<uint8_t>(sent.begin(), sent.begin() + 4));
    EXPECT_EQ(R"({"scan":{}})", std::string(sent.begin() + 4, sent.end()));

    EXPECT_FALSE(sendSpectralScanRequest([](const uint8_t*, std::size_t) { return false; }, "{}"));
    sent.clear();
    // Text longer than SPECTRAL_SCAN_MAX_JSON is refused before anything reaches the sender.
    EXPECT_FALSE(sendSpectralScanRequest(recorder, std::string(SPECTRAL_SCAN_MAX_JSON + 1, ' ')));
    EXPECT_TRUE(sent.empty());
}

}  // namespace RadioTimingCases
}  // namespace
