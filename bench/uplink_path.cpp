// Load generator for radiocore's uplink path: mosquitto and the built
// radiocore run in a private root (on /dev/shm when there is one) with ABP
// devices provisioned; packet forwarders played over loopback UDP send the
// devices' uplinks, and the "up" events are counted on MQTT.
//
// Like lora_pkt_fwd, each forwarder sends what its radio received every
// --cycle ms, in PUSH_DATA datagrams of up to --batch packets: --rate
// uplinks/s in all, or as many as its --window of uplinks still waiting for
// their event allows. A device's next uplink leaves only after its previous
// one was published, as a real device's would. Reports the sustained rate,
// the uplinks lost (no event within --timeout), the latency from datagram to
// event, and radiocore's peak memory. Stops by itself after --duration s.
// Not run by ctest.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LoadGenerator.h"
#include "RadiocoreTraffic.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"

namespace {

using namespace NRV::Testing;
using Clock = std::chrono::steady_clock;

const char* const CONFIG_PATH = "/etc/radiocore/radiocore.conf";
const char* const LOG_PATH = "/var/log/radiocore.log";
const uint64_t FIRST_GATEWAY = 0x0080000000b00000ull;
const uint8_t PORT = 10;
const std::string PAYLOAD = "bench-uplink-payload";

struct Options : LoadOptions {
    // Records only every 100th uplink of a device in the database.
    bool reducedUpdates = false;
    // Prints the latency of each second's uplinks too.
    bool timeline = false;
    // How long radiocore may take to start (loading many devices).
    int startupTimeoutSeconds = 15;
};

void usage() {
    std::printf(
        "uplink_path [--duration s] [--forwarders n] [--devices n] [--window n] [--rate n/s] [--timeout ms]\n"
        "           [--batch n] [--cycle ms] [--log-level n] [--hw-version text] [--reduced-updates] [--timeline]\n"
        "           [--startup-timeout s] [--keep-root]\n");
}

bool readOptions(int argc, char** argv, Options& options) {
    return readLoadOptions(argc, argv, options,
                           {{"--reduced-updates", &options.reducedUpdates}, {"--timeline", &options.timeline}},
                           {{"--startup-timeout", &options.startupTimeoutSeconds}}) &&
           options.window > 0 && options.startupTimeoutSeconds > 0;
}

// What the event handler and the forwarders know of each device.
struct DeviceState {
    AbpDevice device;
    uint32_t frameCounter = 0;                // last sent, written by its forwarder
    std::atomic<uint32_t> publishedCounter{0};  // last seen in an "up" event
    std::atomic<uint64_t> sentAtMicros{0};
};

// One uplink's time from datagram to "up" event.
struct Sample {
    uint64_t sentAtMicros;
    uint32_t latencyMicros;
};

class UplinkBench {
public:
    explicit UplinkBench(const Options& options) : m_options(options), m_devices(options.devices) {
        for (int index = 0; index < options.devices; ++index)
            m_devices[index].device = abpDevice(static_cast<uint32_t>(index));
    }

    int run();

private:
    struct InFlight {
        int device;
        uint32_t frameCounter;
        uint64_t sentAtMicros;
    };

    bool startBroker();
    bool startRadiocore();
    void onEvent(const std::string& payload);
    void forward(int forwarder, Clock::time_point deadline);
    bool retire(std::deque<InFlight>& inFlight, uint64_t now);
    void report(double seconds);

    Options m_options;
    std::vector<DeviceState> m_devices;
    RadiocorePorts m_ports;
    std::unique_ptr<Process> m_broker;
    std::unique_ptr<Process> m_radiocore;

