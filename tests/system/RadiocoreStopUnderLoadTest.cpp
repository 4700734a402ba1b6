// radiocore stopped by SIGTERM in the middle of a steady stream of uplinks:
// every uplink it accepted (its counter saved, so that a resend is refused as
// a replay) must have had its "up" event published before it went.
#include <gtest/gtest.h>

#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HttpClient.h"
#include "RadiocoreTraffic.h"
#include "ServiceRig.h"
#include "TestRoot.h"

namespace {
namespace RadiocoreStopUnderLoadCases {

using namespace NRV::Testing;

const char* const CONFIG_PATH = "/etc/radiocore/radiocore.conf";
const char* const LOG_PATH = "/var/log/radiocore.log";
const uint64_t GATEWAY_EUI = 0x0080000000a01234ull;
const int DEBUG_LEVEL = 50;
const int EVENT_TIMEOUT_MS = 30000;
// Devices taking turns in the stream, so that several packet threads are at
// work at once without a device's frames overtaking each other.
const uint32_t STREAM_DEVICES = 16;
// Datagrams sent before the SIGTERM; the stream goes on until radiocore has
// gone. The bound only ends a stream whose radiocore never stops.
const int SENT_BEFORE_STOP = 400;
const int STREAM_LIMIT = 100000;
const char* const AFTER_RESTART = "after";

// "0011223300000000" as the event topics write it: "00-11-22-33-00-00-00-00".
std::string euiText(const std::string& hex) {
    std::string text;
    for (std::size_t i = 0; i < hex.size(); i += 2) text += (text.empty() ? "" : "-") + hex.substr(i, 2);
    return text;
}

std::string upTopic(const AbpDevice& device) { return "lora/" + euiText(device.devEui) + "/up"; }

// Each test runs radiocore in a root of its own: no database, counters or
// log of another test in the same program reach it.
class RadiocoreStopUnderLoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = createNestedRoot("radiocore-stop");
        writeFileInRoot(root, "/var/run/config/device_info.json", R"({"deviceId": "20304050"})");
        for (uint32_t index = 0; index <= STREAM_DEVICES; ++index) devices.push_back(abpDevice(index));
        ASSERT_TRUE(broker.start());
        ASSERT_TRUE(events.start(broker.port(), "lora/#"));
        ASSERT_TRUE(provisionAbpDevices(devices, root));
        ports = freeRadiocorePorts(broker.port());
        writeFileInRoot(root, CONFIG_PATH, radiocoreConfiguration(ports, DEBUG_LEVEL));
    }

    void TearDown() override {
        stopStream();
        if (radiocore) radiocore->stop(60000);
    }

    void startRadiocore() {
        radiocore.reset(new Process("radiocore", {builtProgram("radiocore/radiocore"), "-c", CONFIG_PATH, "-l",
                                                  LOG_PATH},
                                    {{"NRV_ROOT", root}}));
        ASSERT_EQ(4u, forwarder.exchange(ports.upstream, forwarderDatagram(0, 1, GATEWAY_EUI, "{}")).size()) << log();
        ASSERT_TRUE(forwarder.pull(ports.downstream, GATEWAY_EUI)) << log();
    }

    void sendUplink(ForwarderSocket& socket, const AbpDevice& device, uint32_t frameCounter,
                    const std::string& payload) {
        const std::string rxpk = rxpkJson(uplinkFrame(device, frameCounter, 5, payload));
        socket.send(ports.upstream,
                    forwarderDatagram(0, static_cast<uint16_t>(frameCounter), GATEWAY_EUI, "{\"rxpk\":[" + rxpk + "]}"));
    }

