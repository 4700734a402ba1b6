// tidewatch against a running radiocore, mosquitto and radioctl, with
// recording stand-ins of the tools in the root's /usr/bin (and once the real
// flockcast): schedule files start their tool at their time with the tools'
// argument list, markers follow the running tools, cancel files interrupt
// runs, stop signals end the loop and leave tools running, time requests
// are answered, and the tools' left-over multicast sessions are removed.
#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>

#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "LoraApp/Base64.h"
#include "LoraApp/Eui64.h"
#include "LoraApp/NetworkServerQuery.h"
#include "RadiocoreConsole.h"
#include "ServiceRig.h"
#include "TestJson.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"
#include "nrv/Text.h"

namespace {
namespace TidewatchCases {

using TestJson::compact;
namespace Query = NRV::LoRa::NetworkServerQuery;
using NRV::LoRa::Eui64;
using NRV::Testing::readBoardFile;
using NRV::Testing::waitFor;
using NRV::Testing::writeBoardFile;

// The folder tidewatch scans. Schedule files, cancel files, the two in-progress markers and the
// result files all lie here, as the tests' paths show.
const char* const SCHEDULES = "/var/run/.fota";
// The content of every schedule the recording tool runs: a message transmission with a one-byte
// payload. Only the real flockcast case writes fuller settings.
const char* const STUB_SETTINGS = R"({"transmission_type":"Message","multicastMessage":{"messagePayload":"01"}})";
// The limit for each single wait; RUN_TIMEOUT_MS is longer and is used only while the real
// flockcast runs.
const int EVENT_TIMEOUT_MS = 60000;
const int RUN_TIMEOUT_MS = 120000;

// Maps the path as the board sees it into the test root before looking, so the tests can name
// board paths throughout.
bool exists(const std::string& boardPath) { return NRV::System::fileExists(NRV::Paths::map(boardPath)); }

std::string scheduleFile(const std::string& name) { return std::string(SCHEDULES) + "/" + name; }

// Written where it stands, as the management API's shell line does.
void writeInPlace(const std::string& boardPath, const std::string& content) {
    std::ofstream file(NRV::Paths::map(boardPath));
    file << content;
}

class TidewatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        NRV::Testing::RadiocoreConsoleRig::Options options;
        // Downlinks go out at once and at a fast RX2 rate.
        options.extraConfiguration = R"({"test":{"disableDutyCycle":true},"lora":{"rx2Datarate":5}})";
        // The rig starts before radioctl's wrapper is written, because the wrapper needs the rig's
        // console port.
        rig.reset(new NRV::Testing::RadiocoreConsoleRig(options));
        ASSERT_TRUE(rig->start()) << rig->log();
        // The wrapper execs the built radioctl with -p set to this rig's console port and passes
        // on every argument through "$@", so any radioctl call from the daemon or a tool reaches
        // this rig.
        writeBoardFile("/usr/bin/radioctl",
                       "#!/bin/sh\nexec " + NRV::System::shellQuote(NRV::Testing::builtProgram("platform/radioctl")) +
                           " -p " + std::to_string(rig->consolePort()) + " \"$@\"\n",
                       0755);
        // Both folders are removed and made again, so no schedule or record from an earlier test
        // is scanned or counted.
        NRV::Testing::removeBoardPath(SCHEDULES);
        NRV::Testing::removeBoardPath("/calls");
        NRV::Paths::makeDirectories(NRV::Paths::map(SCHEDULES));
        NRV::Paths::makeDirectories(NRV::Paths::map("/calls"));
        std::string stub;
        // The same script goes in under both tool names; the records are then looked up per tool
        // name under /calls.
        ASSERT_TRUE(NRV::System::readFile(NRV::Testing::sourceFile("tidewatch/tests/stub-tool"), stub));
        writeBoardFile("/usr/bin/skyfling", stub, 0755);
        writeBoardFile("/usr/bin/flockcast", stub, 0755);
    }

    void TearDown() override {
        // The daemon stops before the hold files go, so no tool that those removals end gets
        // followed by a running daemon.
        if (tidewatch && tidewatch->isRunning()) tidewatch->stop();
        // Let every stand-in still running end.
        NRV::System::execute("sh", {"-c", "rm -f \"$NRV_ROOT\"/calls/hold-*"});
        // Only EUIs that were recorded after both their adds succeeded are deleted here, session
        // first and then device.
        for (const Eui64& eui : createdSessions) {
            Query::deleteSession(eui);
            Query::deleteDevice(eui);
        }
    }

