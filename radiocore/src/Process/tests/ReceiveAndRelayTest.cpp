#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <initializer_list>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Database/tests/DatabaseTestSupport.h"
#include "Process/ForwarderRelay.h"
#include "Process/ReceivePool.h"
#include "Process/WorkerThreads.h"
#include "Redundancy/Redundancy.h"
#include "ServiceRig.h"
#include "Util/Clock.h"
#include "Util/NetworkServerConfig.h"
#include "Util/UdpSocket.h"

namespace {

sockaddr_in addressOf(const char* ip, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, ip, &address.sin_addr);
    return address;
}

std::vector<uint8_t> bytes(std::initializer_list<uint8_t> values) { return std::vector<uint8_t>(values); }

bool handOver(ReceivePool& pool, const std::vector<uint8_t>& datagram) {
    return pool.handOver(datagram.data(), datagram.size(), addressOf("127.0.0.1", 1700));
}

// What the workers queued before them get at the stop: the queue is closed
// before they start, and still each datagram is handled, in arrival order,
// even after one whose handling threw.
TEST(ReceivePoolTest, WorkersHandleEveryQueuedDatagramBeforeTheyEnd) {
    ReceivePool pool;
    pool.allocate(1, 8);
    for (uint8_t n = 1; n <= 5; ++n) ASSERT_TRUE(handOver(pool, bytes({2, n, 0, 0})));
    pool.close();
    EXPECT_FALSE(handOver(pool, bytes({2, 6, 0, 0})));  // closed: taken in no more

    std::vector<uint8_t> handled;
    std::vector<std::size_t> lengths;
    ASSERT_EQ(1u, pool.start([&](const ReceivedDatagram& datagram) {
        handled.push_back(datagram.data[1]);
        lengths.push_back(datagram.length());
        if (datagram.data[1] == 2) throw std::runtime_error("bad datagram");
    }));
    ASSERT_TRUE(pool.waitForWorkers(10000));
    EXPECT_EQ(bytes({1, 2, 3, 4, 5}), handled);
    EXPECT_EQ(std::vector<std::size_t>(5, 4), lengths);
    EXPECT_EQ(0u, pool.dropped());
}

TEST(ReceivePoolTest, AFullQueueDropsTheDatagramCountsItAndReportsOncePerMinute) {
    ReceivePool pool;
    pool.allocate(1, 2);  // no worker started: nothing leaves the queue
    DatabaseTest::LogCapture log;
    EXPECT_TRUE(handOver(pool, bytes({2, 1, 0, 0})));
    EXPECT_TRUE(handOver(pool, bytes({2, 2, 0, 0})));
    for (int n = 0; n < 3; ++n) EXPECT_FALSE(handOver(pool, bytes({2, 3, 0, 0})));
    EXPECT_EQ(3u, pool.dropped());
    EXPECT_EQ(2u, pool.queued());
    EXPECT_TRUE(log.contains("Receive queue full (2 datagrams): 1 upstream datagrams dropped since the last report, 1 in all"))
        << log.text();
    const std::string text = log.text();
    EXPECT_EQ(text.find("dropped since"), text.rfind("dropped since")) << text;  // one report
    pool.close();
    pool.release();
}

TEST(ReceivePoolTest, TheLargestDatagramIsQueuedWholeWithItsEndMarkAndALargerOneRefused) {
    ReceivePool pool;
    pool.allocate(1, 4);
    std::vector<uint8_t> largest(MAX_DATAGRAM_SIZE, 'x');
    EXPECT_FALSE(pool.handOver(largest.data(), MAX_DATAGRAM_SIZE + 1, addressOf("127.0.0.1", 1700)));
    EXPECT_TRUE(handOver(pool, largest));
    EXPECT_EQ(0u, pool.dropped());
    pool.close();
    std::vector<uint8_t> seen;
    pool.start([&](const ReceivedDatagram& datagram) { seen = datagram.data; });
    ASSERT_TRUE(pool.waitForWorkers(10000));
    ASSERT_EQ(MAX_DATAGRAM_SIZE + 1, seen.size());
    EXPECT_EQ(0, seen.back());
    EXPECT_EQ('x', seen[MAX_DATAGRAM_SIZE - 1]);
}

// Its frames' reception time (and so their receive windows) is when the
// datagram came in, not when a busy pool's worker got to it.
TEST(ReceivePoolTest, ADatagramKeepsTheTimeItCameInWhileItWaitsForAWorker) {
    struct HeldClock {
        HeldClock() { setMonotonicMs(1000); }
        ~HeldClock() { releaseMonotonicMs(); }
    } clock;
    ReceivePool pool;
    pool.allocate(1, 4);
    ASSERT_TRUE(handOver(pool, bytes({2, 1, 0, 0})));
    setMonotonicMs(4000);
    pool.close();
    uint64_t receivedAtMs = 0;
    pool.start([&](const ReceivedDatagram& datagram) { receivedAtMs = datagram.receivedAtMs; });
    ASSERT_TRUE(pool.waitForWorkers(10000));
    EXPECT_EQ(1000u, receivedAtMs);
}

