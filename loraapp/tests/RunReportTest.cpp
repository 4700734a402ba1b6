// The run report: percentages, the progress, result and relay texts, the
// files and the relay datagrams.
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "LogCapture.h"
#include "LoraApp/KelpUdpClient.h"
#include "LoraApp/RunReport.h"
#include "LoraApp/ToolSettings.h"
#include "RelayStandIn.h"
#include "TestJson.h"
#include "TestRoot.h"
#include "nrv/System.h"

namespace {

using NRV::LoRa::Eui64;
using std::chrono::seconds;
using Clock = std::chrono::system_clock;

// FIRST sorts before SECOND as an EUI, which the EUI-ordered result test relies on.
const Eui64 FIRST(0x0080000000000001ull);
const Eui64 SECOND(0x0080000000000002ull);
const char* const FIRST_TEXT = "00-80-00-00-00-00-00-01";
const char* const SECOND_TEXT = "00-80-00-00-00-00-00-02";
// 2023-11-14T22:13:20Z
const Clock::time_point RUN_START = Clock::time_point(seconds(1700000000));

// A scheduled cloud run: the relay path ends in operation 7, and only the last segment of each
// file path shows up as input_filename ("payloads.txt" or "image.bin").
ToolSettings runSettings(TransmissionType type, uint32_t setupWait = 60) {
    ToolSettings settings;
    settings.setTransmissionType(type);
    settings.setMulticastDeveui(Eui64(0x008000ff01020304ull));
    settings.setMessagePayloadFile("/var/run/.fota/payloads.txt");
    settings.setFotaFile("/var/run/.fota/image.bin");
    settings.setSetupWaitTime(setupWait);
    settings.setScheduleSource(ScheduleSource::KELP);
    settings.setKelpPath("m1/gateways/G/operations/7");
    return settings;
}

// A report on a clock the test moves.
class ReportFixture : public ::testing::Test {
public:
    // The report reads m_now through this capture on every call, so advance() moves time for a
    // report already built; the fixture must outlive the report.
    RunReport::Clock clock() {
        return [this] { return m_now; };
    }
    void advance(int secondsLater) { m_now += seconds(secondsLater); }

protected:
    Clock::time_point m_now = RUN_START;
};

struct Percent {
    unsigned setup, multicast, teardown, overall;
};

// A progress text without a teardown member counts as 0 here, which is how message runs appear.
Percent percentages(RunReport& report) {
    const Json::Value progress = TestJson::parseJson(report.progressJson());
    return {progress["setup"]["percent_complete"].asUInt(), progress["multicast"]["percent_complete"].asUInt(),
            progress.isMember("teardown") ? progress["teardown"]["percent_complete"].asUInt() : 0u,
            progress["overall_percent_complete"].asUInt()};
}

TEST_F(ReportFixture, PercentagesFollowThePhaseAndTheCounters) {
    struct Case {
        const char* name;
        TransmissionType type;
        uint32_t setupWait;
        std::function<void(RunReport&, ReportFixture&)> run;
        Percent expected;
    };
    // Enters setup, spends the full 60 s wait, then broadcasts with `total` fragments and messages
    // and counts `sent` of each, so one helper serves both run types.
    const auto broadcast = [](uint16_t total, uint16_t sent) {
        return [=](RunReport& report, ReportFixture& fixture) {
            report.enterSetupPhase();
            fixture.advance(60);
            report.enterBroadcastingPhase();
            report.setTotalFragments(total);
            report.setTotalMessages(total);
            for (uint16_t i = 0; i < sent; ++i) {
                report.countFragment();
                report.countMessage();
            }
        };
    };
    // The expected figures fit an overall share of 10 for setup and 90 for broadcasting on message
    // runs, and 10/80/10 with teardown on firmware runs. Each share is taken from the rounded-down
    // phase percentage. For example, 2 of 4 messages gives 50, and 10 + 50 × 0.9 = 55; 10 of 40
    // fragments gives 25, and 10 + 25 × 0.8 = 30. A zero setup wait counts setup as done before
    // any phase is entered.
    const Case cases[] = {
        {"blocked", TransmissionType::Message, 60, [](RunReport&, ReportFixture&) {}, {0, 0, 0, 0}},
        {"no setup wait", TransmissionType::Message, 0, [](RunReport&, ReportFixture&) {}, {100, 0, 0, 10}},
        {"half the setup wait", TransmissionType::Message, 60,
         [](RunReport& report, ReportFixture& fixture) {
             report.enterSetupPhase();
             // Half of the 60 s wait has passed, so setup reads 50 and overall reads 50 × 0.1 = 5.
             fixture.advance(30);
         },
         {50, 0, 0, 5}},
        {"setup wait over", TransmissionType::Message, 60,
         [](RunReport& report, ReportFixture& fixture) {
             report.enterSetupPhase();
             // Time past the wait is capped: 90 s of a 60 s wait still reads 100.
             fixture.advance(90);
         },
         {100, 0, 0, 10}},
        {"setup answered early", TransmissionType::Message, 60,
         [](RunReport& report, ReportFixture& fixture) {
             report.enterSetupPhase();
             fixture.advance(10);
             // Leaving setup early counts setup as complete even though only 10 of 60 s passed.
             report.enterBroadcastingPhase();
         },
         {100, 0, 0, 10}},
        {"counters before broadcasting do not count", TransmissionType::FOTA, 0,
         [](RunReport& report, ReportFixture&) {
             // Fragments counted before the broadcasting phase are not shown, so multicast stays
             // 0.
             report.setTotalFragments(10);
             report.countFragment();
         },
         {100, 0, 0, 10}},
        {"firmware, 10 of 40 fragments", TransmissionType::FOTA, 60, broadcast(40, 10), {100, 25, 0, 30}},
        {"message, 2 of 4", TransmissionType::Message, 60, broadcast(4, 2), {100, 50, 0, 55}},
        {"message, no messages", TransmissionType::Message, 60, broadcast(0, 3), {100, 0, 0, 10}},
        {"message, more sent than counted", TransmissionType::Message, 60, broadcast(2, 3), {100, 100, 0, 100}},
        {"firmware teardown", TransmissionType::FOTA, 60,
         [&](RunReport& report, ReportFixture& fixture) {
             // All 40 fragments are sent plus 2 of 4 teardown messages: 10 + 80 + 50 × 0.1 = 95.
             broadcast(40, 40)(report, fixture);
             report.enterTeardownPhase();
             report.setTeardownMessageCount(4);
             report.countTeardownMessage();
             report.countTeardownMessage();
         },
         {100, 100, 50, 95}},
        {"firmware complete", TransmissionType::FOTA, 60,
         [&](RunReport& report, ReportFixture& fixture) {
             broadcast(40, 40)(report, fixture);
             report.enterTeardownPhase();
             report.setTeardownMessageCount(2);
             report.countTeardownMessage();
             report.countTeardownMessage();
             report.enterCompletePhase();
         },
         {100, 100, 100, 100}},
        {"a new fragment session starts its count again", TransmissionType::FOTA, 60,
         [&](RunReport& report, ReportFixture& fixture) {
             broadcast(40, 20)(report, fixture);
             // Switching to session 1 restarts the fragment count: 2 of 40 is 5 %, so overall is
             // 10 + 5 × 0.8 = 14.
             report.setFragmentSession(1);
             report.countFragment();
             report.countFragment();
         },
         {100, 5, 0, 14}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture clock is shared across the loop, so each case resets it and builds a fresh
        // report.
        m_now = RUN_START;
        const ToolSettings settings = runSettings(c.type, c.setupWait);
        RunReport report("", "", settings, nullptr, clock());
        c.run(report, *this);
        const Percent actual = percentages(report);
        EXPECT_EQ(c.expected.setup, actual.setup);
        EXPECT_EQ(c.expected.multicast, actual.multicast);
        EXPECT_EQ(c.expected.teardown, actual.teardown);
        EXPECT_EQ(c.expected.overall, actual.overall);
    }
}

// Two devices, one skipped, one message of four sent, 20 s of setup.
void runHalfway(RunReport& report, const std::function<void(int)>& advance) {
    // Both devices are added before setup, so they become listeners in the order added; skipping
    // SECOND puts it in the skipped list.
    report.addDevice(FIRST);
    report.addDevice(SECOND);
    report.enterSetupPhase();
    advance(20);
    report.markSkipped(SECOND);
    report.enterBroadcastingPhase();
    report.setTotalMessages(4);
    report.countMessage();
}

TEST_F(ReportFixture, ProgressTextsHoldTheirMembersInOrder) {
    const ToolSettings message = runSettings(TransmissionType::Message);
    RunReport report("", "", message, nullptr, clock());
    runHalfway(report, [this](int s) { advance(s); });
    // The text is compared byte for byte, so member order matters. One of 4 messages is 25 %,
    // overall is 10 + 25 × 0.9 = 32.5, rounded down to 32, and elapsed setup is the 20 s advanced
    // in runHalfway.
    EXPECT_EQ(std::string(R"({"multicast_eui":"00-80-00-ff-01-02-03-04","transmission_type":"Message",)") +
                  R"("input_filename":"payloads.txt","current_phase":"BROADCASTING",)" +
                  R"("setup":{"percent_complete":100,"num_devices_responded":1,"total_devices_considered":2,)" +
                  R"("elapsed_setup_seconds":20,"total_setup_seconds":60},)" +
                  R"("multicast":{"percent_complete":25,"current_message":1,"total_messages":4},)" +
                  R"("overall_percent_complete":32})",
              report.progressJson());
    // Before completion, completed_at is null and crc64 is "0"; the id "7" is taken from the relay
    // path.
    EXPECT_EQ(std::string(R"({"method":"PUT","path":"m1/gateways/G/operations/7","request":{"data":{)") +
                  R"("attributes":{"description":"Multicast Message Progress","status_message":"BROADCASTING",)" +
                  R"("completed_at":null,"started_at":"2023-11-14T22:13:20.000000Z",)" +
                  R"("listeners":[")" + FIRST_TEXT + R"(",")" + SECOND_TEXT + R"("],"percent_complete":32,)" +
                  R"("results":{"crc64":"0","success":[],"failed":[],"skipped":[")" + SECOND_TEXT + R"("]}},)" +
                  R"("type":"operations","id":"7"}}})",
              report.relayJson());

    ToolSettings firmware = runSettings(TransmissionType::FOTA);
    RunReport fota("", "", firmware, nullptr, clock());
    // This firmware report never enters setup; broadcasting still counts setup as 100, with 0
    // elapsed seconds and no devices.
    fota.setFragmentSessionCount(3);
    fota.setFragmentsPerSession(12);
    fota.enterBroadcastingPhase();
    fota.setTotalFragments(36);
    fota.setFragmentSession(1);
    fota.countFragment();
    fota.setCrc64(0xABCDEF0123456789ull);
    fota.enterTeardownPhase();
    fota.setTeardownMessageCount(2);
    // The fixture clock is already 20 s past RUN_START from runHalfway, so another 100 s puts
    // completion 120 s after the start, as completed_at shows.
    advance(100);
    fota.enterCompletePhase();
    // Entering the complete phase does not round figures up. One of 36 fragments reads 2 %,
    // teardown with nothing counted reads 0, and overall is 10 + 2 × 0.8 = 11.6, rounded down to
    // 11.
    EXPECT_EQ(std::string(R"({"multicast_eui":"00-80-00-ff-01-02-03-04","transmission_type":"FOTA",)") +
                  R"("input_filename":"image.bin","current_phase":"COMPLETE",)" +
                  R"("setup":{"percent_complete":100,"num_devices_responded":0,"total_devices_considered":0,)" +
                  R"("elapsed_setup_seconds":0,"total_setup_seconds":60},)" +
                  R"("multicast":{"percent_complete":2,"current_frag_of_session":1,"total_frags_per_session":12,)" +
                  R"("current_frag_session":1,"total_frag_sessions":3},)" +
                  R"("teardown":{"percent_complete":0,"num_success_fail_messages_sent":0,"total_teardown_messages":2},)" +
                  R"("overall_percent_complete":11})",
              fota.progressJson());
    const Json::Value relay = TestJson::parseJson(fota.relayJson());
    EXPECT_EQ("FOTA Progress", relay["request"]["data"]["attributes"]["description"].asString());
    EXPECT_EQ("2023-11-14T22:15:20.000000Z", relay["request"]["data"]["attributes"]["completed_at"].asString());
    // The CRC set earlier appears as lower-case hexadecimal digits without a prefix.
    EXPECT_EQ("abcdef0123456789", relay["request"]["data"]["attributes"]["results"]["crc64"].asString());
}

// The table pins which path segment becomes the operation id; a path offering none, or an empty
// path, gives an empty id rather than an error.
TEST(RunReportRelay, OperationIdComesFromThePath) {
    const struct {
        const char* path;
        const char* id;
    } cases[] = {
        {"m1/gateways/G/operations/7", "7"},
        {"operations/12", "12"},
        {"a/b/c/d", "b"},
        {"m1/gateways/G", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ToolSettings settings = runSettings(TransmissionType::Message);
        settings.setKelpPath(c.path);
        RunReport report("", "", settings, nullptr);
        EXPECT_EQ(c.id, TestJson::parseJson(report.relayJson())["request"]["data"]["id"].asString());
    }
}

// SECOND is added twice but kept once. devices() keeps the order of first addition, while the
// reports list is sorted by EUI.
TEST_F(ReportFixture, ResultTextListsEveryDeviceReportInEuiOrder) {
    const ToolSettings settings = runSettings(TransmissionType::Message);
    RunReport report("", "/var/run/.fota/results_mcm_1", settings, nullptr, clock());
    report.addDevice(SECOND);
    report.addDevice(FIRST);
    report.addDevice(SECOND);
    report.enterSetupPhase();
    report.deviceReport(SECOND).setFailureReason("No response from end-device.");
    report.deviceReport(FIRST).addMessage("Clock synchronized.");
    report.deviceReport(FIRST).addMessage("Group set up.");
    // Marking a device failed twice lists it only once in failed.
    report.markFailed(SECOND);
    report.markFailed(SECOND);
    report.markSucceeded(FIRST);
    advance(5);
    report.enterCompletePhase();
    // complete_time is RUN_START plus the 5 s advanced; result_filename is the last segment of the
    // result path.
    EXPECT_EQ(std::string(R"({"result_filename":"results_mcm_1","input_filename":"payloads.txt",)") +
                  R"("result_message":"COMPLETE","multicast_eui":"00-80-00-ff-01-02-03-04","schedule_source":"KELP",)" +
                  R"("complete_time":"2023-11-14T22:13:25.000000Z","transmission_type":"Message","crc64":"0",)" +
                  R"("success":[")" + FIRST_TEXT + R"("],"failed":[")" + SECOND_TEXT + R"("],"skipped":[],)" +
                  R"("reports":[{"eui":")" + FIRST_TEXT +
                  R"(","failure_reason":"","messages":["Clock synchronized.","Group set up."]},)" +
                  R"({"eui":")" + SECOND_TEXT + R"(","failure_reason":"No response from end-device.","messages":[]}]})",
              report.resultJson());
    EXPECT_EQ((std::vector<Eui64>{SECOND, FIRST}), report.devices());
}

