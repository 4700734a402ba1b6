// flockcast against a running radiocore, mosquitto, radioctl and two class C
// test devices behind a packet forwarder: the group set up over FPort 200,
// the multicast device and session opened and removed again, the message
// sent to the group, and the result file; then the runs that end early.
#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "HttpStandIn.h"
#include "LoraApp/Eui64.h"
#include "LoraApp/NetworkServerQuery.h"
#include "MulticastTestDevice.h"
#include "RadiocoreConsole.h"
#include "ServiceRig.h"
#include "TestJson.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"
#include "nrv/Text.h"

namespace {
namespace FlockcastCases {

using TestJson::compact;
namespace Query = NRV::LoRa::NetworkServerQuery;
using NRV::LoRa::Eui64;
using NRV::Testing::MulticastTestDevice;
using NRV::Testing::MulticastTestGateway;
using NRV::Testing::readBoardFile;
using NRV::Testing::waitFor;
using NRV::Testing::writeBoardFile;

// The gateway EUI is handed to MulticastTestGateway in SetUp. The multicast EUI names the group
// device that flockcast is told to create and that it must remove again.
const uint64_t GATEWAY_EUI = 0x0080000000a00029ull;
const Eui64 MULTICAST_EUI(0x008000ff00000029ull);
const char* const SETTINGS_PATH = "/var/run/.fota/m.json";
const char* const RESULT_PATH = "/var/run/.fota/r.json";
const char* const PROGRESS_PATH = "/var/log/p.json";
// This bounds each wait for flockcast to exit: 120000 ms is two minutes, well above the 8 s setup
// plus 4 s session of a default run.
const int RUN_TIMEOUT_MS = 120000;

// Matches may overlap, because the search restarts one character after each hit: count("aaa",
// "aa") is 2.
int count(const std::string& text, const std::string& part) {
    int found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
    return found;
}

class FlockcastTest : public ::testing::Test {
protected:
    // The rig is built from serverConfiguration(), which is virtual so that a derived fixture can
    // add to it before the server starts. The rig's log is printed whenever a step here fails.
    void SetUp() override {
        NRV::Testing::RadiocoreConsoleRig::Options options;
        options.extraConfiguration = compact(serverConfiguration());
        m_rig.reset(new NRV::Testing::RadiocoreConsoleRig(options));
        ASSERT_TRUE(m_rig->start()) << m_rig->log();
        // The board's radioctl, pointed at this server and recording its calls.
        writeBoardFile("/calls/radioctl.log", "");
        // The script appends its arguments to calls/radioctl.log under NRV_ROOT. It then execs the
        // built radioctl with -p set to the rig's console port and passes the arguments on as they
        // came. Mode 0755 makes it executable.
        writeBoardFile("/usr/bin/radioctl",
                       "#!/bin/sh\necho \"$*\" >>\"$NRV_ROOT/calls/radioctl.log\"\nexec " +
                           NRV::System::shellQuote(NRV::Testing::builtProgram("platform/radioctl")) + " -p " +
                           std::to_string(m_rig->consolePort()) + " \"$@\"\n",
                       0755);
        // Leftovers from an earlier test in the same root are removed. Because mckekey is removed,
        // only the test that writes it has a configured key root.
        NRV::Testing::removeBoardPath(RESULT_PATH);
        NRV::Testing::removeBoardPath(PROGRESS_PATH);
        NRV::Testing::removeBoardPath("/var/config/lora/mckekey");

        first.reset(new MulticastTestDevice(NRV::Testing::abpDevice(1)));
        second.reset(new MulticastTestDevice(NRV::Testing::abpDevice(2)));
        // The gateway keeps raw pointers to both devices. It is declared after them, so it is
        // destroyed before them.
        gateway.reset(new MulticastTestGateway(m_rig->ports(), GATEWAY_EUI, {first.get(), second.get()}));
        ASSERT_TRUE(gateway->start()) << m_rig->log();
        for (MulticastTestDevice* device : devices()) {
            const NRV::Testing::AbpDevice& identity = device->identity();
            const Eui64 eui(identity.devEui);
            // Each device is made known to the server as class C, with a session whose address (8
            // hex digits) and keys match the identity the test device holds.
            ASSERT_TRUE(Query::addDevice(eui, 'C'));
            ASSERT_TRUE(Query::addSession(eui, NRV::Text::formatHex(identity.devAddr, 8), "000000",
                                          identity.applicationSessionKey.text(), identity.networkSessionKey.text(),
                                          false, 'C'))
                << m_rig->log();
        }
        // From here on the calls are flockcast's.
        writeBoardFile("/calls/radioctl.log", "");
    }

