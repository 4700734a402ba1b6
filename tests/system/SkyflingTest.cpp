// skyfling against a running radiocore, mosquitto, radioctl and class C test
// devices behind a packet forwarder: the fragmentation session set up by
// unicast on FPort 201, the image broadcast to the group as data fragments
// and parity, the devices rebuilding it and reporting its checksum, and the
// result file; then the runs that end early or are refused.
#include <gtest/gtest.h>
#include <json/json.h>
#include <signal.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "LoraApp/Base64.h"
#include "LoraApp/Eui64.h"
#include "LoraApp/NetworkServerQuery.h"
#include "MulticastTestDevice.h"
#include "RadiocoreConsole.h"
#include "RadiocoreTraffic.h"
#include "ServiceRig.h"
#include "TestJson.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"
#include "nrv/Text.h"

namespace {
namespace SkyflingCases {

using TestJson::compact;
namespace Query = NRV::LoRa::NetworkServerQuery;
using NRV::LoRa::Eui64;
using NRV::Testing::MulticastTestDevice;
using NRV::Testing::MulticastTestGateway;
using NRV::Testing::readBoardFile;
using NRV::Testing::waitFor;
using NRV::Testing::writeBoardFile;
using Bytes = std::vector<uint8_t>;

const uint64_t GATEWAY_EUI = 0x0080000000a00030ull;
const Eui64 MULTICAST_EUI(0x008000ff00000030ull);
const char* const FOTA_DIRECTORY = "/var/run/.fota";
const char* const IMAGE_PATH = "/var/run/.fota/fw.bin";
const char* const SETTINGS_PATH = "/var/run/.fota/f.json";
const char* const RESULT_PATH = "/var/run/.fota/r.json";
const char* const PROGRESS_PATH = "/var/log/p.json";
// The network server keeps at most this many downlinks per device.
const int DEVICE_QUEUE_SIZE = 8;
const int RUN_TIMEOUT_MS = 300000;
// Instead of the program's 120 s: a silent device is judged after
// setupWaitTime + 10 s, in three rounds that still leave an answering
// device seconds to spare on a busy machine.
const int SETUP_MARGIN_SECONDS = 10;

Bytes decodeData(const std::string& payload) {
    Json::Value request;
    if (!Json::Reader().parse(payload, request)) return {};
    uint8_t bytes[256];
    const std::string text = request["data"].asString();
    return Bytes(bytes, bytes + NRV::LoRa::Base64::decode(bytes, text.c_str(), sizeof bytes));
}

// A 1001-byte image: 51 fragments of 20 bytes, the last with 19 of fill.
std::string image() {
    std::string bytes(1001, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 31 + 7) & 0xFF);
    return bytes;
}

class SkyflingTest : public ::testing::Test {
protected:
    void SetUp() override {
        NRV::Testing::RadiocoreConsoleRig::Options options;
        Json::Value configuration;
        configuration["test"]["disableDutyCycle"] = true;
        configuration["lora"]["rx2Datarate"] = 5;
        configuration["lora"]["deviceQueueSize"] = DEVICE_QUEUE_SIZE;
        options.extraConfiguration = compact(configuration);
        m_rig.reset(new NRV::Testing::RadiocoreConsoleRig(options));
        ASSERT_TRUE(m_rig->start()) << m_rig->log();
        writeBoardFile("/usr/bin/radioctl",
                       "#!/bin/sh\nexec " +
                           NRV::System::shellQuote(NRV::Testing::builtProgram("platform/radioctl")) + " -p " +
                           std::to_string(m_rig->consolePort()) + " \"$@\"\n",
                       0755);
        NRV::Testing::removeBoardPath(RESULT_PATH);
        NRV::Testing::removeBoardPath(PROGRESS_PATH);
        writeBoardFile(IMAGE_PATH, image());

        first.reset(new MulticastTestDevice(NRV::Testing::abpDevice(31)));
        second.reset(new MulticastTestDevice(NRV::Testing::abpDevice(32)));
        third.reset(new MulticastTestDevice(NRV::Testing::abpDevice(33)));
        gateway.reset(new MulticastTestGateway(m_rig->ports(), GATEWAY_EUI, devices()));
        ASSERT_TRUE(gateway->start()) << m_rig->log();
        for (MulticastTestDevice* device : devices()) {
            const NRV::Testing::AbpDevice& identity = device->identity();
            const Eui64 eui(identity.devEui);
            ASSERT_TRUE(Query::addDevice(eui, 'C'));
            ASSERT_TRUE(Query::addSession(eui, NRV::Text::formatHex(identity.devAddr, 8), "000000",
                                          identity.applicationSessionKey.text(), identity.networkSessionKey.text(),
                                          false, 'C'))
                << m_rig->log();
        }
        ASSERT_TRUE(downlinks.start(m_rig->ports().mqtt, "lora/+/down"));
        ASSERT_TRUE(multicastEvents.start(m_rig->ports().mqtt, "lora/" + MULTICAST_EUI.toString() + "/+"));
    }

