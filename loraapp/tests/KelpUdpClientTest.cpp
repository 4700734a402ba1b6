// Cloud relay requests as datagrams to the relay's port on loopback.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "LoraApp/KelpUdpClient.h"
#include "LoraApp/NetworkSettings.h"

namespace {

using NRV::LoRa::KelpUdpClient;
using NRV::LoRa::NetworkSettings;

// A relay stand-in: a UDP socket on a port of the system's choosing.
class RelaySocket {
public:
    // Port 0 in the bind lets the system pick a free port on loopback, and getsockname reads the
    // chosen port back.
    RelaySocket() : m_descriptor(::socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof local;
        // The ten-second receive timeout makes a lost datagram fail the test with an empty string
        // instead of hanging it.
        timeval timeout{10, 0};
        // A failed step is recorded with ADD_FAILURE, but the constructor still finishes, so
        // port() may then be 0.
        if (::bind(m_descriptor, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            ::getsockname(m_descriptor, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
            ::setsockopt(m_descriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0)
            ADD_FAILURE() << "relay socket";
        m_port = ntohs(local.sin_port);
    }
    ~RelaySocket() { ::close(m_descriptor); }
    uint16_t port() const { return m_port; }
    // One datagram and the address it came from.
    std::string receive(sockaddr_in& from) {
        char buffer[2048];
        socklen_t length = sizeof from;
        // A timeout or error gives a count of at most zero, which becomes an empty string.
        const ssize_t count = ::recvfrom(m_descriptor, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        return count > 0 ? std::string(buffer, static_cast<std::size_t>(count)) : std::string();
    }

private:
    int m_descriptor;
    uint16_t m_port = 0;
};

class KelpUdpClientTest : public ::testing::Test {
protected:
    // The settings singleton is reset on both sides so that a kelpPort set by one test cannot
    // reach another.
    void SetUp() override { NetworkSettings::instance() = NetworkSettings(); }
    void TearDown() override { NetworkSettings::instance() = NetworkSettings(); }
};

TEST_F(KelpUdpClientTest, ThePortComesFromTheCallerThenTheSettingsThenTheDefault) {
    // When the caller passes 0 and the settings set no port, the client uses 1790.
    EXPECT_EQ(1790, KelpUdpClient(0).relayPort());
    NetworkSettings::instance().kelpPort = 1791;
    EXPECT_EQ(1791, KelpUdpClient(0).relayPort());
    EXPECT_EQ(5000, KelpUdpClient(5000).relayPort());
}

TEST_F(KelpUdpClientTest, SendsOneDatagramFromLoopbackToTheGivenPort) {
    RelaySocket relay;
    // A kelpPort of 1 would miss the relay, so receiving the request proves the constructor's port
    // was used.
    NetworkSettings::instance().kelpPort = 1;  // a given port wins over the settings
    KelpUdpClient client(relay.port());
    EXPECT_FALSE(client.isOpen());
    client.open();
    ASSERT_TRUE(client.isOpen());
    const std::string request = R"({"method":"PUT","path":"m1/gateways/x/operations/7","request":{}})";
    EXPECT_TRUE(client.send(request));
    sockaddr_in from{};
    EXPECT_EQ(request, relay.receive(from));
    // The datagram's source address must be loopback.
    EXPECT_EQ(htonl(INADDR_LOOPBACK), from.sin_addr.s_addr);
    client.close();
    EXPECT_FALSE(client.isOpen());
    // Once closed, the client refuses to send, just as it does before open.
    EXPECT_FALSE(client.send(request));
}

TEST_F(KelpUdpClientTest, ANeverOpenedClientSendsNothing) {
    KelpUdpClient client(1790);
    const uint8_t byte = 0;
    // A client that was never opened refuses to send even a single byte.
    EXPECT_FALSE(client.send(&byte, 1));
    client.close();  // harmless
}

}  // namespace