// setResultMessage only replaces the result text. Without enterCompletePhase the phase stays
// SETUP, and complete_time prints the zero time point.
TEST_F(ReportFixture, AnAbortedRunKeepsItsPhaseAndHasNoCompletionTime) {
    const ToolSettings settings = runSettings(TransmissionType::Message);
    RunReport report("", "", settings, nullptr, clock());
    report.enterSetupPhase();
    report.setResultMessage("Aborted");
    const Json::Value result = TestJson::parseJson(report.resultJson());
    EXPECT_EQ("Aborted", result["result_message"].asString());
    EXPECT_EQ("1970-01-01T00:00:00.000000Z", result["complete_time"].asString());
    EXPECT_EQ(RunReport::Phase::SETUP, report.phase());
}

// deviceReport() creates a report on first use, and a later addDevice for that EUI reuses it, so
// the early message survives and the EUI is listed once.
TEST_F(ReportFixture, ADeviceReportAskedForBeforeTheDeviceWasAddedCarriesItsEui) {
    const ToolSettings settings = runSettings(TransmissionType::Message);
    RunReport report("", "", settings, nullptr, clock());
    report.deviceReport(FIRST).addMessage("early");
    report.addDevice(FIRST);
    EXPECT_EQ(std::vector<Eui64>{FIRST}, report.devices());
    const Json::Value reports = TestJson::parseJson(report.resultJson())["reports"];
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(FIRST_TEXT, reports[0]["eui"].asString());
    EXPECT_EQ("early", reports[0]["messages"][0].asString());
}

