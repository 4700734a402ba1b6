// Load generator for radiocore's join path: mosquitto and the built radiocore
// run in a private root (on /dev/shm when there is one) with --devices OTAA
// devices on the allow-list; packet forwarders played over loopback UDP send
// the devices' join requests, and every join accept that comes back in a
// PULL_RESP is decrypted and checked with its device's key.
//
// Each device joins once. Every --cycle ms a forwarder sends join requests in
// PUSH_DATA datagrams of up to --batch packets: --rate requests/s in all, or
// as many as the --window of joins still waiting for their accept allows.
// Reports joins per second (accepts received), the joins lost (no accept
// within --timeout), the time from join request to PULL_RESP and radiocore's
// peak memory. That time includes the join delay (1 s here) less radiocore's
// lead time (500 ms): radiocore hands an accept to the gateway that early.
// A gateway sends one accept at a time, so the forwarders bound the rate by
// air time too (about 8 first-window accepts/s each): 1,000 joins/s take at
// least 125 forwarders. Stops by itself once every device has asked, or
// after --duration s. Not run by ctest.
#include <json/json.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "HttpClient.h"
#include "LoadGenerator.h"
#include "RadiocoreJoins.h"
#include "RadiocoreTraffic.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "Util/Base64.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"

namespace {

using namespace NRV::Testing;
using Clock = std::chrono::steady_clock;

const char* const CONFIG_PATH = "/etc/radiocore/radiocore.conf";
const char* const LOG_PATH = "/var/log/radiocore.log";
const uint64_t FIRST_GATEWAY = 0x0080000000c00000ull;
const uint16_t DEV_NONCE = 1;
const unsigned JOIN_DELAY_S = 1;
const uint64_t SECOND_US = 1000000;
const uint8_t PULL_RESP = 3;

// Joins get their own defaults: many forwarders, a rate the server keeps.
struct Options : LoadOptions {
    Options() {
        durationSeconds = 30;
        forwarders = 64;
        rate = 80;
    }
};

void usage() {
    std::printf(
        "join_path [--duration s] [--forwarders n] [--devices n] [--window n] [--rate n/s] [--timeout ms]\n"
        "         [--batch n] [--cycle ms] [--log-level n] [--hw-version text] [--keep-root]\n");
}

bool readOptions(int argc, char** argv, Options& options) {
    return readLoadOptions(argc, argv, options, {}) && options.window >= options.forwarders;
}

Json::Value parse(const std::string& text) { return parseJsonBody(text); }

// What the forwarders know of each device.
struct DeviceState {
    OtaaDevice device;
    std::atomic<uint64_t> sentAtMicros{0};
    std::atomic<uint64_t> tmst{0};
    std::atomic<bool> accepted{false};
};

class JoinBench {
public:
    explicit JoinBench(const Options& options) : m_options(options), m_devices(options.devices) {
        for (int index = 0; index < options.devices; ++index)
            m_devices[static_cast<std::size_t>(index)].device = otaaDevice(static_cast<uint32_t>(index));
    }

    int run();

private:
    bool startRadiocore();
    void forward(int forwarder, Clock::time_point deadline);
    void receiveAccepts(ForwarderSocket& socket, const std::atomic<bool>& stop);
    void onAccept(const Json::Value& txpk, uint64_t receivedAt);
    void report(double seconds);

    Options m_options;
    std::vector<DeviceState> m_devices;
    RadiocorePorts m_ports;
    MosquittoRig m_broker;
    std::unique_ptr<Process> m_radiocore;
    const Clock::time_point m_gatewayStart = Clock::now();

