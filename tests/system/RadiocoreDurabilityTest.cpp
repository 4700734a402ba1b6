// radiocore's database when the process dies: a kill under steady traffic
// loses no frame counter, and every file that holds session keys is the
// owner's alone.
#include <gtest/gtest.h>

#include <json/json.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Database/DatabaseBackup.h"
#include "Database/DatabaseSettings.h"
#include "HttpClient.h"
#include "RadiocoreTraffic.h"
#include "ServiceRig.h"
#include "TestRoot.h"

namespace {
namespace RadiocoreDurabilityCases {

using namespace NRV::Testing;

const char* const CONFIG_PATH = "/etc/radiocore/radiocore.conf";
const char* const LOG_PATH = "/var/log/radiocore.log";
const uint64_t GATEWAY_EUI = 0x0080000000a01234ull;
const uint32_t DEVICE_COUNT = 4;
const int EVENT_TIMEOUT_MS = 30000;
const int DEBUG_LEVEL = 50;
// Uplinks each device has had acknowledged before the kill.
const unsigned UPLINKS_BEFORE_KILL = 15;
// One datagram every 5 ms: about 200 uplinks a second.
const auto SEND_PAUSE = std::chrono::milliseconds(5);

// "00-11-22-33-00-00-00-02" for "0011223300000002".
std::string euiText(const std::string& hex) {
    std::string text;
    for (std::size_t index = 0; index < hex.size(); index += 2) text += (text.empty() ? "" : "-") + hex.substr(index, 2);
    return text;
}

unsigned modeOf(const std::string& root, const std::string& boardPath) {
    struct stat info;
    if (::stat((root + boardPath).c_str(), &info) != 0) return 0;
    return info.st_mode & 0777u;
}

std::size_t countOf(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Each test runs radiocore in a root of its own: no database, counters or
// log of another test in the same program reach it.
class RadiocoreDurabilityTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = createNestedRoot("radiocore-durability");
        writeFileInRoot(root, "/var/run/config/device_info.json", R"({"deviceId": "20304050"})");
        ASSERT_TRUE(broker.start());
        ASSERT_TRUE(events.start(broker.port(), "lora/+/up"));
        for (uint32_t index = 0; index < DEVICE_COUNT; ++index) devices.push_back(abpDevice(index));
        ASSERT_TRUE(provisionAbpDevices(devices, root));
        ports = freeRadiocorePorts(broker.port());
        writeFileInRoot(root, CONFIG_PATH, radiocoreConfiguration(ports, DEBUG_LEVEL));
    }

    // Starts radiocore, under `umask` when one is given, and waits until
    // its receive loop answers.
    void startRadiocore(const char* umask = nullptr) {
        std::vector<std::string> argv = {builtProgram("radiocore/radiocore"), "-c", CONFIG_PATH, "-l", LOG_PATH};
        if (umask != nullptr) {
            argv.insert(argv.begin(), {"/bin/sh", "-c", std::string("umask ") + umask + " && exec \"$@\"", "sh"});
        }
        radiocore.reset(new Process("radiocore", argv, {{"NRV_ROOT", root}}));
        ASSERT_EQ(4u, forwarder.exchange(ports.upstream, forwarderDatagram(0, 1, GATEWAY_EUI, "{}")).size()) << log();
        // Uplinks count only from gateways that have pulled.
        ASSERT_TRUE(forwarder.pull(ports.downstream, GATEWAY_EUI)) << log();
    }

    void sendUplink(ForwarderSocket& socket, const AbpDevice& device, uint32_t frameCounter) {
        const std::string rxpk = rxpkJson(uplinkFrame(device, frameCounter, 5, "reading"));
        socket.send(ports.upstream, forwarderDatagram(0, 0x1234, GATEWAY_EUI, "{\"rxpk\":[" + rxpk + "]}"));
    }

    static std::string upTopic(const AbpDevice& device) { return "lora/" + euiText(device.devEui) + "/up"; }

    // The "up" events of the device with this frame counter.
    std::size_t upsWith(const AbpDevice& device, uint32_t frameCounter) {
        std::size_t count = 0;
        for (const std::string& payload : events.payloadsOn(upTopic(device))) {
            if (parseJsonBody(payload)["fcnt"].asUInt() == frameCounter) ++count;
        }
        return count;
    }

    // The highest frame counter acknowledged with an "up" event.
    uint32_t lastAcknowledged(const AbpDevice& device) {
        uint32_t highest = 0;
        for (const std::string& payload : events.payloadsOn(upTopic(device))) {
            highest = std::max(highest, parseJsonBody(payload)["fcnt"].asUInt());
        }
        return highest;
    }

    std::string log() const {
        return readFileInRoot(root, LOG_PATH) + (radiocore ? radiocore->outputSinceStart() : std::string());
    }

