// Memory and start-up time of radiocore with many stored devices: ABP
// devices are provisioned in its database, mosquitto and the built radiocore
// run in a private root (on /dev/shm when there is one), and once radiocore
// answers a packet forwarder its resident memory is read from /proc. One
// uplink per device can follow (--uplinks), so that the state a device keeps
// once it has been heard counts as well.
//
//   device_memory [--devices n] [--startup-timeout s] [--uplinks] [--keep-root]
//
// Per-device figures come from two runs: (VmRSS with n devices - VmRSS with
// 0) / n. Not run by ctest.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "LoadGenerator.h"
#include "RadiocoreTraffic.h"
#include "ServiceRig.h"
#include "nrv/Paths.h"

namespace {

using namespace NRV::Testing;
using Clock = std::chrono::steady_clock;

const char* const CONFIG_PATH = "/etc/radiocore/radiocore.conf";
const char* const LOG_PATH = "/var/log/radiocore.log";
const uint64_t GATEWAY = 0x0080000000b00000ull;

struct Options {
    int devices = 10000;
    int startupTimeoutSeconds = 120;
    bool uplinks = false;
    bool keepRoot = false;
};

bool readOptions(int argc, char** argv, Options& options) {
    for (int index = 1; index < argc; ++index) {
        const std::string word = argv[index];
        if (word == "--keep-root") options.keepRoot = true;
        else if (word == "--uplinks") options.uplinks = true;
        else if (index + 1 >= argc) return false;
        else if (word == "--devices") options.devices = std::atoi(argv[++index]);
        else if (word == "--startup-timeout") options.startupTimeoutSeconds = std::atoi(argv[++index]);
        else return false;
    }
    return options.devices >= 0 && options.startupTimeoutSeconds > 0;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void printMemory(const char* when, pid_t pid) {
    std::printf("%-24s VmRSS %llu kB, VmHWM %llu kB\n", when,
                static_cast<unsigned long long>(processStatusKb(pid, "VmRSS")),
                static_cast<unsigned long long>(processStatusKb(pid, "VmHWM")));
}

// Sends one uplink of every device, a batch per datagram, and waits until
// radiocore has answered each datagram (it answers after reading it; the
// uplinks are handled by then or soon after).
void sendUplinks(const std::vector<AbpDevice>& devices, const RadiocorePorts& ports) {
    ForwarderSocket socket;
    socket.exchange(ports.downstream, forwarderDatagram(2, 2, GATEWAY));
    const std::size_t batch = 8;
    uint16_t token = 100;
    for (std::size_t first = 0; first < devices.size(); first += batch) {
        std::string rxpks;
        for (std::size_t index = first; index < devices.size() && index < first + batch; ++index) {
            rxpks += (rxpks.empty() ? "" : ",") + rxpkJson(uplinkFrame(devices[index], 1, 10, "memory"));
        }
        socket.exchange(ports.upstream, forwarderDatagram(0, ++token, GATEWAY, "{\"rxpk\":[" + rxpks + "]}"));
    }
}

int run(const Options& options) {
    std::vector<AbpDevice> devices;
    for (int index = 0; index < options.devices; ++index) devices.push_back(abpDevice(static_cast<uint32_t>(index)));
    const auto provisionStart = Clock::now();
    if (!provisionAbpDevices(devices)) {
        std::fprintf(stderr, "provisioning failed\n");
        return 1;
    }
    std::printf("provisioned %d devices in %.1f s\n", options.devices, secondsSince(provisionStart));

    const int mqttPort = freePort();
    writeBoardFile("/etc/mosquitto/mosquitto.conf",
                   "listener " + std::to_string(mqttPort) + " 127.0.0.1\nallow_anonymous true\npersistence false\n");
    Process broker("mosquitto", {"mosquitto", "-c", NRV::Paths::map("/etc/mosquitto/mosquitto.conf")},
                   {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}});
    if (!waitForTcpPort(mqttPort, 10000)) {
        std::fprintf(stderr, "mosquitto did not start\n");
        return 1;
    }
    const RadiocorePorts ports = freeRadiocorePorts(mqttPort);
    writeBoardFile("/var/run/config/device_info.json", R"({"deviceId": "20304050"})");
    writeBoardFile(CONFIG_PATH, radiocoreConfiguration(ports, 30));

    const auto startUp = Clock::now();
    Process radiocore("radiocore", {builtProgram("radiocore/radiocore"), "-c", CONFIG_PATH, "-l", LOG_PATH});
    ForwarderSocket probe;
    if (probe.exchange(ports.upstream, forwarderDatagram(0, 1, GATEWAY, "{}"), options.startupTimeoutSeconds * 1000)
            .size() != 4) {
        std::fprintf(stderr, "radiocore did not answer within %d s\n%s\n", options.startupTimeoutSeconds,
                     radiocore.output().c_str());
        return 1;
    }
    std::printf("radiocore answering after %.2f s\n", secondsSince(startUp));
    printMemory("after start-up", radiocore.pid());

    if (options.uplinks && !devices.empty()) {
        const auto sendStart = Clock::now();
        sendUplinks(devices, ports);
        std::printf("one uplink per device sent in %.1f s\n", secondsSince(sendStart));
        printMemory("after uplinks", radiocore.pid());
    }
    const auto stopStart = Clock::now();
    const int status = radiocore.stop(60000);
    std::printf("radiocore stopped      status %d after %.1f s\n", status, secondsSince(stopStart));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!readOptions(argc, argv, options)) {
        std::printf("device_memory [--devices n] [--startup-timeout s] [--uplinks] [--keep-root]\n");
        return 1;
    }
    return runInPrivateRoot(options.keepRoot, [&options] { return run(options); });
}