// Progress is written on phase changes and, in between, only when due; at the end the progress
// file is removed and the result file written.
TEST_F(ReportFixture, ProgressFileFollowsThePhasesAndGoesAtTheEnd) {
    const ToolSettings settings = runSettings(TransmissionType::Message);
    NRV::Testing::writeBoardFile("/var/log/progress.json", "");
    RunReport report("/var/log/progress.json", "/var/log/result.json", settings, nullptr, clock());
    EXPECT_EQ("", NRV::Testing::readBoardFile("/var/log/progress.json"));  // nothing before the first phase
    report.enterSetupPhase();
    EXPECT_EQ("SETUP", TestJson::parseJson(NRV::Testing::readBoardFile("/var/log/progress.json"))["current_phase"]
                           .asString());

    // Due writes only: the clock has to pass nextProgressDue first.
    progressIntervalSeconds = 5;
    // progressIntervalSeconds and nextProgressDue are not members of this report, so setting them
    // here controls when updateProgressIfDue writes.
    nextProgressDue = m_now + seconds(5);
    report.setTotalMessages(4);
    report.enterBroadcastingPhase();
    report.countMessage();
    // The clock is still before nextProgressDue, so the count just made does not reach the file.
    report.updateProgressIfDue();
    EXPECT_EQ(0u, TestJson::parseJson(NRV::Testing::readBoardFile("/var/log/progress.json"))["multicast"]
                      ["current_message"].asUInt());
    advance(5);
    // The clock now equals nextProgressDue, which counts as due: the file gets the count, and the
    // due time moves one interval on.
    report.updateProgressIfDue();
    EXPECT_EQ(1u, TestJson::parseJson(NRV::Testing::readBoardFile("/var/log/progress.json"))["multicast"]
                      ["current_message"].asUInt());
    EXPECT_EQ(m_now + seconds(5), nextProgressDue);

    report.enterCompletePhase();
    report.removeProgressFile();
    report.writeResultFile();
    // mapIntoRoot is needed because board paths live under the test root.
    EXPECT_FALSE(NRV::System::fileExists(NRV::Testing::mapIntoRoot("/var/log/progress.json")));
    EXPECT_EQ(report.resultJson(), NRV::Testing::readBoardFile("/var/log/result.json"));
}