    std::string root;
    MosquittoRig broker;
    MqttSubscriber events;
    std::vector<AbpDevice> devices;
    RadiocorePorts ports;
    ForwarderSocket forwarder;
    std::unique_ptr<Process> radiocore;
};

TEST_F(RadiocoreDurabilityTest, AKillUnderSteadyUplinksLosesNoFrameCounter) {
    startRadiocore();

    // A packet forwarder that keeps sending, round the devices, while the
    // server is killed.
    std::vector<std::atomic<uint32_t>> lastSent(DEVICE_COUNT);
    std::atomic<bool> sending{true};
    std::thread player([&] {
        ForwarderSocket socket;
        for (uint32_t turn = 0; sending; ++turn) {
            const uint32_t index = turn % DEVICE_COUNT;
            const uint32_t frameCounter = lastSent[index] + 1;
            sendUplink(socket, devices[index], frameCounter);
            lastSent[index] = frameCounter;
            std::this_thread::sleep_for(SEND_PAUSE);
        }
    });
    const bool acknowledged = waitFor(
        [&] {
            for (const AbpDevice& device : devices) {
                if (lastAcknowledged(device) < UPLINKS_BEFORE_KILL) return false;
            }
            return true;
        },
        EVENT_TIMEOUT_MS);
    ::kill(radiocore->pid(), SIGKILL);
    EXPECT_TRUE(waitFor([&] { return !radiocore->isRunning(); }, EVENT_TIMEOUT_MS));
    sending = false;
    player.join();
    ASSERT_TRUE(acknowledged) << log();

    std::vector<uint32_t> acknowledgedBeforeKill;
    for (const AbpDevice& device : devices) acknowledgedBeforeKill.push_back(lastAcknowledged(device));

    startRadiocore();
    for (uint32_t index = 0; index < DEVICE_COUNT; ++index) {
        const AbpDevice& device = devices[index];
        const uint32_t last = acknowledgedBeforeKill[index];
        SCOPED_TRACE(device.devEui + " acknowledged up to " + std::to_string(last));
        // The last acknowledged uplink, played again, is a replay.
        const std::string dropped = "ED:" + euiText(device.devEui) + "|DROP-PKT|";
        const std::size_t droppedBefore = countOf(log(), dropped);
        sendUplink(forwarder, device, last);
        ASSERT_TRUE(waitFor([&] { return countOf(log(), dropped) > droppedBefore; }, EVENT_TIMEOUT_MS)) << log();
        // The device's next uplink goes through.
        const uint32_t next = lastSent[index] + 1;
        sendUplink(forwarder, device, next);
        ASSERT_TRUE(waitFor([&] { return upsWith(device, next) == 1; }, EVENT_TIMEOUT_MS)) << log();
        EXPECT_EQ(1u, upsWith(device, last));
    }
    EXPECT_EQ(0, radiocore->stop(15000)) << log();
}

TEST_F(RadiocoreDurabilityTest, EveryDatabaseFileIsTheOwnersAloneWhateverTheUmask) {
    // radiocore creates its run directory, working copy and source file
    // itself; the backups it rewrites at the final backup.
    const DatabaseSettings& settings = databaseSettings();
    const std::string runDirectory = settings.runDirectory + "/lora";
    ASSERT_EQ(0, std::system(("rm -rf '" + root + runDirectory + "'").c_str()));

    startRadiocore("0");
    sendUplink(forwarder, devices.front(), 1);
    ASSERT_TRUE(waitFor([&] { return upsWith(devices.front(), 1) == 1; }, EVENT_TIMEOUT_MS)) << log();
    std::map<std::string, unsigned> modes;
    const std::string working = settings.workingPath();
    for (const std::string& path : {working, working + "-wal", working + "-shm"}) modes[path] = modeOf(root, path);
    EXPECT_EQ(0700u, modeOf(root, runDirectory));
    ASSERT_EQ(0, radiocore->stop(15000)) << log();

    const std::string& base = settings.backupBasePath;
    for (const std::string& path :
         {working, settings.sourcePath, DatabaseBackup::copyPath(base, 1), DatabaseBackup::checksumPath(base, 1),
          DatabaseBackup::copyPath(base, 2), DatabaseBackup::checksumPath(base, 2)}) {
        modes[path] = modeOf(root, path);
    }
    for (const auto& mode : modes) EXPECT_EQ(0600u, mode.second) << mode.first;
    const ScopedRoot inRoot(root);  // the check reads the backups at their board paths
    EXPECT_TRUE(DatabaseBackup::checkPair(base, 1).sound);
}

TEST_F(RadiocoreDurabilityTest, TheBoardLayoutCreatesTheDatabaseDirectoriesForTheOwnerAlone) {
    const ScopedRoot inRoot(root);
    const mode_t savedUmask = ::umask(0);
    ApiServerRig::layOutBoardFiles();
    ::umask(savedUmask);
    EXPECT_EQ(0700u, modeOf(root, "/var/run/lora"));
    EXPECT_EQ(0700u, modeOf(root, "/var/config/lora"));
}

}  // namespace RadiocoreDurabilityCases
}  // namespace