    void startTidewatch() {
        // The static counter gives each start its own name, so a second start in one test gets
        // fresh output of its own.
        tidewatch.reset(new NRV::Testing::Process(
            "tidewatch-" + std::to_string(++runs),
            {NRV::Testing::builtProgram("tidewatch/tidewatch"), "-v"}, {{"TZ", "UTC"}}));
        // The start-up scan comes after the first clean-up.
        ASSERT_TRUE(waitForOutput("Scanning /var/run/.fota")) << tidewatch->output() << rig->log();
    }

    bool waitForOutput(const std::string& text, int timeoutMs = EVENT_TIMEOUT_MS) {
        // This searches the whole output of the current start, so text printed earlier in that run
        // also counts.
        return waitFor([&] { return tidewatch->output().find(text) != std::string::npos; }, timeoutMs);
    }

    // The schedule's stand-in runs until letGo.
    void scheduleHeld(const std::string& name) {
        // The hold goes first, so that it is in place before the daemon can see the schedule and
        // start the tool.
        writeBoardFile("/calls/hold-" + name, "");
        writeInPlace(scheduleFile(name), STUB_SETTINGS);
    }
    void letGo(const std::string& name) { NRV::Testing::removeBoardPath("/calls/hold-" + name); }

    // The "<pid> <name> <second>" line of the run; empty until it started.
    std::vector<std::string> started(const std::string& tool, const std::string& name) {
        // Each line of the tool's start log is split on spaces. The first line with exactly three
        // fields whose second field is the schedule name is returned. For example, "4321
        // mcm_5_1767225600_0 1767225600" gives the pid in fields[0] and the start second in
        // fields[2].
        std::size_t offset = 0;
        std::string line;
        const std::string log = readBoardFile("/calls/" + tool + ".started");
        while (NRV::Text::getLine(log, offset, line)) {
            const std::vector<std::string> fields = NRV::Text::split(line, ' ');
            if (fields.size() == 3 && fields[1] == name) return fields;
        }
        return {};
    }
    bool waitForStart(const std::string& tool, const std::string& name) {
        return waitFor([&] { return !started(tool, name).empty(); }, EVENT_TIMEOUT_MS);
    }
    bool waitForGone(const std::string& boardPath) {
        return waitFor([&] { return !exists(boardPath); }, EVENT_TIMEOUT_MS);
    }

    // A multicast device and session as a run (or a user) leaves them.
    void addMulticastSession(const Eui64& eui, const std::string& address) {
        // Both sessions use this one key for both key arguments.
        const std::string key = "000102030405060708090a0b0c0d0e0f";
        ASSERT_TRUE(Query::addDevice(eui, 'C'));
        ASSERT_TRUE(Query::addSession(eui, address, "000000", key, key, true, 'C')) << rig->log();
        // This is recorded only after both adds have passed, so TearDown never deletes something
        // it did not make.
        createdSessions.push_back(eui);
    }

    std::unique_ptr<NRV::Testing::RadiocoreConsoleRig> rig;
    std::unique_ptr<NRV::Testing::Process> tidewatch;
    std::vector<Eui64> createdSessions;
    // This is shared by every test in the process, so process names never repeat across tests.
    static int runs;
};

int TidewatchTest::runs = 0;