    std::mutex m_latencyMutex;
    std::vector<uint32_t> m_latencies;
    std::atomic<uint64_t> m_sent{0};
    std::atomic<uint64_t> m_accepted{0};
    std::atomic<uint64_t> m_secondWindow{0};
    std::atomic<uint64_t> m_late{0};
    std::atomic<uint64_t> m_unreadable{0};
    std::atomic<uint64_t> m_lost{0};
    std::atomic<uint64_t> m_lastAcceptMicros{0};
};

bool JoinBench::startRadiocore() {
    writeBoardFile("/var/run/config/device_info.json", R"({"deviceId": "20304050"})");
    if (!m_options.hwVersion.empty())
        writeBoardFile("/sys/devices/platform/nrv-io/hw-version", m_options.hwVersion + "\n");
    Json::Value settings = parse(radiocoreConfiguration(m_ports, m_options.logLevel));
    std::vector<OtaaDevice> listed;
    for (const DeviceState& state : m_devices) listed.push_back(state.device);
    settings["whitelist"] = allowList(listed);
    settings["lora"]["joinDelay"] = JOIN_DELAY_S;
    // Budgets start empty when a gateway is first heard; the bench measures
    // the server, not the regulation.
    settings["test"]["disableDutyCycle"] = true;
    writeBoardFile(CONFIG_PATH, Json::writeString(Json::StreamWriterBuilder(), settings));
    m_radiocore.reset(
        new Process("radiocore", {builtProgram("radiocore/radiocore"), "-c", CONFIG_PATH, "-l", LOG_PATH}));
    ForwarderSocket probe;
    return probe.exchange(m_ports.upstream, forwarderDatagram(0, 1, FIRST_GATEWAY, "{}")).size() == 4;
}

// Runs on each forwarder's receiving thread.
void JoinBench::onAccept(const Json::Value& txpk, uint64_t receivedAt) {
    const std::string deviceText = txpk["deveui"].asString();
    // The family's EUIs carry the device index in their low 32 bits.
    const std::size_t digits = deviceText.size() >= 11 ? deviceText.size() - 11 : 0;
    std::string indexHex;
    for (char c : deviceText.substr(digits))
        if (c != '-') indexHex += c;
    const unsigned long index = std::strtoul(indexHex.c_str(), nullptr, 16);
    if (index >= m_devices.size()) {
        ++m_unreadable;
        return;
    }
    DeviceState& state = m_devices[index];
    std::vector<uint8_t> frame(txpk["data"].asString().size());
    frame.resize(base64Decode(txpk["data"].asString(), frame.data(), frame.size()));
    JoinedSession session;
    if (!acceptJoin(state.device, DEV_NONCE, frame, session) || state.accepted.exchange(true)) {
        ++m_unreadable;
        return;
    }
    // The gateway clock runs with ours: an accept that arrives after its
    // transmit time is of no use to the device.
    const uint64_t delayMicros = txpk["tmst"].asUInt64() - state.tmst.load();
    if (delayMicros != JOIN_DELAY_S * SECOND_US) ++m_secondWindow;
    const uint64_t sentAt = state.sentAtMicros.load();
    if (receivedAt > sentAt + delayMicros) ++m_late;
    ++m_accepted;
    m_lastAcceptMicros.store(receivedAt);
    std::lock_guard<std::mutex> guard(m_latencyMutex);
    m_latencies.push_back(static_cast<uint32_t>(receivedAt > sentAt ? receivedAt - sentAt : 0));
}

void JoinBench::receiveAccepts(ForwarderSocket& socket, const std::atomic<bool>& stop) {
    while (!stop.load()) {
        const std::string datagram = socket.receive();
        if (datagram.size() <= 4 || static_cast<uint8_t>(datagram[3]) != PULL_RESP) continue;
        onAccept(parse(datagram.substr(4))["txpk"], nowMicros());
    }
}

void JoinBench::forward(int forwarder, Clock::time_point deadline) {
    const uint64_t gateway = FIRST_GATEWAY + static_cast<uint64_t>(forwarder);
    ForwarderSocket socket;
    // A gateway is known (and its joins answered) once it has pulled.
    if (socket.exchange(m_ports.downstream, forwarderDatagram(2, 2, gateway)).size() != 4) return;
    std::atomic<bool> stop{false};
    std::thread receiver([&] { receiveAccepts(socket, stop); });

    std::vector<std::size_t> devices;
    for (std::size_t index = static_cast<std::size_t>(forwarder); index < m_devices.size();
         index += static_cast<std::size_t>(m_options.forwarders))
        devices.push_back(index);
    // Joins come from anywhere in the allow-list, which is searched in order.
    std::shuffle(devices.begin(), devices.end(), std::mt19937(static_cast<unsigned>(forwarder)));
    std::size_t next = 0;
    std::deque<std::size_t> waiting;
    const std::size_t window = static_cast<std::size_t>(m_options.window / m_options.forwarders);
    const uint64_t timeoutMicros = static_cast<uint64_t>(m_options.timeoutMs) * 1000;
    const double perCycle =
        m_options.rate > 0 ? static_cast<double>(m_options.rate) * m_options.cycleMs / 1000.0 / m_options.forwarders
                           : 1e12;
    // Forwarders that started together would send in step; devices do not.
    double due = static_cast<double>(forwarder) / m_options.forwarders;
    uint16_t token = 0;
    std::vector<std::size_t> batch;
    std::string rxpks;

    const auto send = [&] {
        if (batch.empty()) return;
        const std::vector<uint8_t> datagram = forwarderDatagram(0, ++token, gateway, "{\"rxpk\":[" + rxpks + "]}");
        const uint64_t sentAt = nowMicros();
        for (std::size_t index : batch) m_devices[index].sentAtMicros.store(sentAt);
        if (socket.send(m_ports.upstream, datagram)) {
            m_sent += batch.size();
            waiting.insert(waiting.end(), batch.begin(), batch.end());
        } else {
            m_lost += batch.size();
        }
        batch.clear();
        rxpks.clear();
    };
    // Drops the answered joins from the front, and those that waited too long.
    const auto retire = [&](uint64_t now) {
        while (!waiting.empty()) {
            const DeviceState& oldest = m_devices[waiting.front()];
            if (!oldest.accepted.load() && now - oldest.sentAtMicros.load() <= timeoutMicros) break;
            if (!oldest.accepted.load()) ++m_lost;
            waiting.pop_front();
        }
    };

    auto cycleStart = Clock::now();
    while (cycleStart < deadline && next < devices.size()) {
        cycleStart += std::chrono::milliseconds(m_options.cycleMs);
        std::this_thread::sleep_until(cycleStart);
        retire(nowMicros());
        due = std::min(due + perCycle, std::max(2 * perCycle, 1.0));
        while (due >= 1 && waiting.size() + batch.size() < window && next < devices.size()) {
            DeviceState& state = m_devices[devices[next++]];
            // The gateway's microsecond counter: accepts are booked on it,
            // so it runs with the clock as a concentrator's does.
            const uint64_t tmst = static_cast<uint64_t>(
                std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - m_gatewayStart).count());
            state.tmst.store(tmst);
            rxpks += (rxpks.empty() ? "" : ",") + rxpkJson(joinRequestFrame(state.device, DEV_NONCE), 9.5, tmst);
            batch.push_back(devices[next - 1]);
            due -= 1;
            if (batch.size() == static_cast<std::size_t>(m_options.batch)) send();
        }
        send();
    }
    while (!waiting.empty()) {
        retire(nowMicros());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop.store(true);
    receiver.join();
}

void JoinBench::report(double seconds) {
    std::vector<uint32_t> latencies;
    {
        std::lock_guard<std::mutex> guard(m_latencyMutex);
        latencies = m_latencies;
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf(
        "join requests       %llu in %.1f s (%d forwarders, %d devices listed, window %d, rate %s, batch %d,"
        " cycle %d ms, board %s)\n",
        static_cast<unsigned long long>(m_sent.load()), seconds, m_options.forwarders, m_options.devices,
        m_options.window, m_options.rate > 0 ? std::to_string(m_options.rate).c_str() : "open", m_options.batch,
        m_options.cycleMs, m_options.hwVersion.empty() ? "standard" : m_options.hwVersion.c_str());
    std::printf(
        "join accepts        %llu (second window %llu, after their air time %llu, unreadable or repeated %llu)\n",
        static_cast<unsigned long long>(m_accepted.load()), static_cast<unsigned long long>(m_secondWindow.load()),
        static_cast<unsigned long long>(m_late.load()), static_cast<unsigned long long>(m_unreadable.load()));
    std::printf("lost                %llu (no accept within %d ms)\n", static_cast<unsigned long long>(m_lost.load()),
                m_options.timeoutMs);
    std::printf("joins per second    %.0f\n", m_accepted.load() / seconds);
    std::printf("request to accept   p50 %.1f / p99 %.1f ms (max %.1f ms; %u ms of it is the join delay less the"
                " lead time)\n",
                percentileMs(latencies, 0.50), percentileMs(latencies, 0.99),
                latencies.empty() ? 0.0 : latencies.back() / 1000.0, JOIN_DELAY_S * 1000 - 500);
}

int JoinBench::run() {
    const ::testing::AssertionResult started = m_broker.start();
    if (!started) {
        std::fprintf(stderr, "mosquitto did not start: %s\n", started.message());
        return 1;
    }
    m_ports = freeRadiocorePorts(m_broker.port());
    const auto startUp = Clock::now();
    if (!startRadiocore()) {
        std::fprintf(stderr, "radiocore did not answer\n%s\n", m_radiocore ? m_radiocore->output().c_str() : "");
        return 1;
    }
    std::printf("radiocore answering after %.1f s, VmRSS %llu kB\n",
                std::chrono::duration<double>(Clock::now() - startUp).count(),
                static_cast<unsigned long long>(processStatusKb(m_radiocore->pid(), "VmRSS")));

    const auto start = Clock::now();
    const uint64_t startMicros = nowMicros();
    const auto deadline = start + std::chrono::seconds(m_options.durationSeconds);
    std::vector<std::thread> forwarders;
    for (int forwarder = 0; forwarder < m_options.forwarders; ++forwarder)
        forwarders.emplace_back([this, forwarder, deadline] { forward(forwarder, deadline); });
    for (std::thread& thread : forwarders) thread.join();
    // Up to the last accept: the time-outs of lost joins are no work done.
    const uint64_t last = std::max(m_lastAcceptMicros.load(), startMicros + 1);
    report((last - startMicros) / 1e6);
    std::printf("radiocore VmHWM     %llu kB\n", static_cast<unsigned long long>(processStatusKb(m_radiocore->pid(), "VmHWM")));
    const int status = m_radiocore->stop(30000);
    std::printf("radiocore stopped   status %d\n", status);
    return m_lost.load() == 0 && m_unreadable.load() == 0 && m_late.load() == 0 ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!readOptions(argc, argv, options)) {
        usage();
        return 1;
    }
    return runInPrivateRoot(options.keepRoot, [&options] {
        JoinBench bench(options);
        return bench.run();
    });
}