    // Downlinks go out at once and at a fast RX2 rate.
    virtual Json::Value serverConfiguration() {
        // FlockcastRelayTest also starts from this object and adds its own members to it.
        Json::Value configuration;
        configuration["test"]["disableDutyCycle"] = true;
        configuration["lora"]["rx2Datarate"] = 5;
        return configuration;
    }

    void TearDown() override {
        // flockcast may still be running when a test ended at a failed assertion, so it is stopped
        // first and the gateway after it.
        if (flockcast && flockcast->isRunning()) flockcast->stop();
        if (gateway) gateway->stop();
    }

    // This order becomes the order of endDeviceDeveuis, which is why result["success"][0] is
    // expected to be the first device.
    std::vector<MulticastTestDevice*> devices() { return {first.get(), second.get()}; }

    // A message run to both devices; the session opens `setupSeconds` from
    // now and stays open 4 s (2 s snapped to the next power of two above).
    Json::Value settings(int setupSeconds = 8) {
        Json::Value value;
        value["transmission_type"] = "Message";
        value["multicastMessage"]["messagePort"] = 10;
        value["multicastMessage"]["messageFormat"] = "Hexadecimal";
        value["multicastMessage"]["messagePayload"] = "0102";
        value["multicastDeveui"] = MULTICAST_EUI.toString();
        for (MulticastTestDevice* device : devices()) {
            value["endDeviceDeveuis"].append(Eui64(device->identity().devEui).toString());
        }
        // setupSeconds sets both the launch time and the setup wait.
        // InterruptWhileWaitingForTheDevicesWritesAnAbortedResult passes 60 so that the run is
        // still waiting when it is interrupted.
        value["launchTimeFromSetupTime"] = setupSeconds;
        value["setupWaitTime"] = setupSeconds;
        value["maxSessionSeconds"] = 2;
        return value;
    }

    void startFlockcast(const Json::Value& settingsFile, const std::vector<std::string>& extraArguments = {}) {
        // The settings file is written before the process starts. The first test then checks that
        // the run removed it.
        writeBoardFile(SETTINGS_PATH, compact(settingsFile));
        std::vector<std::string> argv{NRV::Testing::builtProgram("flockcast/flockcast"),
                                      "-j",
                                      NRV::Paths::map(SETTINGS_PATH),
                                      "-resultfile",
                                      NRV::Paths::map(RESULT_PATH),
                                      "-progfile",
                                      NRV::Paths::map(PROGRESS_PATH),
                                      "-vv"};
        // Extra arguments go after the fixed ones, as {"-mcgid", "4"} does in
        // RefusedRunsEndBeforeAnythingIsSent.
        argv.insert(argv.end(), extraArguments.begin(), extraArguments.end());
        // Each run keeps an output file of its own.
        flockcast.reset(new NRV::Testing::Process("flockcast-" + std::to_string(++runs), argv));
    }

    int waitForExit() {
        // EXPECT is used rather than ASSERT so that stop() is still reached after a timeout.
        // Callers compare the value stop() returns with 0 or 1.
        EXPECT_TRUE(waitFor([this] { return !flockcast->isRunning(); }, RUN_TIMEOUT_MS)) << flockcast->output();
        return flockcast->stop();
    }

    Json::Value resultFile() {
        Json::Value result;
        // The file is read a second time only to show its text when parsing fails. An empty text
        // fails the parse as well.
        EXPECT_TRUE(Json::Reader().parse(readBoardFile(RESULT_PATH), result)) << readBoardFile(RESULT_PATH);
        return result;
    }

    // This log was emptied at the end of SetUp, so it holds only the calls made during the test.
    std::string radioctlCalls() { return readBoardFile("/calls/radioctl.log"); }

    // Neither the multicast device nor its session is left in the server.
    void expectMulticastRemoved() {
        // Both queries use the multicast EUI, after runs that got far enough to create that device
        // and session.
        EXPECT_FALSE(Query::sessionExists(MULTICAST_EUI));
        EXPECT_FALSE(Query::deviceExists(MULTICAST_EUI));
    }

