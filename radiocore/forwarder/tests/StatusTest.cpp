/*
 * Tests the status side of PUSH_DATA bodies. A "stat" object is checked as a whole and, if valid,
 * becomes a GatewayStatusReport on the listed gateway, which may also set the gateway's channel
 * count and update its position. Any faulty member rejects the object with nothing changed.
 * GatewayPositionAverage is tested directly, "spectral_scan" results are matched against
 * spectralScanSettings and advance its current range, and "command" members are refused.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Forwarder/GatewayStatus.h"
#include "JsonTestSupport.h"

using namespace ForwarderTest;

namespace {

// Uses the space-separated GMT time form and carries a position, so it also exercises the position
// update.
const char PLAIN_STAT[] = R"({"time":"2024-03-05 10:20:30 GMT","lati":46.24,"long":3.2523,"alti":145,)"
                          R"("rxnb":12,"rxok":10,"rxfw":9,"ackr":87.5,"dwnb":3,"txnb":2})";
// Uses ISO times and carries no position. The lm members together with hal "5.1.0" make the report
// extended.
const char EXTENDED_STAT[] = R"({"time":"2024-03-05T10:20:30Z","boot":"2024-03-01T08:00:00Z","rxnb":12,"rxok":10,)"
                             R"("rxfw":9,"ackr":100.0,"dwnb":3,"txnb":2,"lmok":4,"lmst":5,"lmnw":6,"temp":41,)"
                             R"("fpga":31,"dsp":12,"hal":"5.1.0","lpps":99})";

std::string statBody(const Json::Value& stat) {
    Json::Value body(Json::objectValue);
    body["stat"] = stat;
    return compact(body);
}

class StatusTest : public ::testing::Test {
protected:
    LinksScope scope;
    FakeGateway& gateway = scope.registry.list(GATEWAY_EUI);
};

}  // namespace

TEST_F(StatusTest, PlainStatusFeedsTheGateway) {
    receive(statBody(parseJson(PLAIN_STAT)));
    ASSERT_EQ(gateway.reports.size(), 1u);
    const GatewayStatusReport& report = gateway.reports[0];
    EXPECT_FALSE(report.extended);
    EXPECT_EQ(report.time.value().year, 2024);
    EXPECT_EQ(report.time.value().second, 30);
    EXPECT_EQ(report.received.value(), 12u);
    EXPECT_EQ(report.receivedOk.value(), 10u);
    EXPECT_EQ(report.forwarded.value(), 9u);
    // ackr is a percentage: 87.5 becomes the ratio 0.875.
    EXPECT_FLOAT_EQ(report.ackRatio.value(), 0.875f);
    EXPECT_EQ(report.downlinks.value(), 3u);
    EXPECT_EQ(report.transmitted.value(), 2u);
    EXPECT_TRUE(report.boot.isNull());
    EXPECT_NE(packetForwarderLastSeen.load(), 0u);

    // A plain status gives a gateway with no channel count 10 channels.
    EXPECT_EQ(gateway.totalChannels, 10);
    EXPECT_EQ(gateway.positionUpdates, 1);
    EXPECT_DOUBLE_EQ(gateway.position.latitude, 46.24);
    EXPECT_DOUBLE_EQ(gateway.position.altitude, 145);

    // A later extended status leaves the channel count as it is.
    receive(statBody(parseJson(EXTENDED_STAT)));
    EXPECT_EQ(gateway.totalChannels, 10);
}

TEST_F(StatusTest, ExtendedStatusCarriesTheConcentratorDetails) {
    receive(statBody(parseJson(EXTENDED_STAT)));
    ASSERT_EQ(gateway.reports.size(), 1u);
    const GatewayStatusReport& report = gateway.reports[0];
    EXPECT_TRUE(report.extended);
    EXPECT_EQ(report.boot.value().day, 1);
    EXPECT_EQ(report.listenOk.value(), 4);
    EXPECT_EQ(report.listenStatus.value(), 5);
    EXPECT_EQ(report.temperature.value(), 41);
    EXPECT_EQ(report.fpgaVersion.value(), 31);
    EXPECT_EQ(report.dspVersion.value(), 12);
    EXPECT_EQ(report.ppsCount.value(), 99u);
    // An extended status gives 20 channels.
    EXPECT_EQ(gateway.totalChannels, 20);
    // No position was reported.
    EXPECT_EQ(gateway.positionUpdates, 0);
}

TEST_F(StatusTest, FaultyStatusIsRejectedAndChangesNothing) {
    struct Case {
        const char* base;
        const char* member;
        Json::Value value;  // null: the member is removed
        std::string reason;
    };
    // Missing members, wrong JSON types and out-of-range numbers all reject the whole status: a
    // negative counter, an altitude of 1e12, an fpga version of 70000.
    const std::vector<Case> cases = {
        {EXTENDED_STAT, "lmnw", Json::Value(), "Missing 'lmnw' data member"},
        {PLAIN_STAT, "ackr", Json::Value(), "Missing 'ackr' data member"},
        {PLAIN_STAT, "time", Json::Value(), "Missing 'time' data member"},
        {PLAIN_STAT, "rxnb", "12", "Invalid 'rxnb' data member"},
        {PLAIN_STAT, "rxok", -1, "Invalid 'rxok' data member"},
        {PLAIN_STAT, "ackr", "87.5", "Invalid 'ackr' data member"},
        {PLAIN_STAT, "time", 20240305, "Invalid 'time' data member"},
        {PLAIN_STAT, "lati", "46.24", "Invalid 'lati' data member"},
        {PLAIN_STAT, "alti", 1e12, "Invalid 'alti' data member"},
        {EXTENDED_STAT, "fpga", 70000, "Invalid 'fpga' data member"},
        {EXTENDED_STAT, "temp", "hot", "Invalid 'temp' data member"},
        {EXTENDED_STAT, "lpps", -1, "Invalid 'lpps' data member"},
    };
    // A fresh scope and gateway entry per case, so any change would show.
    for (const Case& c : cases) {
        LinksScope local;
        FakeGateway& listed = local.registry.list(GATEWAY_EUI);
        LogCapture log;
        Json::Value stat = parseJson(c.base);
        if (c.value.isNull())
            stat.removeMember(c.member);
        else
            stat[c.member] = c.value;
        receive(statBody(stat));
        EXPECT_TRUE(log.contains("Message rejected - " + c.reason + "\n")) << c.reason << "\n" << log.text();
        EXPECT_TRUE(listed.reports.empty()) << c.reason;
        // A rejected status must leave channel count and position untouched as well as add no
        // report.
        EXPECT_EQ(listed.totalChannels, 0) << c.reason;
        EXPECT_EQ(listed.positionUpdates, 0) << c.reason;
    }
}

TEST_F(StatusTest, OnlyTheExtendedHalVersionAsksForTheLongList) {
    Json::Value stat = parseJson(EXTENDED_STAT);
    // Without lmnw and with hal 5.0.9, the status is accepted as a plain one rather than refused.
    stat.removeMember("lmnw");
    stat["hal"] = "5.0.9";
    receive(statBody(stat));
    ASSERT_EQ(gateway.reports.size(), 1u);
    EXPECT_FALSE(gateway.reports[0].extended);
    EXPECT_EQ(gateway.totalChannels, 10);
}

TEST_F(StatusTest, ReservedGatewayEuisKeepNoStatistics) {
    // EUIs 0 and all ones are reserved: even when listed, they get no report or position.
    for (uint64_t eui : {uint64_t{0}, ~uint64_t{0}}) {
        FakeGateway& reserved = scope.registry.list(eui);
        receive(statBody(parseJson(PLAIN_STAT)), eui);
        EXPECT_TRUE(reserved.reports.empty()) << eui;
        EXPECT_EQ(reserved.positionUpdates, 0) << eui;
    }
}

TEST(GatewayPositionAverage, SettlesOnNearbyReportsAndRestartsOnFarOnes) {
    GatewayPositionAverage average;
    average.length = 4;
    average.deviationLimit = 0.5;

    // The first sample is taken as it stands and marks all three coordinates valid. add returns
    // true only once samples reach length.
    EXPECT_FALSE(average.add({10.0, 20.0, 100}));
    EXPECT_EQ(average.samples, 1);
    EXPECT_TRUE(average.latitudeValid && average.longitudeValid && average.altitudeValid);

    EXPECT_FALSE(average.add({10.4, 20.4, 140}));
    EXPECT_EQ(average.samples, 2);
    // Each sample within deviationLimit moves the average by a length-th of the difference: 10.0 −
    // 2.5 + 2.6 = 10.1.
    EXPECT_DOUBLE_EQ(average.latitude, 10.0 - 10.0 / 4 + 10.4 / 4);
    EXPECT_DOUBLE_EQ(average.longitude, 20.0 - 20.0 / 4 + 20.4 / 4);
    // Altitude works the same way: 100 − 25 + 35 = 110.
    EXPECT_DOUBLE_EQ(average.altitude, 110);

    EXPECT_FALSE(average.add({10.1, 20.1, 100}));
    EXPECT_TRUE(average.add({10.1, 20.1, 100}));  // the fourth sample completes it
    for (int i = 0; i < 20; ++i) average.add({10.1, 20.1, 100});
    // samples stops growing at MAX_SAMPLES.
    EXPECT_EQ(average.samples, GatewayPositionAverage::MAX_SAMPLES);

    // One degree away in latitude only: the gateway was moved.
    EXPECT_FALSE(average.add({11.1, 20.1, 90}));
    // The far sample restarts the average: one sample, holding its own values, altitude included.
    EXPECT_EQ(average.samples, 1);
    EXPECT_DOUBLE_EQ(average.latitude, 11.1);
    EXPECT_DOUBLE_EQ(average.altitude, 90);

    GatewayPosition stored = average.toPosition();
    EXPECT_DOUBLE_EQ(stored.latitude.value(), 11.1);
    EXPECT_DOUBLE_EQ(stored.longitude.value(), 20.1);
    EXPECT_FALSE(stored.altitude.isNull());
}

TEST(GatewayPositionAverage, LongerThanTheSampleLimitNeverCompletes) {
    GatewayPositionAverage average;
    average.length = 11;
    // A length above MAX_SAMPLES is never reached, because samples stops at that limit, so add
    // never returns true.
    for (int i = 0; i < 30; ++i) EXPECT_FALSE(average.add({1.0, 2.0, 3}));
}

TEST_F(StatusTest, SpectralScanResultAdvancesTheSchedule) {
    SpectralScan::Range first;
    first.start = 863000000;
    first.stop = 865000000;
    SpectralScan::Range second;
    second.start = 865000000;
    second.stop = 870000000;
    // Two adjacent ranges; the scan starts on the first.
    spectralScanSettings.ranges = {first, second};

    struct Case {
        const char* result;
        bool accepted;
        uint8_t currentAfter;
    };
    // A result is accepted only if start and stop are numbers equal to the current range's; levels
    // are optional. Acceptance posts the result text, marks the range completed and moves on,
    // staying on the last range once there. Rejected results are logged and change nothing.
    const std::vector<Case> cases = {
        {R"({"start":865000000,"stop":870000000})", false, 0},
        {R"({"start":"863000000","stop":865000000})", false, 0},
        {R"({"stop":865000000})", false, 0},
        {R"(5)", false, 0},
        {R"({"start":863000000,"stop":865000000,"levels":[-120,-118]})", true, 1},
        {R"({"start":863000000,"stop":865000000})", false, 1},
        {R"({"start":865000000,"stop":870000000})", true, 1},  // the last range stays current
    };
    for (const Case& c : cases) {
        LogCapture log;
        const std::size_t postedBefore = scope.postedScans.size();
        receive(std::string(R"({"spectral_scan":)") + c.result + "}");
        EXPECT_EQ(scope.postedScans.size(), postedBefore + (c.accepted ? 1 : 0)) << c.result;
        EXPECT_EQ(log.contains("Spectral scan result is invalid"), !c.accepted) << c.result;
        EXPECT_EQ(spectralScanSettings.currentRange, c.currentAfter) << c.result;
    }
    EXPECT_EQ(spectralScanSettings.ranges[0].completed, 1);
    EXPECT_EQ(spectralScanSettings.ranges[1].completed, 1);
    ASSERT_EQ(scope.postedScans.size(), 2u);
    EXPECT_EQ(scope.postedScans[0].first, GATEWAY_EUI);
    // The posted text is the result object exactly as sent, paired with the gateway's EUI.
    EXPECT_EQ(scope.postedScans[0].second, R"({"start":863000000,"stop":865000000,"levels":[-120,-118]})");
}

TEST_F(StatusTest, WithoutScheduledRangesEveryScanResultIsInvalid) {
    LogCapture log;
    // This test never sets spectralScanSettings.ranges, so no result can match a range.
    receive(R"({"spectral_scan":{"start":863000000,"stop":865000000}})");
    EXPECT_TRUE(log.contains("Spectral scan result is invalid"));
    EXPECT_TRUE(scope.postedScans.empty());
}

TEST_F(StatusTest, CommandsAreRefused) {
    struct Case {
        const char* body;
        std::string reason;
    };
    // The node member is checked before the command is refused, so a command without it reports
    // the missing member instead.
    const std::vector<Case> cases = {
        {R"({"command":{"node":"00-11","cmd":"reset"}})", "Commands not supported by packet forwarder protocol"},
        {R"({"command":{"cmd":"reset"}})", "Missing 'node' data member"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        receive(c.body);
        EXPECT_TRUE(log.contains("Message rejected - " + c.reason + "\n")) << log.text();
    }
}
