// The SNMP agent with the router plug-in, fed a very large API answer by a
// stand-in API: what the plug-in keeps of an answer is bounded, and the
// values the MIB serves from it are still there.
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/TrapRequestQueue.h>

#include "ServiceRig.h"
#include "TestRoot.h"
#include "UnixSocketStandIn.h"

namespace {
namespace SnmpAgentLargeAnswerCases {

using namespace NRV;
using namespace NRV::Testing;

const std::string ROUTER_MIB = ".1.3.6.1.4.1.59317.15";
const std::size_t LONG_TEXT_BYTES = 20 * 1000 * 1000;
// What the agent may keep after a walk beyond the texts the MIB can serve:
// its own request structures and the allocator's bookkeeping.
const uint64_t MARGIN_KB = 32 * 1024;
const char* const TOOL_TIMEOUT_SECONDS = "60";
// The plug-in gives up on an API answer after a few seconds and asks again
// at the next read; on a loaded machine a large answer can take longer.
const int API_ANSWER_WAIT_MS = 120000;

class SnmpAgentLargeAnswer : public ::testing::Test {
protected:
    void SetUp() override {
        // A queue key of this test's own, so that the machine's agent is
        // never met.
        m_key = static_cast<key_t>(0x5D000000 | (getpid() & 0xFFFFFF));
        setenv(TrapRequestQueue::KEY_VARIABLE, std::to_string(m_key).c_str(), 1);
        const std::string socket = Paths::map("/var/run/api/http.sock");
        Paths::makeDirectories(socket.substr(0, socket.rfind('/')));
        m_api.reset(new UnixSocketStandIn(socket));
        m_api->answer(200, R"({"code": 200, "result": {}})");
        m_snmpd.reset(new SnmpdRig);
        ASSERT_TRUE(m_snmpd->start("dlmod gwxsnmpext " + builtProgram("gwxsnmpext/gwxsnmpext.so") + "\n"));
    }
    void TearDown() override {
        m_snmpd.reset();
        const int queue = msgget(m_key, 0);
        if (queue >= 0) msgctl(queue, IPC_RMID, nullptr);
        unsetenv(TrapRequestQueue::KEY_VARIABLE);
    }

    std::string run(const std::string& tool, const std::string& oid) {
        std::string output;
        System::execute(tool,
                        {"-v2c", "-c", "public", "-On", "-t", TOOL_TIMEOUT_SECONDS, "-r", "0",
                         "127.0.0.1:" + std::to_string(m_snmpd->port()), ROUTER_MIB + oid},
                        output);
        return output;
    }

    key_t m_key = 0;
    std::unique_ptr<UnixSocketStandIn> m_api;
    std::unique_ptr<SnmpdRig> m_snmpd;
};

TEST_F(SnmpAgentLargeAnswer, KeepsWhatTheMibServesOfEachAnswer) {
    const pid_t pid = m_snmpd->pid();
    const uint64_t residentBefore = processStatusKb(pid, "VmRSS");

    // Every module is answered the same: a system record whose model is one
    // long text, beside the short texts the MIB serves.
    std::string body;
    body.reserve(LONG_TEXT_BYTES + 200);
    body = R"({"code": 200, "result": {"system": {"productId": ")";
    body.append(LONG_TEXT_BYTES, 'x');
    body += R"(", "deviceId": "NRV-0042", "firmware": "5.3.0"}}})";
    m_api->answer(200, body);
    std::string().swap(body);

    // The system group's model text is longer than any answer the agent can
    // send: its serial number is read instead, and every other group walked,
    // so that every module fetches the answer. The plug-in asks again when
    // an answer comes too slowly for it.
    std::string serial;
    EXPECT_TRUE(waitFor([&] { return (serial = run("snmpget", ".1.1.2.0")).find("STRING") != std::string::npos; },
                        API_ANSWER_WAIT_MS));
    EXPECT_NE(std::string::npos, serial.find("STRING: \"NRV-0042\"")) << serial;
    for (int group = 2; group <= 24; ++group) run("snmpwalk", "." + std::to_string(group));
    const uint64_t residentAfter = processStatusKb(pid, "VmRSS");
    const uint64_t peak = processStatusKb(pid, "VmHWM");
    EXPECT_LT(residentAfter, residentBefore + MARGIN_KB)
        << "resident " << residentBefore << " kB before, " << residentAfter << " kB after (peak " << peak << " kB)";
    EXPECT_NE(std::string::npos, run("snmpget", ".1.1.3.0").find("STRING: \"5.3.0\""));
}

// Tables of thousands of rows: once the answers that held them are replaced,
// the agent's resident size goes back near where it was.
TEST_F(SnmpAgentLargeAnswer, HandsBackTheMemoryOfReplacedAnswers) {
    const pid_t pid = m_snmpd->pid();
    for (int group = 1; group <= 24; ++group) run("snmpwalk", "." + std::to_string(group));
    const uint64_t restingKb = processStatusKb(pid, "VmRSS");

    const int rowCount = 5000;
    std::string body = R"({"code": 200, "result": {"ni": {"nis": [)";
    for (int row = 0; row < rowCount; ++row) {
        if (row > 0) body += ",";
        body += R"({"name": "eth)" + std::to_string(row) +
                R"(", "available": true, "type": "WAN", "bridge": "--", "MAC": "00:08:00:4a:01:02",)"
                R"( "ipv4": {"mode": "DHCP", "ip": "192.168.2.1", "mask": "255.255.255.0",)"
                R"( "gateway": "192.168.2.254", "dns1": "192.168.2.253", "dns2": "192.168.2.252"}})";
    }
    body += "]}}}";
    m_api->answer(200, body);
    const std::string lastName = ROUTER_MIB + ".4.1.1.1.2." + std::to_string(rowCount) + " = STRING: \"eth" +
                                 std::to_string(rowCount - 1) + "\"";
    EXPECT_TRUE(waitFor([&] { return run("snmpbulkwalk", ".4.1.1.1.2").find(lastName) != std::string::npos; },
                        API_ANSWER_WAIT_MS));
    // Every other module fetches the large answer too, and keeps none of it
    // (a walk of the whole large table would take minutes).
    for (int group = 1; group <= 24; ++group) {
        if (group != 4) run("snmpwalk", "." + std::to_string(group));
    }
    const uint64_t tablesKb = processStatusKb(pid, "VmRSS");

    m_api->answer(200, R"({"code": 200, "result": {}})");
    EXPECT_TRUE(waitFor([&] { return run("snmpwalk", ".4.1.1.1.2").find(".4.1.1.1.2.1 ") == std::string::npos; },
                        API_ANSWER_WAIT_MS));
    const uint64_t afterKb = processStatusKb(pid, "VmRSS");
    EXPECT_LE(afterKb, 2 * restingKb) << "resident " << restingKb << " kB at rest, " << tablesKb
                                      << " kB with the tables, " << afterKb << " kB after them (peak "
                                      << processStatusKb(pid, "VmHWM") << " kB)";
}

}  // namespace SnmpAgentLargeAnswerCases
}  // namespace