    std::unique_ptr<NRV::Testing::RadiocoreConsoleRig> m_rig;
    std::unique_ptr<MulticastTestDevice> first;
    std::unique_ptr<MulticastTestDevice> second;
    std::unique_ptr<MulticastTestGateway> gateway;
    std::unique_ptr<NRV::Testing::Process> flockcast;
    // runs is static, so it keeps counting across tests and fixtures in one process and every
    // flockcast run gets a distinct process name.
    static int runs;
};

int FlockcastTest::runs = 0;

TEST_F(FlockcastTest, SetsTheGroupUpSendsTheMessageAndRemovesTheSession) {
    startFlockcast(settings());
    ASSERT_EQ(0, waitForExit()) << flockcast->output() << m_rig->log();
    const std::string output = flockcast->output();

    for (MulticastTestDevice* device : devices()) {
        // setupFrames are the downlinks a device received before the session. The first of them
        // must be a 41-byte FPort 200 payload.
        const std::vector<MulticastTestDevice::Frame> setup = device->setupFrames();
        ASSERT_FALSE(setup.empty()) << output;
        // McGroupSetupReq and McClassCSessionReq packed in one downlink.
        EXPECT_EQ(200, setup[0].port);
        EXPECT_EQ(41u, setup[0].payload.size());
        const MulticastTestDevice::Group group = device->group();
        EXPECT_TRUE(group.defined);
        // Only the upper 16 bits of the group address are fixed by this check.
        EXPECT_EQ(0xF0DA0000u, group.address & 0xFFFF0000u);
        // Checked and decrypted with the keys the device derived.
        const std::vector<MulticastTestDevice::Frame> frames = device->multicastFrames();
        // There must be exactly one multicast frame per device, and it must be addressed to the
        // group address rather than to the device's own.
        ASSERT_EQ(1u, frames.size()) << output;
        EXPECT_EQ(group.address, frames[0].devAddr);
        EXPECT_EQ(10, frames[0].port);
        EXPECT_EQ((std::vector<uint8_t>{0x01, 0x02}), frames[0].payload);
    }
    // The group's downlink was confirmed queued and sent.
    EXPECT_EQ(std::string::npos, output.find("not queued")) << output;
    // The queued line and the sent line for the multicast EUI must each appear exactly once, so a
    // repeated send fails here too.
    EXPECT_EQ(1, count(output, "CID=0) queued for " + MULTICAST_EUI.toString())) << output;
    EXPECT_EQ(1, count(output, "CID=0) sent to " + MULTICAST_EUI.toString())) << output;
    const std::string calls = radioctlCalls();
    // These checks read the recorded radioctl arguments: one session add carrying "multicast":"C",
    // and one device add for the multicast EUI.
    EXPECT_EQ(1, count(calls, "session add")) << calls;
    EXPECT_EQ(1, count(calls, "\"multicast\":\"C\"")) << calls;
    EXPECT_EQ(1, count(calls, "device add {\"deveui\":\"" + MULTICAST_EUI.toString())) << calls;
    expectMulticastRemoved();
    // The settings file is gone (no -kjson), so is the progress file.
    EXPECT_EQ("", readBoardFile(SETTINGS_PATH));
    EXPECT_FALSE(NRV::System::fileExists(NRV::Paths::map(PROGRESS_PATH)));

    // One compact object, its members in their order.
    const std::string text = readBoardFile(RESULT_PATH);
    // The member search below looks for "name": with no space after the colon, so it relies on
    // this compact form.
    EXPECT_EQ(std::string::npos, text.find('\n')) << text;
    EXPECT_EQ(std::string::npos, text.find("\": ")) << text;
    const char* const members[] = {"result_filename", "input_filename", "result_message", "multicast_eui",
                                   "schedule_source", "complete_time",  "transmission_type", "crc64",
                                   "success",         "failed",         "skipped",           "reports"};
    // last starts at 0 and the text starts with '{', so the first member, found at 1 or later,
    // passes EXPECT_GT. Each later member must come after the one before it.
    std::size_t last = 0;
    for (const char* member : members) {
        const std::size_t at = text.find(std::string("\"") + member + "\":");
        ASSERT_NE(std::string::npos, at) << member << " " << text;
        EXPECT_GT(at, last) << member;
        last = at;
    }
    const Json::Value result = resultFile();
    // result_filename holds only the file name, without its directory.
    EXPECT_EQ("r.json", result["result_filename"].asString());
    EXPECT_EQ("Complete", result["result_message"].asString());
    EXPECT_EQ(MULTICAST_EUI.toString(), result["multicast_eui"].asString());
    EXPECT_EQ("Message", result["transmission_type"].asString());
    ASSERT_EQ(2u, result["success"].size()) << text << output;
    EXPECT_EQ(0u, result["failed"].size());
    EXPECT_EQ(Eui64(first->identity().devEui).toString(), result["success"][0].asString());
}

TEST_F(FlockcastTest, ConfiguredKeyRootAndASilentDevice) {
    // The root is 32 hex digits, written with a trailing newline and mode 0600. Only the first
    // device is given the same root, and the second stays silent.
    const std::string root = "00112233445566778899aabbccddeeff";
    writeBoardFile("/var/config/lora/mckekey", root + "\n", 0600);
    first->setKeyRoot(root);
    second->setSilent(true);
    startFlockcast(settings());
    ASSERT_EQ(0, waitForExit()) << flockcast->output() << m_rig->log();

    // The first device still gets exactly one frame that checks and decrypts with keys derived
    // from the configured root.
    const std::vector<MulticastTestDevice::Frame> frames = first->multicastFrames();
    ASSERT_EQ(1u, frames.size()) << flockcast->output();
    EXPECT_EQ((std::vector<uint8_t>{0x01, 0x02}), frames[0].payload);
    EXPECT_EQ(std::string::npos, flockcast->output().find(root)) << "the key root is never logged";

    const Json::Value result = resultFile();
    EXPECT_EQ("Complete", result["result_message"].asString());
    // The expected outcome is one success and one failure, with the silent device as the failed
    // one.
    ASSERT_EQ(1u, result["success"].size());
    ASSERT_EQ(1u, result["failed"].size());
    const std::string silent = Eui64(second->identity().devEui).toString();
    EXPECT_EQ(silent, result["failed"][0].asString());
    // reported stays false unless a report exists for the silent EUI, so a missing report fails
    // the check below even though the loop itself asserts nothing for other EUIs.
    bool reported = false;
    for (const Json::Value& report : result["reports"]) {
        if (report["eui"].asString() != silent) continue;
        reported = true;
        EXPECT_EQ("No response from end-device.", report["failure_reason"].asString());
    }
    EXPECT_TRUE(reported) << compact(result);
    expectMulticastRemoved();
}

TEST_F(FlockcastTest, RefusedRunsEndBeforeAnythingIsSent) {
    // A Base64 message one character over the limit.
    Json::Value tooLong = settings();
    tooLong["multicastMessage"]["messageFormat"] = "Base64";
    tooLong["multicastMessage"]["messagePayload"] = std::string(381, 'A');
    // Exit status 1 with no result file means this refusal ends the run before any result is
    // written.
    startFlockcast(tooLong);
    EXPECT_EQ(1, waitForExit());
    EXPECT_NE(std::string::npos, flockcast->output().find("Payload size exceeded network maximum"))
        << flockcast->output();
    EXPECT_FALSE(NRV::System::fileExists(NRV::Paths::map(RESULT_PATH)));

    // These settings are valid. Only -mcgid 4 makes this run refuse.
    startFlockcast(settings(), {"-mcgid", "4"});
    EXPECT_EQ(1, waitForExit());
    EXPECT_NE(std::string::npos,
              flockcast->output().find("Multicast Session Group ID: '-mcgid 4' is invalid. The -mcgid argument must "
                                       "be a value from 0 to 3"))
        << flockcast->output();

    // After both refused runs, no session was added and neither device received a setup downlink.
    EXPECT_EQ(std::string::npos, radioctlCalls().find("session add"));
    EXPECT_TRUE(first->setupFrames().empty());
    EXPECT_TRUE(second->setupFrames().empty());
}

TEST_F(FlockcastTest, InterruptWhileWaitingForTheDevicesWritesAnAbortedResult) {
    // With both devices silent, the run waits for answers that never come, and with settings(60)
    // it is still waiting when SIGINT arrives.
    first->setSilent(true);
    second->setSilent(true);
    startFlockcast(settings(60));
    // Setup under way: both devices have their requests.
    ASSERT_TRUE(waitFor([this] { return !first->setupFrames().empty() && !second->setupFrames().empty(); }, 30000))
        << flockcast->output();
    ::kill(flockcast->pid(), SIGINT);
    // The interrupted run is expected to exit 0, close the session once, write an Aborted result
    // and leave no progress file.
    ASSERT_EQ(0, waitForExit()) << flockcast->output();

    const std::string output = flockcast->output();
    EXPECT_NE(std::string::npos, output.find("Aborted!")) << output;
    EXPECT_EQ(1, count(output, "Closing MCM session...")) << output;
    const Json::Value result = resultFile();
    EXPECT_EQ("Aborted", result["result_message"].asString());
    // An aborted result carries the Unix epoch, with zero microseconds, as complete_time.
    EXPECT_EQ("1970-01-01T00:00:00.000000Z", result["complete_time"].asString());
    EXPECT_FALSE(NRV::System::fileExists(NRV::Paths::map(PROGRESS_PATH)));
    expectMulticastRemoved();
}

// A run that the cloud scheduled reports its progress through kelpcore,
// which puts each report to the cloud service.
class FlockcastRelayTest : public FlockcastTest {
protected:
    void SetUp() override {
        writeBoardFile("/etc/ssl/certs/DigiCert_Global_Root_CA.pem", readFile(certificates.caFile));
        writeBoardFile("/var/run/config/device_info.json", R"({"deviceId": "0012345678", "uuid": "ffffffff"})");
        relayPort = NRV::Testing::freePort(true);
        // This is the standing answer, 200 with "{}", for every PUT the relay makes.
        cloud.answer(200, "{}");
        FlockcastTest::SetUp();
        // An ASSERT in the base SetUp only returns from that function, so its failure is checked
        // here before anything else starts.
        if (HasFatalFailure()) return;
        Json::Value configuration;
        configuration["udp"]["kelpPort"] = relayPort;
        configuration["network"]["gatewayKey"] = "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF";
        configuration["network"]["kelpServer"] = cloud.url("/api/");
        configuration["mqtt"]["enabled"] = true;
        configuration["mqtt"]["host"] = "127.0.0.1";
        configuration["mqtt"]["port"] = m_rig->ports().mqtt;
        writeBoardFile("/etc/kelpcore.conf", compact(configuration));
        kelpcore.reset(new NRV::Testing::Process(
            "kelpcore", {NRV::Testing::builtProgram("kelpcore/kelpcore"), "-c", NRV::Paths::map("/etc/kelpcore.conf")}));
        // The setup waits until kelpcore holds the UDP port, so progress the server relays is not
        // sent before kelpcore listens.
        ASSERT_TRUE(waitFor([this] { return NRV::Testing::holdsPort(kelpcore->pid(), relayPort, NRV::Testing::Transport::UDP); }, 30000)) << kelpcore->output();
    }

