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
// event, radiocore's peak memory and the processor time it and the broker
// used per uplink. Stops by itself after --duration s.
//
// The same load is then sent to the floor: a bare loop (this program started
// again with --bare-loop) that receives each datagram and publishes one QoS-1
// event per uplink on the same broker; radiocore's figures are given as a
// ratio to it. --broker-rate adds the broker's own rate for radiocore's mix
// of events, published as fast as the broker acknowledges them. Not run by
// ctest.
#include <signal.h>
#include <sys/socket.h>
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

#include "BareUplinkLoop.h"
#include "BrokerRate.h"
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
    bool noFloor = false;
    bool brokerRate = false;
    // How long radiocore may take to start (loading many devices).
    int startupTimeoutSeconds = 15;
};

void usage() {
    std::printf(
        "uplink_path [--duration s] [--forwarders n] [--devices n] [--window n] [--rate n/s] [--timeout ms]\n"
        "           [--batch n] [--cycle ms] [--log-level n] [--hw-version text] [--radiocore path]\n"
        "           [--reduced-updates] [--timeline] [--no-floor] [--broker-rate] [--startup-timeout s]\n"
        "           [--keep-root]\n");
}

bool readOptions(int argc, char** argv, Options& options) {
    return readLoadOptions(argc, argv, options,
                           {{"--reduced-updates", &options.reducedUpdates},
                            {"--timeline", &options.timeline},
                            {"--no-floor", &options.noFloor},
                            {"--broker-rate", &options.brokerRate}},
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

// Where the forwarders send: radiocore (which must have heard a PULL_DATA
// from a gateway before it handles its uplinks) or the bare loop.
struct Target {
    int upstream = 0;
    int downstream = 0;  // 0: nothing to pull from
};

// The figures of one run of the load.
struct Tally {
    std::atomic<uint64_t> sent{0};
    std::atomic<uint64_t> datagrams{0};
    std::atomic<uint64_t> published{0};
    std::atomic<uint64_t> lost{0};
    std::atomic<uint64_t> unexpected{0};
    std::mutex samplesMutex;
    std::vector<Sample> samples;
};

// Processor time of the processes serving the load, between two readings.
class CpuMeter {
public:
    explicit CpuMeter(std::vector<pid_t> pids) : m_pids(std::move(pids)) {
        for (pid_t pid : m_pids) m_start.push_back(processCpuSeconds(pid));
    }
    // Seconds used by the `index`-th process since the meter was made.
    double used(std::size_t index) const { return processCpuSeconds(m_pids[index]) - m_start[index]; }

private:
    std::vector<pid_t> m_pids;
    std::vector<double> m_start;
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
    // Rate, CPU per uplink, and the 99th percentile, for the ratio.
    struct Figures {
        double rate = 0;
        double cpuMicrosPerUplink = 0;
        double p99Ms = 0;
    };

    void newTally() {
        m_tallies.emplace_back(new Tally);
        m_tally = m_tallies.back().get();
    }
    bool startBroker();
    bool startRadiocore();
    void onEvent(const std::string& payload);
    void drainApplicationPort(int socket);
    double applyLoad(const Target& target);
    void forward(int forwarder, Clock::time_point deadline, const Target& target);
    bool retire(std::deque<InFlight>& inFlight, uint64_t now);
    Figures report(double seconds);
    Figures cpuReport(const char* name, double seconds, uint64_t uplinks);
    int runRadiocore(Figures& figures);
    int runFloor(Figures& figures);

    Options m_options;
    std::vector<DeviceState> m_devices;
    RadiocorePorts m_ports;
    std::unique_ptr<Process> m_broker;
    std::unique_ptr<Process> m_radiocore;
    // Each run of the load counts into a tally of its own; the subscriber
    // may still be handing in a late event of the last one.
    std::vector<std::unique_ptr<Tally>> m_tallies;
    std::atomic<Tally*> m_tally{nullptr};
    std::atomic<uint64_t> m_copies{0};
    std::atomic<bool> m_draining{false};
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
    const std::string program =
        m_options.radiocore.empty() ? builtProgram("radiocore/radiocore") : m_options.radiocore;
    m_radiocore.reset(new Process("radiocore", {program, "-c", CONFIG_PATH, "-l", LOG_PATH}));
    ForwarderSocket probe;
    return probe.exchange(m_ports.upstream, forwarderDatagram(0, 1, FIRST_GATEWAY, "{}"),
                          m_options.startupTimeoutSeconds * 1000)
               .size() == 4;
}

// Runs on the subscriber's network thread.
void UplinkBench::onEvent(const std::string& payload) {
    Tally& tally = *m_tally;
    const uint64_t now = nowMicros();
    const std::size_t addressAt = payload.find("\"devaddr\":\"");
    const std::size_t counterAt = payload.find("\"fcnt\":");
    if (addressAt == std::string::npos || counterAt == std::string::npos) {
        ++tally.unexpected;
        return;
    }
    const uint32_t devAddr = static_cast<uint32_t>(std::strtoul(payload.c_str() + addressAt + 11, nullptr, 16));
    const uint32_t frameCounter = static_cast<uint32_t>(std::strtoul(payload.c_str() + counterAt + 7, nullptr, 10));
    const int64_t index = static_cast<int64_t>(devAddr) - static_cast<int64_t>(abpDevice(0).devAddr);
    if (index < 0 || index >= static_cast<int64_t>(m_devices.size())) {
        ++tally.unexpected;
        return;
    }
    DeviceState& state = m_devices[static_cast<std::size_t>(index)];
    const uint64_t sentAt = state.sentAtMicros.load();
    state.publishedCounter.store(frameCounter);
    ++tally.published;
    std::lock_guard<std::mutex> guard(tally.samplesMutex);
    tally.samples.push_back(Sample{sentAt, static_cast<uint32_t>(now > sentAt ? now - sentAt : 0)});
}

// Plays the local application that takes radiocore's copies of its events
// (a port nobody reads would cost the server an ICMP answer per datagram).
// Counts the copies, line ends apart.
void UplinkBench::drainApplicationPort(int socket) {
    char datagram[65536];
    while (m_draining.load()) {
        const ssize_t received = ::recv(socket, datagram, sizeof datagram, 0);
        if (received > 2) ++m_copies;
    }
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
            ++m_tally.load()->lost;
            inFlight.pop_front();
        } else {
            break;
        }
        dropped = true;
    }
    return dropped;
}