// An empty result path goes straight to standard output with no error line. An unwritable path
// logs the error and then falls back to standard output. In both cases the text ends with a
// newline.
TEST_F(ReportFixture, ResultGoesToStandardOutputWithoutAWritableFile) {
    const ToolSettings settings = runSettings(TransmissionType::Message);
    for (const char* path : {"", "/no/such/folder/result.json"}) {
        SCOPED_TRACE(path);
        RunReport report("", path, settings, nullptr, clock());
        report.enterCompletePhase();
        NRV::Testing::LogCapture log;
        ::testing::internal::CaptureStdout();
        report.writeResultFile();
        EXPECT_EQ(report.resultJson() + "\n", ::testing::internal::GetCapturedStdout());
        EXPECT_EQ(*path != '\0', log.contains("ERROR Could not write result file"));
    }
}

using NRV::Testing::RelayStandIn;

// Reports reach the relay only when a relay path is set and the relay text has changed since the
// last one sent.
TEST_F(ReportFixture, RelayGetsOneReportPerPhaseDeviceOrMarkChange) {
    RelayStandIn relay;
    NRV::LoRa::KelpUdpClient client(relay.port());
    client.open();
    const ToolSettings settings = runSettings(TransmissionType::Message);
    RunReport report("", "", settings, &client, clock());

    report.enterSetupPhase();  // one report for the old phase, one for the new
    EXPECT_EQ("BLOCKED", TestJson::parseJson(relay.receive())["request"]["data"]["attributes"]["status_message"]
                             .asString());
    EXPECT_EQ("SETUP", TestJson::parseJson(relay.receive())["request"]["data"]["attributes"]["status_message"]
                           .asString());

    report.setTotalMessages(3);  // a counter alone is not sent
    report.writeProgress();
    report.addDevice(FIRST);
    report.writeProgress();
    // The first datagram after the counter change already carries the device, so the earlier
    // writeProgress sent nothing.
    const Json::Value afterDevice = TestJson::parseJson(relay.receive());
    EXPECT_EQ(FIRST_TEXT, afterDevice["request"]["data"]["attributes"]["listeners"][0].asString());
    report.markSucceeded(FIRST);
    report.writeProgress();
    EXPECT_EQ(FIRST_TEXT,
              TestJson::parseJson(relay.receive())["request"]["data"]["attributes"]["results"]["success"][0].asString());
    report.writeProgress();  // nothing changed
    // A 1 s wait keeps this negative check short.
    EXPECT_EQ("", relay.receive(1));

    // Without a relay path no report is sent at all.
    ToolSettings noPath;
    noPath.setTransmissionType(TransmissionType::Message);
    // These settings have no relay path, so even a phase change sends nothing.
    RunReport silent("", "", noPath, &client, clock());
    silent.enterSetupPhase();
    EXPECT_EQ("", relay.receive(1));
}