    std::mutex m_latencyMutex;
    std::vector<Sample> m_samples;
    std::atomic<uint64_t> m_sent{0};
    std::atomic<uint64_t> m_datagrams{0};
    std::atomic<uint64_t> m_published{0};
    std::atomic<uint64_t> m_lost{0};
    std::atomic<uint64_t> m_unexpected{0};
};

bool UplinkBench::startBroker() {
    const int port = freePort();
    // A broker of its own: queues for the subscriber are unbounded, so that
    // any loss counted is radiocore's.
    writeBoardFile("/etc/mosquitto/mosquitto.conf", "listener " + std::to_string(port) +
                                                        " 127.0.0.1\nallow_anonymous true\npersistence false\n"
                                                        "max_queued_messages 0\n");
    m_broker.reset(new Process("mosquitto", {"mosquitto", "-c", NRV::Paths::map("/etc/mosquitto/mosquitto.conf")},
                               {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}}));
    m_ports = freeRadiocorePorts(port);
    return waitForTcpPort(port, 10000);
}

bool UplinkBench::startRadiocore() {
    writeBoardFile("/var/run/config/device_info.json", R"({"deviceId": "20304050"})");
    if (!m_options.hwVersion.empty())
        writeBoardFile("/sys/devices/platform/nrv-io/hw-version", m_options.hwVersion + "\n");
    writeBoardFile(CONFIG_PATH, radiocoreConfiguration(m_ports, m_options.logLevel, m_options.reducedUpdates));
    m_radiocore.reset(new Process("radiocore", {builtProgram("radiocore/radiocore"), "-c", CONFIG_PATH, "-l", LOG_PATH}));
    ForwarderSocket probe;
    return probe.exchange(m_ports.upstream, forwarderDatagram(0, 1, FIRST_GATEWAY, "{}"),
                          m_options.startupTimeoutSeconds * 1000)
               .size() == 4;
}

// Runs on the subscriber's network thread.
void UplinkBench::onEvent(const std::string& payload) {
    const uint64_t now = nowMicros();
    const std::size_t addressAt = payload.find("\"devaddr\":\"");
    const std::size_t counterAt = payload.find("\"fcnt\":");
    if (addressAt == std::string::npos || counterAt == std::string::npos) {
        ++m_unexpected;
        return;
    }
    const uint32_t devAddr = static_cast<uint32_t>(std::strtoul(payload.c_str() + addressAt + 11, nullptr, 16));
    const uint32_t frameCounter = static_cast<uint32_t>(std::strtoul(payload.c_str() + counterAt + 7, nullptr, 10));
    const int64_t index = static_cast<int64_t>(devAddr) - static_cast<int64_t>(abpDevice(0).devAddr);
    if (index < 0 || index >= static_cast<int64_t>(m_devices.size())) {
        ++m_unexpected;
        return;
    }
    DeviceState& state = m_devices[static_cast<std::size_t>(index)];
    const uint64_t sentAt = state.sentAtMicros.load();
    state.publishedCounter.store(frameCounter);
    ++m_published;
    std::lock_guard<std::mutex> guard(m_latencyMutex);
    m_samples.push_back(Sample{sentAt, static_cast<uint32_t>(now > sentAt ? now - sentAt : 0)});
}

// Drops the answered uplinks from the front of the window, and those that
// waited too long (counted lost). True when something was dropped.
bool UplinkBench::retire(std::deque<InFlight>& inFlight, uint64_t now) {
    bool dropped = false;
    while (!inFlight.empty()) {
        const InFlight& oldest = inFlight.front();
        if (m_devices[oldest.device].publishedCounter.load() >= oldest.frameCounter) {
            inFlight.pop_front();
        } else if (now - oldest.sentAtMicros > static_cast<uint64_t>(m_options.timeoutMs) * 1000) {
            ++m_lost;
            inFlight.pop_front();
        } else {
            break;
        }
        dropped = true;
    }
    return dropped;
}