TEST_F(TidewatchTest, StartsEachToolAtItsTimeWithTheToolsArguments) {
    startTidewatch();
    const std::time_t now = std::time(nullptr);
    // The trailing 4 is checked below as the earliest start: at least four seconds after now. The
    // firmware schedule ends in 0 and so starts at once.
    const std::string message = "mcm_12345678_" + std::to_string(now) + "_4";
    const std::string firmware = "fota_23456789_" + std::to_string(now) + "_0.json";
    scheduleHeld(message);
    scheduleHeld(firmware);
    // fota_1_2 has one field fewer than the names above; notes.txt follows neither pattern.
    writeInPlace(scheduleFile("fota_1_2"), STUB_SETTINGS);
    writeInPlace(scheduleFile("notes.txt"), STUB_SETTINGS);

    ASSERT_TRUE(waitForStart("flockcast", message)) << tidewatch->output();
    ASSERT_TRUE(waitForStart("skyfling", firmware)) << tidewatch->output();
    // This compares the third field of the start line, the start second, with now + 4.
    EXPECT_GE(std::stol(started("flockcast", message)[2]), static_cast<long>(now + 4)) << "not before its time";

    // There is one recorded argument list per run of the tool.
    const std::vector<std::vector<std::string>> calls = NRV::Testing::recordedArgv("skyfling");
    ASSERT_EQ(1u, calls.size()) << "fota_1_2 is never run";
    // The log, result and progress names come from the schedule name without its .json suffix.
    // Base fota_23456789_<now>_0 gives /var/log/log_<base>.log, results_<base>.json in the
    // schedule folder and progress_<base>.json in /var/log. Only -j carries the full schedule
    // path.
    const std::vector<std::string> expected{"-d",
                                            "/var/run/.fota",
                                            "-log",
                                            "/var/log/log_fota_23456789_" + std::to_string(now) + "_0.log",
                                            "-resultfile",
                                            "/var/run/.fota/results_fota_23456789_" + std::to_string(now) + "_0.json",
                                            "-progfile",
                                            "/var/log/progress_fota_23456789_" + std::to_string(now) + "_0.json",
                                            "-vv",
                                            "-rminput",
                                            "-j",
                                            "/var/run/.fota/" + firmware};
    EXPECT_EQ(expected, calls[0]);
    ASSERT_EQ(1u, NRV::Testing::recordedArgv("flockcast").size());
    // Only the last argument of flockcast is checked: the full schedule path.
    EXPECT_EQ("/var/run/.fota/" + message, NRV::Testing::recordedArgv("flockcast")[0].back());
    // Each tool kind has its own marker, and both are present while both runs are held.
    EXPECT_TRUE(exists("/var/run/.fota/.fota_in_progress"));
    EXPECT_TRUE(exists("/var/run/.fota/.mcm_in_progress"));

    // Releasing the firmware run clears only its own marker and schedule; the message run and its
    // files stay.
    letGo(firmware);
    ASSERT_TRUE(waitForGone("/var/run/.fota/.fota_in_progress")) << tidewatch->output();
    EXPECT_FALSE(exists(scheduleFile(firmware)));
    EXPECT_TRUE(exists("/var/run/.fota/.mcm_in_progress"));
    EXPECT_TRUE(exists(scheduleFile(message)));
    letGo(message);
    ASSERT_TRUE(waitForGone("/var/run/.fota/.mcm_in_progress")) << tidewatch->output();
    EXPECT_FALSE(exists(scheduleFile(message)));
    // Names that never parse stay and never run.
    EXPECT_TRUE(exists(scheduleFile("fota_1_2")));
    EXPECT_TRUE(exists(scheduleFile("notes.txt")));
    EXPECT_TRUE(NRV::Testing::recordedArgv("flockcast").size() == 1 && calls.size() == 1);
}

TEST_F(TidewatchTest, CancelFilesInterruptTheRunWithTheirToken) {
    startTidewatch();
    // The token 010 reads octal: cancel_8 and cancel_010 both name it.
    const std::string firmware = "fota_010_" + std::to_string(std::time(nullptr)) + "_0";
    // The schedule name's 010 is the token that cancel_8 has to match.
    scheduleHeld(firmware);
    ASSERT_TRUE(waitForStart("skyfling", firmware)) << tidewatch->output();
    writeInPlace(scheduleFile("cancel_8"), "");
    // The interrupted record must hold exactly the one schedule name, once.
    ASSERT_TRUE(waitFor([&] { return readBoardFile("/calls/skyfling.interrupted") == firmware + "\n"; },
                        EVENT_TIMEOUT_MS))
        << tidewatch->output();
    // The daemon removes the cancel file after acting on it.
    ASSERT_TRUE(waitForGone(scheduleFile("cancel_8")));
    EXPECT_TRUE(waitForOutput("Operation with token 8 canceled")) << tidewatch->output();
    ASSERT_TRUE(waitForGone("/var/run/.fota/.fota_in_progress")) << tidewatch->output();
    EXPECT_FALSE(exists(scheduleFile(firmware)));

    writeInPlace(scheduleFile("cancel_99"), "");
    // The text is matched exactly, the two spaces included. An unknown token only logs, and its
    // cancel file is removed as well.
    EXPECT_TRUE(waitForOutput("Operation with token 99  was not running")) << tidewatch->output();
    EXPECT_TRUE(waitForGone(scheduleFile("cancel_99")));
}

