#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <thread>

#include "Database/tests/DatabaseTestSupport.h"
#include "Process/ForwarderRelay.h"
#include "Process/ReceivePool.h"
#include "Process/Redundancy.h"
#include "ServiceRig.h"
#include "Util/NetworkServerConfig.h"
#include "Util/UdpSocket.h"

namespace {

using NRV::Testing::waitFor;

sockaddr_in addressOf(const char* ip, uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, ip, &address.sin_addr);
    return address;
}

bool isFree(ReceivePool& pool, std::size_t index) {
    NRV::LockGuard guard(pool.lock());
    return pool.slot(index).free == 1;
}

TEST(ReceivePoolTest, SlotIsFreedAgainWhenItsThreadCannotStart) {
    ReceivePool pool;
    pool.allocate(2);  // not prepared: the descriptors have no entry
    const uint8_t datagram[] = {2, 0, 0, 0};
    EXPECT_FALSE(pool.handOver(datagram, sizeof datagram, addressOf("127.0.0.1", 1700)));
    EXPECT_TRUE(isFree(pool, 0));
    EXPECT_TRUE(isFree(pool, 1));
}

TEST(ReceivePoolTest, PacketThreadFreesItsSlotAfterAMalformedDatagram) {
    ReceivePool& pool = receivePool();
    pool.allocate(1);
    pool.prepare();
    // Version 9 and no gateway: the parser refuses it.
    const uint8_t datagram[] = {9, 1, 2, 0};
    ASSERT_TRUE(pool.handOver(datagram, sizeof datagram, addressOf("127.0.0.1", 1700)));
    EXPECT_TRUE(waitFor([&] { return isFree(pool, 0); }, 5000));
    EXPECT_EQ(0, pool.slot(0).length);
    EXPECT_EQ(0, std::memcmp(pool.slot(0).data, "\x09\x01\x02\x00\x00", 5));
    pool.release();
}

// The slot keeps a zero byte after the datagram; the parser must not take it
// for part of the datagram: a bare TX_ACK (12 bytes) reports no error.
TEST(ReceivePoolTest, PacketThreadHandsOverTheDatagramWithoutItsEndMark) {
    ReceivePool& pool = receivePool();
    pool.allocate(1);
    pool.prepare();
    const uint8_t txAck[] = {2, 0, 1, 5, 0, 0x80, 0, 0, 0, 0xa0, 0x12, 0x34};
    DatabaseTest::LogCapture log;
    ASSERT_TRUE(pool.handOver(txAck, sizeof txAck, addressOf("127.0.0.1", 1700)));
    EXPECT_TRUE(waitFor([&] { return isFree(pool, 0); }, 5000));
    EXPECT_EQ(0, pool.slot(0).length);  // parsed cleanly
    EXPECT_TRUE(log.contains("GW:00-80-00-00-00-a0-12-34|TX-ACK|OK")) << log.text();
    EXPECT_FALSE(log.contains("TX-ACK|ERROR")) << log.text();
    pool.release();
}

void setFree(ReceivePool& pool, std::size_t index, bool free) {
    NRV::LockGuard guard(pool.lock());
    pool.slot(index).free = free ? 1 : 0;
}

// The slot just handed over is usually still being parsed, so the next
// search starts past it and skips busy slots instead of waiting on them.
TEST(ReceivePoolTest, SearchStartsAfterTheLastSlotAndSkipsBusyOnes) {
    ReceivePool& pool = receivePool();
    pool.allocate(3);
    pool.prepare();
    setFree(pool, 0, false);  // held as if by a long-running packet thread
    const sockaddr_in source = addressOf("127.0.0.1", 1700);
    // Malformed (version 9): each packet thread refuses it and frees its slot.
    const uint8_t first[] = {9, 1, 0, 0};
    const uint8_t second[] = {9, 2, 0, 0};
    const uint8_t third[] = {9, 3, 0, 0};

    ASSERT_TRUE(pool.handOver(first, sizeof first, source));
    ASSERT_TRUE(waitFor([&] { return isFree(pool, 1); }, 5000));
    EXPECT_EQ(1, pool.slot(1).data[1]);

    // Slot 1 is free again, but the search goes on from slot 2.
    ASSERT_TRUE(pool.handOver(second, sizeof second, source));
    ASSERT_TRUE(waitFor([&] { return isFree(pool, 2); }, 5000));
    EXPECT_EQ(2, pool.slot(2).data[1]);

    // It wraps round past the busy slot 0 to slot 1.
    ASSERT_TRUE(pool.handOver(third, sizeof third, source));
    ASSERT_TRUE(waitFor([&] { return isFree(pool, 1); }, 5000));
    EXPECT_EQ(3, pool.slot(1).data[1]);
    EXPECT_FALSE(isFree(pool, 0));
    setFree(pool, 0, true);
    pool.release();
}

class SecondaryRole : public Redundancy {
public:
    bool isActive() const override { return false; }
    void enterFailover() override { ++failovers; }
    in_addr_t primaryAddress() const override { return addressOf("127.0.0.2", 0).sin_addr.s_addr; }
    int failovers = 0;
};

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
    SecondaryRole role;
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
    EXPECT_EQ(0, role.failovers);

    setRedundancyRole(nullptr);
    networkServerConfig() = Json::Value(Json::objectValue);
}

}  // namespace