    void TearDown() override {
        if (skyfling && skyfling->isRunning()) skyfling->stop();
        if (gateway) gateway->stop();
        // Tests that share a process share the root and the server's
        // database: the next one finds no device of this one.
        for (MulticastTestDevice* device : devices()) {
            if (device == nullptr) continue;
            const Eui64 eui(device->identity().devEui);
            Query::deleteSession(eui);
            Query::deleteDevice(eui);
        }
        Query::deleteSession(MULTICAST_EUI);
        Query::deleteDevice(MULTICAST_EUI);
    }

    std::vector<MulticastTestDevice*> devices() { return {first.get(), second.get(), third.get()}; }

    // The session opens `setupSeconds` from now (20 s by default: room for
    // the multicast setup's retry rounds on a busy machine); the
    // fragmentation setup waits that and SETUP_MARGIN_SECONDS more.
    Json::Value settings(const std::vector<MulticastTestDevice*>& to, int setupSeconds = 20) {
        Json::Value value;
        value["transmission_type"] = "FOTA";
        value["fotaFile"] = "fw.bin";
        value["multicastDeveui"] = MULTICAST_EUI.toString();
        for (MulticastTestDevice* device : to) {
            value["endDeviceDeveuis"].append(Eui64(device->identity().devEui).toString());
        }
        value["launchTimeFromSetupTime"] = setupSeconds;
        value["setupWaitTime"] = setupSeconds;
        value["fragmentationSetupMargin"] = SETUP_MARGIN_SECONDS;
        value["sleep_time"] = 0;
        value["ssleep_time"] = 0;
        value["psleep_time"] = 0;
        return value;
    }

    void startSkyfling(const Json::Value& settingsFile, const std::vector<std::string>& extraArguments = {}) {
        writeBoardFile(SETTINGS_PATH, compact(settingsFile));
        std::vector<std::string> argv{NRV::Testing::builtProgram("skyfling/skyfling"),
                                      "-d",
                                      FOTA_DIRECTORY,
                                      "-j",
                                      NRV::Paths::map(SETTINGS_PATH),
                                      "-resultfile",
                                      NRV::Paths::map(RESULT_PATH),
                                      "-progfile",
                                      NRV::Paths::map(PROGRESS_PATH),
                                      "-vv"};
        argv.insert(argv.end(), extraArguments.begin(), extraArguments.end());
        skyfling.reset(new NRV::Testing::Process("skyfling-" + std::to_string(++runs), argv));
    }

    int waitForExit() {
        EXPECT_TRUE(waitFor([this] { return !skyfling->isRunning(); }, RUN_TIMEOUT_MS)) << skyfling->output();
        return skyfling->stop();
    }

    Json::Value resultFile() {
        Json::Value result;
        EXPECT_TRUE(Json::Reader().parse(readBoardFile(RESULT_PATH), result)) << readBoardFile(RESULT_PATH);
        return result;
    }

    static Json::Value reportOf(const Json::Value& result, const MulticastTestDevice& device) {
        const std::string eui = Eui64(device.identity().devEui).toString();
        for (const Json::Value& report : result["reports"]) {
            if (report["eui"].asString() == eui) return report;
        }
        return Json::Value();
    }