// The network thread adds notes and marks while the main thread writes.
TEST_F(ReportFixture, BothThreadsMakeProgressTogether) {
    const ToolSettings settings = runSettings(TransmissionType::Message);
    NRV::Testing::writeBoardFile("/var/log/progress.json", "");
    RunReport report("/var/log/progress.json", "", settings, nullptr, clock());
    report.addDevice(FIRST);
    report.enterBroadcastingPhase();
    // EUIs 0–6 get notes and 0–4 are marked failed, none of them added beforehand.
    std::thread network([&report] {
        for (int i = 0; i < 500; ++i) {
            report.deviceReport(Eui64(static_cast<uint64_t>(i % 7))).addMessage("note");
            report.markFailed(Eui64(static_cast<uint64_t>(i % 5)));
            report.countMessage();
        }
    });
    for (int i = 0; i < 50; ++i) {
        report.writeProgress();
        // Parsing each text checks that it stays well-formed while the other thread changes the
        // report.
        TestJson::parseJson(report.resultJson());
    }
    network.join();
    // Only five distinct EUIs are marked failed across 500 calls, and all 500 message counts
    // survive the concurrent writes.
    EXPECT_EQ(5u, report.failed().size());
    EXPECT_EQ(500u, TestJson::parseJson(report.progressJson())["multicast"]["current_message"].asUInt());
}

}  // namespace
