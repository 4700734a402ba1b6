/*
 * Tests of the UdpSocket wrapper on loopback and of the forwarder's choice of bind address from
 * its JSON "udp" section. Most tests bind to port 0 so the system picks a free port and tests
 * cannot collide. Failures are checked through lastError(), whose text names the step that failed
 * and whose number is the errno, or 0 when no system call failed. ExclusiveSocket holds a port
 * with raw socket calls, outside UdpSocket, to act as another program.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Forwarder/ForwarderBindAddress.h"
#include "ForwarderTestSupport.h"
#include "Util/UdpSocket.h"

using ForwarderTest::loopback;

namespace {

// Port 0 lets the system choose. ASSERT_TRUE in a void helper ends only the helper, so callers
// carry on after a failed bind.
void bindLoopback(UdpSocket& socket, uint16_t port = 0) {
    ASSERT_TRUE(socket.bind(port, false, UdpSocket::LOOPBACK)) << socket.lastError().text;
}

// A plain socket on a free loopback port, bound without port reuse.
struct ExclusiveSocket {
    // The descriptor is created as the object is built. If socket() fails, the bind below fails
    // too and port stays 0, which tests check before use.
    int descriptor = socket(AF_INET, SOCK_DGRAM, 0);
    uint16_t port = 0;

    ExclusiveSocket() {
        sockaddr_in address = loopback(0);
        if (::bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        socklen_t size = sizeof address;
        // Reads back the port the kernel assigned for the requested port 0.
        getsockname(descriptor, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
    }
    // Runs even when the descriptor is -1, where close just fails with EBADF.
    ~ExclusiveSocket() { close(descriptor); }
};

}  // namespace

TEST(UdpSocket, CarriesADatagramBetweenTwoLoopbackSockets) {
    UdpSocket sender;
    UdpSocket receiver;
    bindLoopback(sender);
    bindLoopback(receiver);
    ASSERT_NE(receiver.localPort(), 0);
    ASSERT_NE(sender.localPort(), receiver.localPort());

    const std::string message = "hello gateway";
    ASSERT_TRUE(sender.sendTo(loopback(receiver.localPort()), message.data(), message.size()));

    char buffer[64] = {};
    sockaddr_in from{};
    ssize_t length = receiver.receive(from, buffer, sizeof buffer);
    ASSERT_EQ(length, static_cast<ssize_t>(message.size()));
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(length)), message);
    // The receiver sees the sender's own bound port, so replies can be addressed to it.
    EXPECT_EQ(ntohs(from.sin_port), sender.localPort());
    EXPECT_EQ(ntohl(from.sin_addr.s_addr), INADDR_LOOPBACK);
}

// A second server on the same port must not start beside the first: the
// kernel would split the datagrams between the two.
TEST(UdpSocket, APortInUseIsRefusedAndTheHolderKeepsEveryDatagram) {
    UdpSocket first;
    UdpSocket second;
    bindLoopback(first);
    // Without reuse, binding an occupied port fails with EADDRINUSE and leaves the second socket
    // unbound.
    EXPECT_FALSE(second.bind(first.localPort(), false, UdpSocket::LOOPBACK));
    EXPECT_FALSE(second.isBound());
    EXPECT_EQ(EADDRINUSE, second.lastError().number);
    // With the flag set and an empty address, the bind is still refused.
    EXPECT_FALSE(second.bind(first.localPort(), true, ""));

    UdpSocket sender;
    bindLoopback(sender);
    // Every datagram sent must reach `first` in turn; none may be lost to another socket on the
    // port.
    for (int i = 0; i < 8; ++i) {
        const std::string message = "datagram " + std::to_string(i);
        ASSERT_TRUE(sender.sendTo(loopback(first.localPort()), message.data(), message.size()));
        char buffer[32];
        sockaddr_in from{};
        const ssize_t length = first.receive(from, buffer, sizeof buffer);
        ASSERT_EQ(static_cast<ssize_t>(message.size()), length);
        EXPECT_EQ(message, std::string(buffer, static_cast<std::size_t>(length)));
    }
}

TEST(UdpSocket, ReceiveGivesUpAfterTheShortTimeout) {
    UdpSocket socket;
    bindLoopback(socket);
    char buffer[16];
    sockaddr_in from{};
    auto start = std::chrono::steady_clock::now();
    // A negative result means no datagram arrived before the socket's receive timeout.
    EXPECT_LT(socket.receive(from, buffer, sizeof buffer), 0);
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // It waited for the timeout and then gave up instead of blocking; how
    // soon after the timeout depends on the host's load.
    EXPECT_GE(waited.count(), 80);
    // The upper bound only catches a receive that blocked instead of timing out.
    EXPECT_LT(waited.count(), 30000);
    UdpSocket::Error error = socket.lastError();
    EXPECT_EQ(error.text, "Unable to receive datagram");
    EXPECT_TRUE(error.number == EAGAIN || error.number == EWOULDBLOCK) << error.number;
}

TEST(UdpSocket, RefusedBindsReportWhy) {
    ExclusiveSocket exclusive;
    ASSERT_NE(exclusive.port, 0);
    struct Case {
        const char* name;
        uint16_t port;
        std::string address;
        int number;
    };
    const std::vector<Case> cases = {
        {"port held by another program", exclusive.port, UdpSocket::LOOPBACK, EADDRINUSE},
        {"address that is no IPv4 address", 0, "gateway.local", 0},
        {"address of another host", 0, "192.0.2.1", EADDRNOTAVAIL},
    };
    for (const Case& c : cases) {
        UdpSocket socket;
        EXPECT_FALSE(socket.bind(c.port, false, c.address)) << c.name;
        EXPECT_FALSE(socket.isBound()) << c.name;
        EXPECT_EQ(socket.lastError().text, "Unable to bind socket") << c.name;
        EXPECT_EQ(socket.lastError().number, c.number) << c.name;
    }
}

// Out of descriptors the socket cannot be created: bind fails and the last
// error stays what it was (its owner names this failure itself). Run in a
// child process, whose descriptor limit is then 0; answers the failed cases.
namespace {
// Runs in the child. It returns 100 when the setup itself goes wrong, otherwise the number of
// failed cases, so exit code 0 means a pass.
int bindWithoutDescriptors() {
    UdpSocket fresh;
    UdpSocket refused;
    // Leaves `refused` with the error text "Unable to bind socket" and number 0, the state that
    // must survive the later failure.
    const bool refusedFirst = refused.bind(0, false, "gateway.local");
    const rlimit none{0, 0};
    // With a descriptor limit of 0, creating any new socket fails.
    if (refusedFirst || setrlimit(RLIMIT_NOFILE, &none) != 0) return 100;
    const struct {
        UdpSocket& socket;
        const char* text;
    } cases[] = {{fresh, ""}, {refused, "Unable to bind socket"}};
    int failures = 0;
    for (const auto& c : cases) {
        const bool bound = c.socket.bind(0, false, UdpSocket::LOOPBACK);
        const UdpSocket::Error error = c.socket.lastError();
        // Each bind must fail with the error left exactly as it was: empty for `fresh`, the
        // earlier text for `refused`, and number 0 for both.
        if (bound || error.text != c.text || error.number != 0) {
            std::fprintf(stderr, "expected [%s] 0, got [%s] %d\n", c.text, error.text.c_str(), error.number);
            ++failures;
        }
    }
    return failures;
}
}  // namespace

TEST(UdpSocket, ASocketThatCannotBeCreatedLeavesTheLastError) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // _exit skips the test framework's teardown in the child and hands the failure count out as
    // the exit code.
    EXPECT_EXIT(_exit(bindWithoutDescriptors()), ::testing::ExitedWithCode(0), "");
}

TEST(UdpSocket, RefusedSendsReportTheSystemError) {
    UdpSocket unbound;
    const char byte = 0;
    // An unbound socket has no descriptor, so the send fails with EBADF.
    EXPECT_FALSE(unbound.sendTo(loopback(9), &byte, 1));
    EXPECT_EQ(unbound.lastError().text, "Unable to transmit datagram");
    EXPECT_EQ(unbound.lastError().number, EBADF);

    UdpSocket bound;
    bindLoopback(bound);
    // 70000 bytes exceed the largest IPv4 UDP payload of 65507, so the kernel answers EMSGSIZE.
    std::vector<char> oversized(70000, 'x');
    EXPECT_FALSE(bound.sendTo(loopback(bound.localPort()), oversized.data(), oversized.size()));
    EXPECT_EQ(bound.lastError().text, "Unable to transmit datagram");
    EXPECT_EQ(bound.lastError().number, EMSGSIZE);
}

TEST(UdpSocket, GatheredDatagramsGoOutInOrderAndOneThatFailsDoesNotHoldBackTheRest) {
    ExclusiveSocket receiver;
    // A 100 ms receive timeout keeps a missing datagram from hanging the test.
    const timeval wake{0, 100000};
    setsockopt(receiver.descriptor, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof wake);
    UdpSocket sender;
    bindLoopback(sender);

    const std::string topic = "lora/a/up";
    const std::string payload = "{}";
    // Larger than any UDP datagram: the system refuses it.
    const std::string oversized(70000, 'x');
    // The three buffers are gathered into one datagram, "lora/a/up {}".
    const iovec first[] = {{const_cast<char*>(topic.data()), topic.size()}, {const_cast<char*>(" "), 1},
                           {const_cast<char*>(payload.data()), payload.size()}};
    const iovec refused[] = {{const_cast<char*>(oversized.data()), oversized.size()}};
    const iovec last[] = {{const_cast<char*>("\r\n"), 2}};
    const std::vector<UdpSocket::Gathered> datagrams = {{first, 3}, {refused, 1}, {last, 1}};

    EXPECT_EQ(1u, sender.sendEachTo(loopback(receiver.port), datagrams));
    // The refused datagram's error stays as the last error, even though the datagram after it is
    // sent.
    EXPECT_EQ(EMSGSIZE, sender.lastError().number);
    char buffer[128];
    const ssize_t firstSize = recv(receiver.descriptor, buffer, sizeof buffer, 0);
    // Clamping at 0 turns a failed recv (-1) into an empty string rather than a huge size.
    EXPECT_EQ("lora/a/up {}", std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(firstSize, 0))));
    const ssize_t lastSize = recv(receiver.descriptor, buffer, sizeof buffer, 0);
    EXPECT_EQ("\r\n", std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(lastSize, 0))));
}

TEST(UdpSocket, CloseForgetsTheDescriptorAndAllowsANewBind) {
    UdpSocket socket;
    bindLoopback(socket);
    socket.close();
    // After close the socket reports no descriptor, no binding and port 0, and it can be bound
    // again.
    EXPECT_EQ(socket.descriptor(), -1);
    EXPECT_FALSE(socket.isBound());
    EXPECT_EQ(socket.localPort(), 0);
    bindLoopback(socket);
    EXPECT_NE(socket.localPort(), 0);
}

TEST(ForwarderBindAddress, StaysOnLoopbackUnlessPublicUdpIsAllowed) {
    struct Case {
        const char* udpSection;
        bool anyAddress;
    };
    // Only a JSON boolean true selects any address. The text "true", the number 1, null or a
    // missing member keep the socket on loopback.
    const std::vector<Case> cases = {
        {"{}", false},
        {"null", false},
        {R"({"allowPublic": false})", false},
        {R"({"allowPublic": "true"})", false},
        {R"({"allowPublic": 1})", false},
        {R"({"allowPublic": true})", true},
    };
    for (const Case& c : cases) {
        Json::Value section;
        std::string errors;
        std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
        ASSERT_TRUE(reader->parse(c.udpSection, c.udpSection + std::strlen(c.udpSection), &section, &errors));
        BindAddress address = packetForwarderBindAddress(section);
        EXPECT_EQ(address.anyAddress, c.anyAddress) << c.udpSection;
        // The address text is checked only when loopback is expected.
        if (!c.anyAddress) {
            EXPECT_EQ(address.address, "127.0.0.1") << c.udpSection;
        }
    }
}

// The size granted is that asked for (the kernel's own doubling is not
// passed on); sizes below the system's ordinary limit are always granted.
TEST(UdpSocket, ReceiveBufferIsGrantedTheSizeAskedFor) {
    UdpSocket socket;
    // There is no descriptor before bind, so the call grants 0.
    EXPECT_EQ(0u, socket.setReceiveBufferSize(65536));  // not open yet
    bindLoopback(socket);
    EXPECT_EQ(65536u, socket.setReceiveBufferSize(65536));
    int reported = 0;
    socklen_t size = sizeof reported;
    ASSERT_EQ(0, getsockopt(socket.descriptor(), SOL_SOCKET, SO_RCVBUF, &reported, &size));
    // Linux doubles the SO_RCVBUF value it stores, so the kernel reports 131072 while the method
    // returns the 65536 requested.
    EXPECT_EQ(2 * 65536, reported);
}