void UplinkBench::forward(int forwarder, Clock::time_point deadline, const Target& target) {
    Tally& tally = *m_tally;
    const uint64_t gateway = FIRST_GATEWAY + static_cast<uint64_t>(forwarder);
    ForwarderSocket socket;
    // A gateway is known (and its uplinks handled) once it has pulled.
    if (target.downstream != 0 && socket.exchange(target.downstream, forwarderDatagram(2, 2, gateway)).size() != 4)
        return;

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
        if (socket.send(target.upstream, datagram)) {
            tally.sent += batch.size();
            ++tally.datagrams;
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

// Sends the load to `target` for --duration s with a fresh tally; returns
// the seconds it took, the last answers included.
double UplinkBench::applyLoad(const Target& target) {
    newTally();
    const auto start = Clock::now();
    const auto deadline = start + std::chrono::seconds(m_options.durationSeconds);
    std::vector<std::thread> forwarders;
    for (int forwarder = 0; forwarder < m_options.forwarders; ++forwarder)
        forwarders.emplace_back([this, forwarder, deadline, target] { forward(forwarder, deadline, target); });
    for (std::thread& thread : forwarders) thread.join();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<uint32_t> sortedLatencies(const std::vector<Sample>& samples) {
    std::vector<uint32_t> latencies;
    for (const Sample& sample : samples) latencies.push_back(sample.latencyMicros);
    std::sort(latencies.begin(), latencies.end());
    return latencies;
}

UplinkBench::Figures UplinkBench::report(double seconds) {
    Tally& tally = *m_tally;
    std::vector<Sample> samples;
    {
        std::lock_guard<std::mutex> guard(tally.samplesMutex);
        samples = tally.samples;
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
    std::printf("uplinks sent        %llu in %llu datagrams in %.1f s\n",
                static_cast<unsigned long long>(tally.sent.load()), static_cast<unsigned long long>(tally.datagrams.load()),
                seconds);
    std::printf("up events           %llu (unexpected %llu)\n", static_cast<unsigned long long>(tally.published.load()),
                static_cast<unsigned long long>(tally.unexpected.load()));
    std::printf("lost                %llu (no event within %d ms)\n", static_cast<unsigned long long>(tally.lost.load()),
                m_options.timeoutMs);
    Figures figures;
    figures.rate = tally.published.load() / seconds;
    figures.p99Ms = percentileMs(latencies, 0.99);
    std::printf("sustained rate      %.0f uplinks/s\n", figures.rate);
    std::printf("latency p50 / p99   %.2f / %.2f ms (max %.2f ms)\n", percentileMs(latencies, 0.50), figures.p99Ms,
                latencies.empty() ? 0.0 : latencies.back() / 1000.0);
    return figures;
}

UplinkBench::Figures UplinkBench::cpuReport(const char* name, double seconds, uint64_t uplinks) {
    Figures figures;
    figures.cpuMicrosPerUplink = uplinks > 0 ? seconds * 1e6 / static_cast<double>(uplinks) : 0;
    std::printf("%-19s %.1f s of CPU, %.2f cores, %.0f us per uplink\n", name, seconds,
                seconds / m_options.durationSeconds, figures.cpuMicrosPerUplink);
    return figures;
}

int UplinkBench::runRadiocore(Figures& figures) {
    const auto startUp = Clock::now();
    if (!startRadiocore()) {
        std::fprintf(stderr, "radiocore did not answer\n%s\n", m_radiocore ? m_radiocore->output().c_str() : "");
        return 1;
    }
    std::printf("radiocore answering after %.1f s, VmRSS %llu kB\n",
                std::chrono::duration<double>(Clock::now() - startUp).count(),
                static_cast<unsigned long long>(processStatusKb(m_radiocore->pid(), "VmRSS")));

    std::printf("load average        %s\n", loadAverage().c_str());
    m_copies = 0;
    const CpuMeter cpu({m_radiocore->pid(), m_broker->pid()});
    const double seconds = applyLoad(Target{m_ports.upstream, m_ports.downstream});
    const double radiocoreCpu = cpu.used(0);
    const double brokerCpu = cpu.used(1);
    std::printf("load average        %s\n", loadAverage().c_str());

    figures = report(seconds);
    const uint64_t uplinks = m_tally.load()->published.load();
    figures.cpuMicrosPerUplink = cpuReport("radiocore", radiocoreCpu, uplinks).cpuMicrosPerUplink;
    cpuReport("broker", brokerCpu, uplinks);
    std::printf("application copies  %llu (%.2f per uplink)\n", static_cast<unsigned long long>(m_copies.load()),
                uplinks > 0 ? static_cast<double>(m_copies.load()) / static_cast<double>(uplinks) : 0.0);
    std::printf("radiocore VmHWM     %llu kB\n", static_cast<unsigned long long>(processStatusKb(m_radiocore->pid(), "VmHWM")));
    const auto stopStart = Clock::now();
    const int status = m_radiocore->stop(30000);
    std::printf("radiocore stopped   status %d after %.1f s\n", status,
                std::chrono::duration<double>(Clock::now() - stopStart).count());
    return m_tally.load()->lost.load() == 0 ? 0 : 2;
}

int UplinkBench::runFloor(Figures& figures) {
    newTally();
    const int port = freePort(true);
    Process floor("bare-loop", {"/proc/self/exe", "--bare-loop", std::to_string(port), std::to_string(m_ports.mqtt)});
    // Published once the loop is connected and reading; tried until then,
    // a second apart, so that no late answer falls into the measurement.
    bool answered = false;
    for (int attempt = 0; attempt < 10 && !answered; ++attempt) {
        // The device's last counter again: it has been published.
        const DeviceState& state = m_devices[0];
        const std::vector<uint8_t> frame = uplinkFrame(state.device, state.frameCounter, PORT, PAYLOAD);
        ForwarderSocket probe;
        probe.send(port, forwarderDatagram(0, 1, FIRST_GATEWAY, "{\"rxpk\":[" + rxpkJson(frame) + "]}"));
        answered = waitFor([this] { return m_tally.load()->published.load() > 0; }, 1000);
    }
    if (!answered) {
        std::fprintf(stderr, "the bare loop did not answer\n%s\n", floor.output().c_str());
        return 1;
    }
    std::printf("\nfloor: one receive per datagram and one QoS-1 publish per uplink\n");
    std::printf("load average        %s\n", loadAverage().c_str());
    const CpuMeter cpu({floor.pid(), m_broker->pid()});
    const double seconds = applyLoad(Target{port, 0});
    const double floorCpu = cpu.used(0);
    const double brokerCpu = cpu.used(1);
    std::printf("load average        %s\n", loadAverage().c_str());
    figures = report(seconds);
    const uint64_t uplinks = m_tally.load()->published.load();
    figures.cpuMicrosPerUplink = cpuReport("bare loop", floorCpu, uplinks).cpuMicrosPerUplink;
    cpuReport("broker", brokerCpu, uplinks);
    floor.stop(5000);
    return 0;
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
    std::printf("load: %d forwarders, %d devices, window %d, rate %s, batch %d, cycle %d ms, board %s, every "
                "uplink recorded: %s\n",
                m_options.forwarders, m_options.devices, m_options.window,
                m_options.rate > 0 ? std::to_string(m_options.rate).c_str() : "open", m_options.batch,
                m_options.cycleMs, m_options.hwVersion.empty() ? "standard" : m_options.hwVersion.c_str(),
                m_options.reducedUpdates ? "no" : "yes");

    if (!startBroker()) {
        std::fprintf(stderr, "mosquitto did not start\n");
        return 1;
    }
    newTally();
    MqttSubscriber events([this](const std::string&, const std::string& payload) { onEvent(payload); });
    if (!events.start(m_ports.mqtt, "lora/+/up")) {
        std::fprintf(stderr, "no MQTT subscription\n");
        return 1;
    }
    const int application = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(m_ports.appUp));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const timeval wake{0, 100000};
    ::setsockopt(application, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof wake);
    if (::bind(application, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "application port not free\n");
        return 1;
    }
    m_draining = true;
    std::thread drain([this, application] { drainApplicationPort(application); });

    Figures radiocore;
    int result = runRadiocore(radiocore);
    m_draining = false;
    drain.join();
    ::close(application);

    Figures floor;
    if (result != 1 && !m_options.noFloor && runFloor(floor) == 0 && floor.rate > 0 && floor.cpuMicrosPerUplink > 0) {
        std::printf("\nradiocore / floor   rate %.2f, CPU per uplink %.1fx, p99 %.1fx\n", radiocore.rate / floor.rate,
                    radiocore.cpuMicrosPerUplink / floor.cpuMicrosPerUplink,
                    floor.p99Ms > 0 ? radiocore.p99Ms / floor.p99Ms : 0.0);
    }
    if (result != 1 && m_options.brokerRate) {
        std::printf("\nbroker alone: radiocore's events for each uplink, QoS 1, as fast as acknowledged\n");
        std::printf("load average        %s\n", loadAverage().c_str());
        const BrokerRate::Result broker = BrokerRate::measure(m_ports.mqtt, m_broker->pid(), m_options.durationSeconds);
        std::printf("load average        %s\n", loadAverage().c_str());
        BrokerRate::print(broker);
    }
    return result;
}

// The floor's own process: --bare-loop <UDP port> <broker port>, until SIGTERM.
std::atomic<bool> bareLoopStop{false};

int runBareLoop(int port, int brokerPort) {
    struct sigaction action {};
    action.sa_handler = [](int) { bareLoopStop = true; };
    ::sigaction(SIGTERM, &action, nullptr);
    const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int bufferBytes = 4 << 20;
    ::setsockopt(socket, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
    const timeval wake{0, 100000};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof wake);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 1;
    return BareUplinkLoop::run(socket, brokerPort, bareLoopStop);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--bare-loop") return runBareLoop(std::atoi(argv[2]), std::atoi(argv[3]));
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