void UplinkBench::forward(int forwarder, Clock::time_point deadline) {
    const uint64_t gateway = FIRST_GATEWAY + static_cast<uint64_t>(forwarder);
    ForwarderSocket socket;
    // A gateway is known (and its uplinks handled) once it has pulled.
    if (socket.exchange(m_ports.downstream, forwarderDatagram(2, 2, gateway)).size() != 4) return;

    std::vector<int> devices;
    for (int index = forwarder; index < m_options.devices; index += m_options.forwarders) devices.push_back(index);
    std::size_t cursor = 0;
    std::deque<InFlight> inFlight;
    const uint64_t timeoutMicros = static_cast<uint64_t>(m_options.timeoutMs) * 1000;
    // Uplinks due per cycle under the rate; unbounded without one.
    const double perCycle =
        m_options.rate > 0 ? static_cast<double>(m_options.rate) * m_options.cycleMs / 1000.0 / m_options.forwarders
                           : 1e12;
    double due = 0;
    uint16_t token = 0;
    std::vector<InFlight> batch;
    std::string rxpks;

    const auto send = [&] {
        if (batch.empty()) return;
        const std::vector<uint8_t> datagram = forwarderDatagram(0, ++token, gateway, "{\"rxpk\":[" + rxpks + "]}");
        const uint64_t sentAt = nowMicros();
        for (InFlight& uplink : batch) {
            uplink.sentAtMicros = sentAt;
            m_devices[static_cast<std::size_t>(uplink.device)].sentAtMicros.store(sentAt);
        }
        if (socket.send(m_ports.upstream, datagram)) {
            m_sent += batch.size();
            ++m_datagrams;
            inFlight.insert(inFlight.end(), batch.begin(), batch.end());
        } else {
            for (const InFlight& uplink : batch) --m_devices[static_cast<std::size_t>(uplink.device)].frameCounter;
        }
        batch.clear();
        rxpks.clear();
    };

    // Like a packet forwarder: every cycle, what the radio received goes
    // out in PUSH_DATA datagrams of up to --batch packets.
    auto cycleStart = Clock::now();
    while (cycleStart < deadline) {
        cycleStart += std::chrono::milliseconds(m_options.cycleMs);
        std::this_thread::sleep_until(cycleStart);
        const uint64_t now = nowMicros();
        retire(inFlight, now);
        // What could not go out stays due for one more cycle at most (a
        // fraction of an uplink per cycle adds up).
        due = std::min(due + perCycle, std::max(2 * perCycle, 1.0));
        std::size_t tried = 0;
        while (due >= 1 && inFlight.size() + batch.size() < static_cast<std::size_t>(m_options.window) &&
               tried++ < devices.size()) {
            const int index = devices[cursor];
            cursor = (cursor + 1) % devices.size();
            DeviceState& state = m_devices[static_cast<std::size_t>(index)];
            // A device sends again only once its last uplink was published
            // (or given up), as a real device waits for its next slot.
            if (state.publishedCounter.load() < state.frameCounter && now - state.sentAtMicros.load() < timeoutMicros)
                continue;
            const uint32_t frameCounter = ++state.frameCounter;
            const std::vector<uint8_t> frame = uplinkFrame(state.device, frameCounter, PORT, PAYLOAD);
            rxpks += (rxpks.empty() ? "" : ",") + rxpkJson(frame, 9.5, now & 0xFFFFFFFF);
            batch.push_back(InFlight{index, frameCounter, 0});
            due -= 1;
            if (batch.size() == static_cast<std::size_t>(m_options.batch)) send();
        }
        send();
    }
    // Wait for the last answers.
    while (!inFlight.empty()) {
        if (!retire(inFlight, nowMicros())) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::vector<uint32_t> sortedLatencies(const std::vector<Sample>& samples) {
    std::vector<uint32_t> latencies;
    for (const Sample& sample : samples) latencies.push_back(sample.latencyMicros);
    std::sort(latencies.begin(), latencies.end());
    return latencies;
}

void UplinkBench::report(double seconds) {
    std::vector<Sample> samples;
    {
        std::lock_guard<std::mutex> guard(m_latencyMutex);
        samples = m_samples;
    }
    if (m_options.timeline && !samples.empty()) {
        const uint64_t first = std::min_element(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) {
                                   return a.sentAtMicros < b.sentAtMicros;
                               })->sentAtMicros;
        std::map<uint64_t, std::vector<Sample>> bySecond;
        for (const Sample& sample : samples) bySecond[(sample.sentAtMicros - first) / 1000000].push_back(sample);
        for (const auto& second : bySecond) {
            std::vector<uint32_t> latencies = sortedLatencies(second.second);
            std::printf("  second %3llu: %5zu uplinks, p50 %7.2f ms, p99 %7.2f ms, max %7.2f ms\n",
                        static_cast<unsigned long long>(second.first), latencies.size(), percentileMs(latencies, 0.50),
                        percentileMs(latencies, 0.99), latencies.back() / 1000.0);
        }
    }
    std::vector<uint32_t> latencies = sortedLatencies(samples);
    std::printf("uplinks sent        %llu in %llu datagrams in %.1f s\n", static_cast<unsigned long long>(m_sent.load()),
                static_cast<unsigned long long>(m_datagrams.load()), seconds);
    std::printf("                    (%d forwarders, %d devices, window %d, rate %s, batch %d, cycle %d ms, board %s)\n",
                m_options.forwarders, m_options.devices, m_options.window,
                m_options.rate > 0 ? std::to_string(m_options.rate).c_str() : "open", m_options.batch,
                m_options.cycleMs, m_options.hwVersion.empty() ? "standard" : m_options.hwVersion.c_str());
    std::printf("                    (every uplink recorded: %s)\n", m_options.reducedUpdates ? "no" : "yes");
    std::printf("up events           %llu (unexpected %llu)\n", static_cast<unsigned long long>(m_published.load()),
                static_cast<unsigned long long>(m_unexpected.load()));
    std::printf("lost                %llu (no event within %d ms)\n", static_cast<unsigned long long>(m_lost.load()),
                m_options.timeoutMs);
    std::printf("sustained rate      %.0f uplinks/s\n", m_published.load() / seconds);
    std::printf("latency p50 / p99   %.2f / %.2f ms (max %.2f ms)\n", percentileMs(latencies, 0.50),
                percentileMs(latencies, 0.99), latencies.empty() ? 0.0 : latencies.back() / 1000.0);
}

int UplinkBench::run() {
    const auto provisionStart = Clock::now();
    if (!provisionAbpDevices(std::vector<AbpDevice>([this] {
            std::vector<AbpDevice> devices;
            for (const DeviceState& state : m_devices) devices.push_back(state.device);
            return devices;
        }()))) {
        std::fprintf(stderr, "provisioning failed\n");
        return 1;
    }
    std::printf("provisioned %d devices in %.1f s\n", m_options.devices,
                std::chrono::duration<double>(Clock::now() - provisionStart).count());

    if (!startBroker()) {
        std::fprintf(stderr, "mosquitto did not start\n");
        return 1;
    }
    MqttSubscriber events([this](const std::string&, const std::string& payload) { onEvent(payload); });
    if (!events.start(m_ports.mqtt, "lora/+/up")) {
        std::fprintf(stderr, "no MQTT subscription\n");
        return 1;
    }
    const auto startUp = Clock::now();
    if (!startRadiocore()) {
        std::fprintf(stderr, "radiocore did not answer\n%s\n", m_radiocore ? m_radiocore->output().c_str() : "");
        return 1;
    }
    std::printf("radiocore answering after %.1f s, VmRSS %llu kB\n",
                std::chrono::duration<double>(Clock::now() - startUp).count(),
                static_cast<unsigned long long>(processStatusKb(m_radiocore->pid(), "VmRSS")));

    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(m_options.durationSeconds);
    std::vector<std::thread> forwarders;
    for (int forwarder = 0; forwarder < m_options.forwarders; ++forwarder)
        forwarders.emplace_back([this, forwarder, deadline] { forward(forwarder, deadline); });
    for (std::thread& thread : forwarders) thread.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    report(seconds);
    std::printf("radiocore VmHWM     %llu kB\n", static_cast<unsigned long long>(processStatusKb(m_radiocore->pid(), "VmHWM")));
    const auto stopStart = Clock::now();
    const int status = m_radiocore->stop(30000);
    std::printf("radiocore stopped   status %d after %.1f s\n", status,
                std::chrono::duration<double>(Clock::now() - stopStart).count());
    return m_lost.load() == 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!readOptions(argc, argv, options)) {
        usage();
        return 1;
    }
    return runInPrivateRoot(options.keepRoot, [&options] {
        UplinkBench bench(options);
        return bench.run();
    });
}
