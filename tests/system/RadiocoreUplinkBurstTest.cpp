// radiocore under a burst: a thousand uplinks from a thousand devices, sent by
// several packet forwarders as fast as they can, must each come out as their
// device's "up" event, and every event published must reach the local
// application port too.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "RadiocoreTraffic.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "nrv/Lock.h"

namespace {
namespace RadiocoreUplinkBurstCases {

using namespace NRV::Testing;

const char* const CONFIG_PATH = "/etc/radiocore/radiocore.conf";
const char* const LOG_PATH = "/var/log/radiocore.log";
const uint64_t FIRST_GATEWAY = 0x0080000000c00000ull;
const int INFO_LEVEL = 30;
const uint32_t UPLINKS = 1000;
const int FORWARDERS = 4;
// Uplinks per PUSH_DATA, as a busy packet forwarder sends them.
const uint32_t PER_DATAGRAM = 8;
const int EVENT_TIMEOUT_MS = 60000;

// "0011223300000000" as the event topics write it.
std::string euiText(const std::string& hex) {
    std::string text;
    for (std::size_t i = 0; i < hex.size(); i += 2) text += (text.empty() ? "" : "-") + hex.substr(i, 2);
    return text;
}

// The local application behind the application-data port: keeps the topic
// of every copy it is sent.
class ApplicationPort {
public:
    ApplicationPort() : m_port(freePort(true)) {
        m_socket = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(m_port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Room for the burst's copies while this thread is not reading.
        const int bufferBytes = 4 << 20;
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
        const timeval wake{0, 100000};
        ::setsockopt(m_socket, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof wake);
        m_bound = ::bind(m_socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        m_reader = std::thread([this] { read(); });
    }
    ~ApplicationPort() {
        m_reading = false;
        m_reader.join();
        ::close(m_socket);
    }

    bool bound() const { return m_bound; }
    int port() const { return m_port; }
    std::size_t copiesOn(const std::string& topic) {
        NRV::LockGuard guard(m_lock);
        return m_topics.count(topic);
    }

private:
    void read() {
        char datagram[65536];
        while (m_reading) {
            const ssize_t received = ::recv(m_socket, datagram, sizeof datagram, 0);
            if (received <= 0) continue;
            const std::string text(datagram, static_cast<std::size_t>(received));
            if (text == "\r\n") continue;
            NRV::LockGuard guard(m_lock);
            m_topics.insert(text.substr(0, text.find(' ')));
        }
    }

    int m_port;
    int m_socket = -1;
    bool m_bound = false;
    std::atomic<bool> m_reading{true};
    NRV::Lock m_lock;
    std::multiset<std::string> m_topics;
    std::thread m_reader;
};

// Each test runs radiocore in a root of its own: no database, counters or
// log of another test in the same program reach it.
class RadiocoreUplinkBurstTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = createNestedRoot("radiocore-burst");
        writeFileInRoot(root, "/var/run/config/device_info.json", R"({"deviceId": "20304050"})");
        for (uint32_t index = 0; index < UPLINKS; ++index) devices.push_back(abpDevice(index));
        ASSERT_TRUE(broker.start());
        ASSERT_TRUE(events.start(broker.port(), "lora/+/up"));
        ASSERT_TRUE(application.bound());
        ASSERT_TRUE(provisionAbpDevices(devices, root));
        ports = freeRadiocorePorts(broker.port());
        ports.appUp = application.port();
        writeFileInRoot(root, CONFIG_PATH, radiocoreConfiguration(ports, INFO_LEVEL));
        radiocore.reset(new Process("radiocore", {builtProgram("radiocore/radiocore"), "-c", CONFIG_PATH, "-l",
                                                  LOG_PATH},
                                    {{"NRV_ROOT", root}}));
        ForwarderSocket probe;
        ASSERT_EQ(4u, probe.exchange(ports.upstream, forwarderDatagram(0, 1, FIRST_GATEWAY, "{}")).size()) << log();
    }

    void TearDown() override {
        if (radiocore) radiocore->stop(60000);
    }

    std::string log() const {
        return readFileInRoot(root, LOG_PATH) + (radiocore ? radiocore->outputSinceStart() : std::string());
    }

    std::string upTopic(uint32_t index) const { return "lora/" + euiText(devices[index].devEui) + "/up"; }

    std::string root;
    MosquittoRig broker;
    MqttSubscriber events;
    ApplicationPort application;
    std::vector<AbpDevice> devices;
    RadiocorePorts ports;
    std::unique_ptr<Process> radiocore;
};

TEST_F(RadiocoreUplinkBurstTest, EveryUplinkOfABurstHasItsUpEvent) {
    // Each forwarder pulls first (its uplinks count only then), then all
    // send their share at once, back to back.
    std::vector<std::unique_ptr<ForwarderSocket>> sockets;
    for (int forwarder = 0; forwarder < FORWARDERS; ++forwarder) {
        sockets.emplace_back(new ForwarderSocket);
        ASSERT_TRUE(sockets.back()->pull(ports.downstream, FIRST_GATEWAY + forwarder)) << log();
    }
    std::vector<std::vector<std::vector<uint8_t>>> datagrams(FORWARDERS);
    for (uint32_t first = 0; first < UPLINKS; first += PER_DATAGRAM) {
        const int forwarder = static_cast<int>(first / PER_DATAGRAM) % FORWARDERS;
        std::string rxpks;
        for (uint32_t index = first; index < first + PER_DATAGRAM && index < UPLINKS; ++index)
            rxpks += (rxpks.empty() ? "" : ",") + rxpkJson(uplinkFrame(devices[index], 1, 10, "burst"));
        datagrams[forwarder].push_back(forwarderDatagram(0, static_cast<uint16_t>(first / PER_DATAGRAM + 10),
                                                         FIRST_GATEWAY + forwarder, "{\"rxpk\":[" + rxpks + "]}"));
    }
    std::vector<std::thread> senders;
    for (int forwarder = 0; forwarder < FORWARDERS; ++forwarder) {
        senders.emplace_back([&, forwarder] {
            for (const std::vector<uint8_t>& datagram : datagrams[forwarder]) sockets[forwarder]->send(ports.upstream, datagram);
        });
    }
    for (std::thread& sender : senders) sender.join();

    // The devices whose up event is not there once (none, or more).
    const auto unpublished = [&] {
        std::vector<uint32_t> missing;
        for (uint32_t index = 0; index < UPLINKS; ++index) {
            if (events.payloadsOn(upTopic(index)).size() != 1) missing.push_back(index);
        }
        return missing;
    };
    EXPECT_TRUE(waitFor([&] { return unpublished().empty(); }, EVENT_TIMEOUT_MS))
        << unpublished().size() << " of " << UPLINKS << " uplinks without their one up event";
    // The application port has a copy of each.
    const auto uncopied = [&] {
        std::size_t missing = 0;
        for (uint32_t index = 0; index < UPLINKS; ++index) missing += application.copiesOn(upTopic(index)) == 1 ? 0 : 1;
        return missing;
    };
    EXPECT_TRUE(waitFor([&] { return uncopied() == 0; }, EVENT_TIMEOUT_MS)) << uncopied() << " not copied";
}

}  // namespace RadiocoreUplinkBurstCases
}  // namespace