    void TearDown() override {
        // The base TearDown stops flockcast and the gateway first, and kelpcore is stopped after
        // them.
        FlockcastTest::TearDown();
        if (kelpcore) kelpcore->stop();
    }

    Json::Value serverConfiguration() override {
        Json::Value configuration = FlockcastTest::serverConfiguration();
        configuration["network"]["kelpEnabled"] = true;
        configuration["udp"]["kelpPort"] = relayPort;
        return configuration;
    }

    // This returns whatever NRV::System::readFile leaves in content, without checking that call's
    // result.
    static std::string readFile(const std::string& path) {
        std::string content;
        NRV::System::readFile(path, content);
        return content;
    }

    // certificates is declared before cloud, so it is constructed first and is ready when cloud's
    // initializer is given it.
    HttpStandIn::TestCertificates certificates =
        HttpStandIn::TestCertificates::make(NRV::Paths::map("/var/tmp/cloud-tls"));
    HttpStandIn::Server cloud{certificates};
    int relayPort = 0;
    std::unique_ptr<NRV::Testing::Process> kelpcore;
};

TEST_F(FlockcastRelayTest, ProgressIsPutToTheOperationThroughTheRelay) {
    Json::Value run = settings();
    run["schedule_source"] = "KELP";
    run["kelpPath"] = "m1/gateways/G/operations/7";
    startFlockcast(run);
    ASSERT_EQ(0, waitForExit()) << flockcast->output() << m_rig->log();

    std::vector<Json::Value> reports;
    // reports is rebuilt from all recorded requests on every poll. The wait ends once the last
    // matching PUT says COMPLETE.
    ASSERT_TRUE(waitFor(
        [&] {
            reports.clear();
            for (const HttpStandIn::Request& request : cloud.requests()) {
                if (request.method != "PUT" || request.path != "/api/m1/gateways/G/operations/7") continue;
                Json::Value body;
                if (Json::Reader().parse(request.body, body)) reports.push_back(body);
            }
            return !reports.empty() && reports.back()["data"]["attributes"]["status_message"] == "COMPLETE";
        },
        30000))
        << flockcast->output() << kelpcore->output();
    // Every report, not only the last, must name operation "7", the final segment of kelpPath.
    for (const Json::Value& report : reports) {
        EXPECT_EQ("7", report["data"]["id"].asString());
        EXPECT_EQ("operations", report["data"]["type"].asString());
        EXPECT_EQ("Multicast Message Progress", report["data"]["attributes"]["description"].asString());
    }
    const Json::Value& last = reports.back()["data"]["attributes"];
    // The final report must list both devices as listeners and as successes.
    EXPECT_EQ(2u, last["listeners"].size());
    EXPECT_EQ(2u, last["results"]["success"].size()) << compact(last);
    EXPECT_EQ("KELP", resultFile()["schedule_source"].asString());
}

}  // namespace FlockcastCases
}  // namespace