TEST_F(TidewatchTest, AStopSignalEndsTheLoopAndLeavesTheToolsRunning) {
    startTidewatch();
    const std::time_t now = std::time(nullptr);
    const std::string message = "mcm_5_" + std::to_string(now) + "_0";
    scheduleHeld(message);
    ASSERT_TRUE(waitForStart("flockcast", message)) << tidewatch->output();
    // The pid is the first field of the start line.
    const pid_t tool = static_cast<pid_t>(std::stol(started("flockcast", message)[0]));
    // To the daemon alone: the rig's stop signals its whole process group.
    ASSERT_EQ(0, ::kill(tidewatch->pid(), SIGTERM));
    ASSERT_TRUE(waitFor([&] { return !tidewatch->isRunning(); }, EVENT_TIMEOUT_MS)) << tidewatch->output();
    // A status of 0 means SIGTERM ended the daemon cleanly.
    EXPECT_EQ(0, tidewatch->stop()) << tidewatch->output();
    EXPECT_NE(std::string::npos, tidewatch->output().find("Closing"));
    // Signal 0 only tests that the process exists; it sends nothing.
    EXPECT_EQ(0, ::kill(tool, 0)) << "the tool keeps running";
    // The daemon left the run unfinished, so its schedule stays.
    EXPECT_TRUE(exists(scheduleFile(message)));
    letGo(message);
    // The ended record shows that the tool ran to its end by itself after the daemon was gone.
    ASSERT_TRUE(waitFor([&] { return readBoardFile("/calls/flockcast.ended") == message + "\n"; }, EVENT_TIMEOUT_MS));

    // Waiting for a file an hour away, SIGTERM still ends the wait at once.
    writeInPlace(scheduleFile("mcm_6_" + std::to_string(now) + "_3600"), STUB_SETTINGS);
    startTidewatch();
    ASSERT_TRUE(waitForOutput("  Found mcm_6_")) << tidewatch->output();
    // The stop must end the daemon with status 0 while it waits for the file an hour away.
    EXPECT_EQ(0, tidewatch->stop(20000)) << tidewatch->output();
}

TEST_F(TidewatchTest, AnswersTimeRequestsThatAskOrLagBehind) {
    startTidewatch();
    NRV::Testing::MqttSubscriber downlinks;
    ASSERT_TRUE(downlinks.start(rig->ports().mqtt, "lora/+/down"));
    // 2026-01-01T00:00:00 UTC in GPS seconds.
    const uint32_t gps = static_cast<uint32_t>(1767225600 - 315964782);
    const auto uplink = [&](const std::string& eui, uint32_t deviceTime, uint8_t parameter) {
        // The request is laid out as: byte 0x01, then the device time low byte first, then the
        // parameter byte. A time of 0x12345678 gives the bytes 78 56 34 12.
        const uint8_t request[6] = {0x01,
                                    static_cast<uint8_t>(deviceTime),
                                    static_cast<uint8_t>(deviceTime >> 8),
                                    static_cast<uint8_t>(deviceTime >> 16),
                                    static_cast<uint8_t>(deviceTime >> 24),
                                    parameter};
        // The buffer is sized by encodedCapacity for the six bytes, and encode is given that same
        // size as its limit.
        char base64[NRV::LoRa::Base64::encodedCapacity(sizeof request)];
        NRV::LoRa::Base64::encode(base64, request, sizeof request, sizeof base64);
        Json::Value up;
        up["deveui"] = eui;
        up["gweui"] = "00-80-00-00-a0-00-00-01";
        up["port"] = 202;
        up["data"] = base64;
        up["time"] = "2026-01-01T00:00:00.000000Z";
        up["rssi"] = -50;
        up["fcnt"] = 3;
        // The uplink is published at QoS 1 on lora/<eui>/up, as the network server would send it.
        ASSERT_EQ(0, NRV::System::execute("mosquitto_pub", {"-h", "127.0.0.1", "-p", std::to_string(rig->ports().mqtt),
                                                           "-q", "1", "-t", "lora/" + eui + "/up", "-m", compact(up)}));
    };
    // On time, no answer asked for: none comes. Then 10 s behind, token 3,
    // answer required.
    uplink("00-80-00-00-00-00-00-42", gps, 0x02);
    uplink("00-80-00-00-00-00-00-41", gps - 10, 0x13);
    ASSERT_TRUE(waitFor([&] { return !downlinks.payloadsOn("lora/00-80-00-00-00-00-00-41/down").empty(); },
                        EVENT_TIMEOUT_MS))
        << tidewatch->output();
    // There must be exactly one downlink, on port 202, with this payload.
    EXPECT_EQ(std::vector<std::string>{R"({"data":"AQoAAAAD","port":202})"},
              downlinks.payloadsOn("lora/00-80-00-00-00-00-00-41/down"));
    // This is checked only after device 41's answer came. Device 42's uplink was published first.
    EXPECT_TRUE(downlinks.payloadsOn("lora/00-80-00-00-00-00-00-42/down").empty());
}