    std::vector<std::string> downlinksTo(const MulticastTestDevice& device) {
        return downlinks.payloadsOn("lora/" + Eui64(device.identity().devEui).toString() + "/down");
    }

    std::unique_ptr<NRV::Testing::RadiocoreConsoleRig> m_rig;
    std::unique_ptr<MulticastTestDevice> first;
    std::unique_ptr<MulticastTestDevice> second;
    std::unique_ptr<MulticastTestDevice> third;
    std::unique_ptr<MulticastTestGateway> gateway;
    std::unique_ptr<NRV::Testing::Process> skyfling;
    NRV::Testing::MqttSubscriber downlinks;
    NRV::Testing::MqttSubscriber multicastEvents;
    static int runs;
};

int SkyflingTest::runs = 0;

// One run for three devices, as the radio takes its time: the first reports
// the right checksum, the second a wrong one, the third never answers the
// fragmentation setup (three rounds of (setupWaitTime + margin) / 3 seconds).
TEST_F(SkyflingTest, DevicesRebuildTheImageAndTheirChecksumsAreJudged) {
    second->fragmentation().setWrongChecksum(true);
    third->fragmentation().setSetupSilent(true);
    startSkyfling(settings(devices()), {"-rminput"});
    ASSERT_EQ(0, waitForExit()) << skyfling->output() << m_rig->log();
    const std::string output = skyfling->output();

    // The setup goes to each device by unicast: group 0, 51 fragments of
    // 20 bytes, block-ack delay 0, 19 bytes of fill, descriptor 0.
    for (MulticastTestDevice* device : devices()) {
        const std::vector<std::string> unicast = downlinksTo(*device);
        // One setup request a round: once for those that answer, three
        // times for the silent one.
        EXPECT_EQ(device == third.get() ? 3 : 1,
                  std::count(unicast.begin(), unicast.end(), R"({"data":"AgEzABQAEwAAAAA=","port":201})"))
            << output;
    }

    // To the group: data fragments 1 to 51, then exactly seven parity
    // fragments (52 to 58) before the first status request.
    std::vector<uint16_t> numbers;
    int inFlight = 0;
    int mostInFlight = 0;
    bool statusSeen = false;
    for (const NRV::Testing::MqttSubscriber::Message& message : multicastEvents.messages()) {
        const std::string event = message.topic.substr(message.topic.rfind('/') + 1);
        if (event == "packet_sent" && message.topic == "lora/" + MULTICAST_EUI.toString() + "/packet_sent") {
            inFlight = std::max(0, inFlight - 1);
        }
        if (event != "down") continue;
        ++inFlight;
        mostInFlight = std::max(mostInFlight, inFlight);
        const Bytes bytes = decodeData(message.payload);
        ASSERT_GE(bytes.size(), 2u) << message.payload;
        if (bytes[0] == 0x01) statusSeen = true;
        if (bytes[0] == 0x08 && bytes.size() >= 3 && !statusSeen) {
            numbers.push_back(static_cast<uint16_t>(bytes[1] | (bytes[2] << 8)));
        }
    }
    EXPECT_TRUE(statusSeen) << output;
    std::vector<uint16_t> expected;
    for (uint16_t number = 1; number <= 58; ++number) expected.push_back(number);
    EXPECT_EQ(expected, numbers) << output;
    // Never more than half the device queue waits to be sent.
    EXPECT_LE(mostInFlight, DEVICE_QUEUE_SIZE / 2) << output;
    EXPECT_GT(mostInFlight, 0);

    const std::string file = image();
    for (MulticastTestDevice* device : {first.get(), second.get()}) {
        ASSERT_TRUE(device->fragmentation().rebuilt()) << output;
        EXPECT_EQ(Bytes(file.begin(), file.end()), device->fragmentation().file());
        EXPECT_EQ(2, device->fragmentation().rebuiltFragments());
    }
    const auto hasAnswer = [](const std::vector<std::string>& payloads, const char* data) {
        return std::find(payloads.begin(), payloads.end(), std::string(R"({"data":")") + data + R"(","port":201})") !=
               payloads.end();
    };
    EXPECT_TRUE(hasAnswer(downlinksTo(*first), "gAE=")) << output;
    EXPECT_TRUE(hasAnswer(downlinksTo(*second), "gAA=")) << output;

    const Json::Value result = resultFile();
    EXPECT_EQ("Complete", result["result_message"].asString()) << compact(result);
    EXPECT_EQ("FOTA", result["transmission_type"].asString());
    ASSERT_EQ(1u, result["success"].size()) << compact(result);
    EXPECT_EQ(Eui64(first->identity().devEui).toString(), result["success"][0].asString());
    ASSERT_EQ(2u, result["failed"].size()) << compact(result);
    EXPECT_EQ("File CRC was incorrect.", reportOf(result, *second)["failure_reason"].asString())
        << compact(result);
    EXPECT_EQ("No response to fragmentation session setup from end-device.",
              reportOf(result, *third)["failure_reason"].asString())
        << compact(result);
    EXPECT_NE(std::string::npos, output.find("Frag|Setup retry round #2")) << output;
    // -rminput: the image is gone, as are the settings and progress files.
    EXPECT_FALSE(NRV::System::fileExists(NRV::Paths::map(IMAGE_PATH)));
    EXPECT_FALSE(NRV::System::fileExists(NRV::Paths::map(SETTINGS_PATH)));
    EXPECT_FALSE(NRV::System::fileExists(NRV::Paths::map(PROGRESS_PATH)));
}

TEST_F(SkyflingTest, InterruptWhileBroadcastingWritesAnAbortedResult) {
    // One device answers at once: the broadcast needs no more lead time
    // than the message runs of flockcast get.
    startSkyfling(settings({first.get()}, 8));
    ASSERT_TRUE(waitFor([this] { return first->fragmentation().heard().size() > 5; }, RUN_TIMEOUT_MS))
        << skyfling->output();
    ::kill(skyfling->pid(), SIGINT);
    ASSERT_EQ(0, waitForExit()) << skyfling->output();
    EXPECT_NE(std::string::npos, skyfling->output().find("Aborted!")) << skyfling->output();
    EXPECT_EQ("Aborted", resultFile()["result_message"].asString());
    EXPECT_FALSE(NRV::System::fileExists(NRV::Paths::map(PROGRESS_PATH)));
}

TEST_F(SkyflingTest, ImagesThatCannotBeSentWhollyFailEveryDevice) {
    const struct {
        const char* name;
        std::string fotaFile;
        std::size_t size;
    } cases[] = {
        // 20-byte fragments: one more byte than one fragmentation session
        // holds (16383 fragments).
        {"two slices", "big.bin", 16383 * 20 + 1},
        {"outside the directory", "../outside.bin", 100},
        {"missing", "none.bin", 0},
    };
    for (const auto& c : cases) {
        if (c.size > 0) writeBoardFile(std::string(FOTA_DIRECTORY) + "/" + c.fotaFile, std::string(c.size, 'x'));
        Json::Value run = settings(devices());
        run["fotaFile"] = c.fotaFile;
        run["max_packet_size"] = 23;
        NRV::Testing::removeBoardPath(RESULT_PATH);
        startSkyfling(run, {"-rminput"});
        ASSERT_EQ(0, waitForExit()) << c.name << skyfling->output();
        const Json::Value result = resultFile();
        EXPECT_EQ("Failed", result["result_message"].asString()) << c.name;
        ASSERT_EQ(3u, result["failed"].size()) << c.name << compact(result);
        EXPECT_EQ("Could not fragment file.", reportOf(result, *first)["failure_reason"].asString()) << c.name;
    }
    EXPECT_TRUE(first->setupFrames().empty()) << "nothing was sent";
    // -rminput removes a refused image in the directory, never one outside.
    EXPECT_FALSE(NRV::System::fileExists(NRV::Paths::map("/var/run/.fota/big.bin")));
    EXPECT_TRUE(NRV::System::fileExists(NRV::Paths::map("/var/run/outside.bin")));
}

}  // namespace SkyflingCases
}  // namespace
