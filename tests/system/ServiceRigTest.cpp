// The rig's own check: each real service starts in the private root, answers,
// and is gone after stop.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ServiceRig.h"
#include "nrv/System.h"

namespace {
namespace ServiceRigCases {

using namespace NRV::Testing;

TEST(ServiceRig, MosquittoAnswersOnItsPort) {
    MosquittoRig broker;
    ASSERT_TRUE(broker.start());
    std::string output;
    EXPECT_EQ(0, NRV::System::execute("mosquitto_pub", {"-h", "127.0.0.1", "-p", std::to_string(broker.port()),
                                                        "-t", "rig/check", "-m", "x"},
                                      output));
}

TEST(ServiceRig, RedisAnswersOnItsUnixSocket) {
    RedisRig redis;
    ASSERT_TRUE(redis.start());
    std::string output;
    ASSERT_EQ(0, NRV::System::execute("redis-cli", {"-s", redis.socketPath(), "set", "k", "v"}, output));
    ASSERT_EQ(0, NRV::System::execute("redis-cli", {"-s", redis.socketPath(), "get", "k"}, output));
    EXPECT_EQ("v\n", output);
}

TEST(ServiceRig, SnmpdAnswersOnItsUdpPort) {
    SnmpdRig snmpd;
    ASSERT_TRUE(snmpd.start());
    EXPECT_NE(std::string::npos, snmpd.get("1.3.6.1.2.1.1.3.0").find("Timeticks"));
}

// A listener of the test's own on 127.0.0.1, standing for another program
// that holds the port a server was to take.
class TakenPort {
public:
    TakenPort() {
        m_descriptor = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_descriptor, 4);
        socklen_t length = sizeof address;
        ::getsockname(m_descriptor, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~TakenPort() { ::close(m_descriptor); }
    int port() const { return m_port; }

private:
    int m_descriptor = -1;
    int m_port = 0;
};

TEST(ServiceRig, AListenerIsKnownByTheProcessThatHoldsIt) {
    TakenPort taken;
    EXPECT_TRUE(holdsPort(::getpid(), taken.port(), Transport::TCP));
    EXPECT_FALSE(holdsPort(::getppid(), taken.port(), Transport::TCP));
    EXPECT_FALSE(holdsPort(::getpid(), taken.port(), Transport::UDP));
}

// A start that fails says which process ended, how, and what it wrote; a
// port another program holds is never taken for the server's.
TEST(ServiceRig, AFailedApiServerStartNamesTheProcessThatEnded) {
    TakenPort taken;
    struct Case {
        const char* name;
        ApiServerRig::Options options;
        std::vector<std::string> expected;
    };
    ApiServerRig::Options portTaken;
    portTaken.port = taken.port();
    ApiServerRig::Options programFails;
    programFails.program = "/bin/false";
    const Case cases[] = {
        {"web server port taken", portTaken, {"lighttpd ended with status 255", "Address already in use"}},
        {"apiserver ends at once", programFails, {"apiserver ended with status 1"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ApiServerRig rig(test.options);
        const ::testing::AssertionResult started = rig.start();
        ASSERT_FALSE(started);
        for (const std::string& text : test.expected) EXPECT_NE(std::string::npos, std::string(started.message()).find(text)) << started.message();
    }
}

}  // namespace ServiceRigCases
}  // namespace
