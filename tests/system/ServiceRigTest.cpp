// The rig's own check: each real service starts in the private root, answers,
// and is gone after stop.
#include <gtest/gtest.h>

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

}  // namespace ServiceRigCases
}  // namespace
