// radiocore takes a burst of uplinks far faster than it handles them: the
// datagrams wait for the packet workers, and every uplink gets its "up".
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "RadiocoreTraffic.h"
#include "ServiceRig.h"
#include "TestRoot.h"

namespace {

using namespace NRV::Testing;

const char* const CONFIG_PATH = "/etc/radiocore/radiocore.conf";
const char* const LOG_PATH = "/var/log/radiocore.log";
const uint64_t GATEWAY_EUI = 0x0080000000a01234ull;
const int INFO_LEVEL = 30;
const uint32_t BURST = 1000;
// A generous bound for a loaded machine; the test ends as soon as the last
// event is in.
const int EVENTS_TIMEOUT_MS = 180000;

// "lora/<DevEUI>/up"; the application's copies have more levels.
bool isDeviceUpTopic(const std::string& topic) {
    const std::string end = "/up";
    return topic.size() > end.size() && topic.compare(topic.size() - end.size(), end.size(), end) == 0 &&
           std::count(topic.begin(), topic.end(), '/') == 2;
}

TEST(RadiocoreUplinkBurstTest, EveryUplinkOfABurstIsPublished) {
    writeBoardFile("/var/run/config/device_info.json", R"({"deviceId": "20304050"})");
    // One uplink per device: a device's frames are never in flight together.
    std::vector<AbpDevice> devices;
    for (uint32_t index = 0; index < BURST; ++index) devices.push_back(abpDevice(index));
    ASSERT_TRUE(provisionAbpDevices(devices));

    MosquittoRig broker;
    ASSERT_TRUE(broker.start());
    std::mutex upMutex;
    std::set<std::string> upTopics;
    MqttSubscriber events([&](const std::string& topic, const std::string&) {
        if (!isDeviceUpTopic(topic)) return;
        std::lock_guard<std::mutex> guard(upMutex);
        upTopics.insert(topic);
    });
    ASSERT_TRUE(events.start(broker.port(), "lora/#"));
    const RadiocorePorts ports = freeRadiocorePorts(broker.port());
    writeBoardFile(CONFIG_PATH, radiocoreConfiguration(ports, INFO_LEVEL));
    Process radiocore("radiocore", {builtProgram("radiocore/radiocore"), "-c", CONFIG_PATH, "-l", LOG_PATH});
    const auto log = [&] { return readBoardFile(LOG_PATH) + radiocore.output(); };
    ForwarderSocket forwarder;
    ASSERT_EQ(4u, forwarder.exchange(ports.upstream, forwarderDatagram(0, 1, GATEWAY_EUI, "{}")).size()) << log();
    ASSERT_EQ(4u, forwarder.exchange(ports.downstream, forwarderDatagram(2, 2, GATEWAY_EUI)).size()) << log();

    std::vector<std::vector<uint8_t>> datagrams;
    for (uint32_t index = 0; index < BURST; ++index) {
        const std::string rxpk = rxpkJson(uplinkFrame(devices[index], 1, 5, "burst"));
        datagrams.push_back(forwarderDatagram(0, static_cast<uint16_t>(index), GATEWAY_EUI, "{\"rxpk\":[" + rxpk + "]}"));
    }
    ForwarderSocket burst;
    for (const std::vector<uint8_t>& datagram : datagrams) ASSERT_TRUE(burst.send(ports.upstream, datagram));

    const auto published = [&] {
        std::lock_guard<std::mutex> guard(upMutex);
        return upTopics.size();
    };
    EXPECT_TRUE(waitFor([&] { return published() == BURST; }, EVENTS_TIMEOUT_MS))
        << published() << " of " << BURST << " published\n"
        << log();
    EXPECT_EQ(std::string::npos, log().find("Receive queue full")) << log();
}

}  // namespace