TEST_F(TidewatchTest, RemovesTheToolsLeftOverSessionsWhenTheLastToolHasEnded) {
    startTidewatch();
    const Eui64 leftOver(0x008000ff00000101ull);
    const Eui64 users(0x0000000000000005ull);
    // The two sessions differ in EUI and address. Only leftOver is expected to be removed.
    addMulticastSession(leftOver, "f0da0101");
    addMulticastSession(users, "00000005");
    // A schedule with no delay starts a run; removal follows once that run's tool has ended.
    writeInPlace(scheduleFile("mcm_7_" + std::to_string(std::time(nullptr)) + "_0"), STUB_SETTINGS);
    ASSERT_TRUE(waitForOutput("Removing old multicast session 00-80-00-ff-00-00-01-01")) << tidewatch->output();
    // The device is checked as well as the session: both are gone for leftOver, and both stay for
    // users.
    ASSERT_TRUE(waitFor([&] { return !Query::sessionExists(leftOver); }, EVENT_TIMEOUT_MS));
    EXPECT_FALSE(Query::deviceExists(leftOver));
    EXPECT_TRUE(Query::sessionExists(users));
    EXPECT_TRUE(Query::deviceExists(users));
}

TEST_F(TidewatchTest, TheRealFlockcastWritesItsResultFile) {
    // The recording script is replaced by a link to the built flockcast, so this run is a real
    // one.
    NRV::Testing::removeBoardPath("/usr/bin/flockcast");
    ASSERT_EQ(0, NRV::System::execute("ln", {"-s", NRV::Testing::builtProgram("flockcast/flockcast"),
                                             NRV::Paths::map("/usr/bin/flockcast")}));
    startTidewatch();
    const NRV::Testing::AbpDevice identity = NRV::Testing::abpDevice(0x31);
    const Eui64 device(identity.devEui);
    ASSERT_TRUE(Query::addDevice(device, 'C'));
    ASSERT_TRUE(Query::addSession(device, NRV::Text::formatHex(identity.devAddr, 8), "000000",
                                  identity.applicationSessionKey.text(), identity.networkSessionKey.text(), false, 'C'));
    createdSessions.push_back(device);

    Json::Value settings;
    settings["transmission_type"] = "Message";
    settings["multicastMessage"]["messagePort"] = 10;
    settings["multicastMessage"]["messageFormat"] = "Hexadecimal";
    settings["multicastMessage"]["messagePayload"] = "0102";
    settings["endDeviceDeveuis"].append(device.toString());
    // These small values keep the real run inside RUN_TIMEOUT_MS.
    settings["launchTimeFromSetupTime"] = 2;
    settings["setupWaitTime"] = 2;
    settings["maxSessionSeconds"] = 2;
    // The schedule file gets .json added, while the result name is built from the base alone:
    // results_<base>.json.
    const std::string base = "mcm_31_" + std::to_string(std::time(nullptr)) + "_0";
    writeInPlace(scheduleFile(base + ".json"), compact(settings));

    const std::string result = "/var/run/.fota/results_" + base + ".json";
    // Waiting for a non-empty file, not just for the file to exist, avoids parsing it half
    // written.
    ASSERT_TRUE(waitFor([&] { return !readBoardFile(result).empty(); }, RUN_TIMEOUT_MS)) << tidewatch->output();
    // The marker is cleared after the result is written, so the checks below see a finished run.
    ASSERT_TRUE(waitForGone("/var/run/.fota/.mcm_in_progress")) << tidewatch->output();
    Json::Value parsed;
    ASSERT_TRUE(Json::Reader().parse(readBoardFile(result), parsed)) << readBoardFile(result);
    EXPECT_EQ("results_" + base + ".json", parsed["result_filename"].asString());
    EXPECT_FALSE(parsed["result_message"].asString().empty());
    // After the run, the schedule is removed and no progress file is left in /var/log.
    EXPECT_FALSE(exists(scheduleFile(base + ".json")));
    EXPECT_FALSE(exists("/var/log/progress_" + base + ".json"));
}

}  // namespace TidewatchCases
}  // namespace