// The parser sees each datagram with the zero byte after it: a PUSH_DATA of
// header and EUI alone (11 bytes) goes on as an empty JSON text, not as a
// datagram too short, while a bare TX_ACK (12 bytes) still reports no error.
// A malformed datagram before them is logged and leaves the worker ready for
// the next.
TEST(ReceivePoolTest, PacketWorkersParseDatagramsWithTheirEndMark) {
    ReceivePool pool;
    pool.allocate(1);
    DatabaseTest::LogCapture log;
    ASSERT_TRUE(handOver(pool, bytes({9, 1, 2, 0})));  // version 9: refused by the parser
    ASSERT_TRUE(handOver(pool, bytes({2, 0, 1, 5, 0, 0x80, 0, 0, 0, 0xa0, 0x12, 0x34})));
    ASSERT_TRUE(handOver(pool, bytes({2, 0, 2, 0, 0, 0x80, 0, 0, 0, 0xa0, 0x12})));
    pool.close();
    pool.start(handleUpstreamDatagram);
    ASSERT_TRUE(pool.waitForWorkers(10000));
    EXPECT_TRUE(log.contains("Message Protocol syntax error")) << log.text();
    EXPECT_TRUE(log.contains("GW:00-80-00-00-00-a0-12-34|TX-ACK|OK")) << log.text();
    EXPECT_FALSE(log.contains("TX-ACK|ERROR")) << log.text();
    EXPECT_TRUE(log.contains(" Unable parse text as JSON")) << log.text();
    EXPECT_FALSE(log.contains("Negative length payload")) << log.text();
}

// A secondary standing by for the primary at 127.0.0.2.
RedundancySettings secondaryOf127002() {
    RedundancySettings settings;
    settings.primaryAddress = addressOf("127.0.0.2", 0).sin_addr.s_addr;
    settings.primaryAddressSet = true;
    return settings;
}

// While this server is not active, its upstream port passes datagrams
// between the local forwarder and the primary (127.0.0.2).
TEST(ForwarderRelayTest, PushDataReachesThePrimaryAndItsAnswerTheForwarder) {
    UdpSocket primary;
    ASSERT_TRUE(primary.bind(0, false, "127.0.0.2"));
    UdpSocket server;
    ASSERT_TRUE(server.bind(0, false, UdpSocket::LOOPBACK));
    UdpSocket forwarder;
    ASSERT_TRUE(forwarder.bind(0, false, UdpSocket::LOOPBACK));
    networkServerConfig()["udp"]["upstreamPort"] = primary.localPort();
    Redundancy_Secondary role(secondaryOf127002());
    setRedundancyRole(&role);

    std::string atPrimary;
    std::thread primaryServer([&] {
        char buffer[64];
        sockaddr_in from{};
        for (int attempt = 0; attempt < 50 && atPrimary.empty(); ++attempt) {
            const ssize_t length = primary.receive(from, buffer, sizeof buffer);
            if (length <= 0) continue;
            atPrimary.assign(buffer, static_cast<std::size_t>(length));
            primary.sendTo(from, "ACK!", 4);
        }
    });
    const sockaddr_in forwarderAddress = addressOf("127.0.0.1", forwarder.localPort());
    relayDatagram(RelayPort::UPSTREAM, server, reinterpret_cast<const uint8_t*>("PUSH"), 4, forwarderAddress);
    primaryServer.join();
    EXPECT_EQ("PUSH", atPrimary);

    char answer[64];
    sockaddr_in from{};
    ssize_t length = forwarder.receive(from, answer, sizeof answer);
    EXPECT_EQ("ACK!", std::string(answer, length > 0 ? static_cast<std::size_t>(length) : 0));

    // What the primary sends on its own goes to the forwarder last heard.
    relayDatagram(RelayPort::UPSTREAM, server, reinterpret_cast<const uint8_t*>("RESP"), 4,
                  addressOf("127.0.0.2", primary.localPort()));
    length = forwarder.receive(from, answer, sizeof answer);
    EXPECT_EQ("RESP", std::string(answer, length > 0 ? static_cast<std::size_t>(length) : 0));
    EXPECT_FALSE(role.isActive());

    setRedundancyRole(nullptr);
    networkServerConfig() = Json::Value(Json::objectValue);
}

}  // namespace