    // One uplink every 2 ms, the devices in turn, each counting up from 1.
    void startStream() {
        streaming = true;
        stream = std::thread([this] {
            ForwarderSocket socket;
            for (int n = 0; streaming && n < STREAM_LIMIT; ++n) {
                const AbpDevice& device = devices[static_cast<std::size_t>(n) % STREAM_DEVICES];
                sendUplink(socket, device, static_cast<uint32_t>(n) / STREAM_DEVICES + 1, "load");
                ++sent;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }

    void stopStream() {
        streaming = false;
        if (stream.joinable()) stream.join();
    }

    // The highest frame counter of the device's "up" events (0 without any).
    unsigned highestPublished(const AbpDevice& device) {
        unsigned highest = 0;
        for (const std::string& payload : events.payloadsOn(upTopic(device)))
            highest = std::max(highest, parseJsonBody(payload)["fcnt"].asUInt());
        return highest;
    }

    bool hasUp(const AbpDevice& device, unsigned frameCounter, const std::string& data) {
        for (const std::string& payload : events.payloadsOn(upTopic(device))) {
            const Json::Value event = parseJsonBody(payload);
            if (event["fcnt"].asUInt() == frameCounter && event["data"].asString() == data) return true;
        }
        return false;
    }

    std::string log() const {
        return readFileInRoot(root, LOG_PATH) + (radiocore ? radiocore->outputSinceStart() : std::string());
    }

    std::string root;
    MosquittoRig broker;
    MqttSubscriber events;
    std::vector<AbpDevice> devices;  // the stream's, then one more
    RadiocorePorts ports;
    ForwarderSocket forwarder;
    std::unique_ptr<Process> radiocore;
    std::thread stream;
    std::atomic<bool> streaming{false};
    std::atomic<int> sent{0};
};

TEST_F(RadiocoreStopUnderLoadTest, EveryUplinkAcceptedBeforeSigtermHasItsUpEvent) {
    startRadiocore();
    startStream();
    ASSERT_TRUE(waitFor([this] { return sent >= SENT_BEFORE_STOP; }, EVENT_TIMEOUT_MS));
    EXPECT_EQ(0, radiocore->stop(60000)) << log();
    stopStream();
    EXPECT_NE(std::string::npos, log().find("DB Backup complete")) << log();
    EXPECT_EQ(std::string::npos, log().find("events left at shut-down")) << log();

    // The restarted server knows each device's counter from the final backup
    // alone. Its first event comes after every event of the stopped one.
    startRadiocore();
    const AbpDevice& newcomer = devices.back();
    sendUplink(forwarder, newcomer, 1, AFTER_RESTART);
    ASSERT_TRUE(waitFor([&] { return highestPublished(newcomer) == 1; }, EVENT_TIMEOUT_MS)) << log();

    // The next counter after the last one published must still be new to
    // the server; an uplink accepted without its event would make it a
    // replay.
    std::vector<unsigned> published;
    unsigned total = 0;
    for (uint32_t index = 0; index < STREAM_DEVICES; ++index) {
        published.push_back(highestPublished(devices[index]));
        total += published.back();
        sendUplink(forwarder, devices[index], published.back() + 1, AFTER_RESTART);
    }
    ASSERT_GT(total, 0u) << "no uplink was accepted before the stop" << log();
    const std::string afterData = "YWZ0ZXI=";  // "after"
    const bool allAccepted = waitFor(
        [&] {
            for (uint32_t index = 0; index < STREAM_DEVICES; ++index) {
                if (!hasUp(devices[index], published[index] + 1, afterData)) return false;
            }
            return true;
        },
        EVENT_TIMEOUT_MS);
    if (!allAccepted) {
        for (uint32_t index = 0; index < STREAM_DEVICES; ++index) {
            EXPECT_TRUE(hasUp(devices[index], published[index] + 1, afterData))
                << "device " << index << ": counter " << published[index] + 1
                << " refused after the restart; the last published before the stop was " << published[index];
        }
    }
    EXPECT_EQ(0, radiocore->stop(60000)) << log();
}

}  // namespace RadiocoreStopUnderLoadCases
}  // namespace
