// A program radiocore starts may outlive it: killed while its periodic
// netstat still runs, radiocore started again at once must find its ports
// free, since the program holds none of them.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "RadiocoreTraffic.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "nrv/Text.h"

namespace {
namespace RadiocoreChildProgramCases {

using namespace NRV::Testing;

const char* const CONFIG_PATH = "/etc/radiocore/radiocore.conf";
const char* const LOG_PATH = "/var/log/radiocore.log";
const char* const STARTED_LIST = "/calls/netstat.started";
const char* const RELEASE_FILE = "/tmp/netstat.release";
const uint64_t GATEWAY_EUI = 0x0080000000a05678ull;
const int EVENT_TIMEOUT_MS = 30000;
const int DEBUG_LEVEL = 50;

class RadiocoreChildProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        writeBoardFile("/var/run/config/device_info.json", R"({"deviceId": "20304050"})");
        // A netstat that stays until the test lets it go, as one on a
        // loaded board may: each start adds its process id to a list.
        writeBoardFile("/usr/bin/netstat",
                       "#!/bin/sh\n"
                       "echo $$ >> '" + mapIntoRoot(STARTED_LIST) + "'\n"
                       "while [ ! -e '" + mapIntoRoot(RELEASE_FILE) + "' ]; do sleep 0.1; done\n",
                       0755);
        writeBoardFile(STARTED_LIST, "");
        removeBoardPath(RELEASE_FILE);
        ASSERT_TRUE(broker.start());
        ports = freeRadiocorePorts(broker.port());
        writeBoardFile(CONFIG_PATH, radiocoreConfiguration(ports, DEBUG_LEVEL));
    }

    // Every netstat started, the ones of a killed radiocore too, ends.
    void TearDown() override { writeBoardFile(RELEASE_FILE, ""); }

    void startRadiocore() {
        radiocore.reset(
            new Process("radiocore", {builtProgram("radiocore/radiocore"), "-c", CONFIG_PATH, "-l", LOG_PATH}));
    }

    // Whether radiocore acknowledges a push and a pull of the packet
    // forwarder on its two ports.
    bool answersTheForwarder() {
        return forwarder.exchange(ports.upstream, forwarderDatagram(0, ++token, GATEWAY_EUI, "{}")).size() == 4u &&
               forwarder.pull(ports.downstream, GATEWAY_EUI);
    }

    std::vector<std::string> startedNetstats() {
        std::vector<std::string> ids;
        for (const std::string& id : NRV::Text::split(readBoardFile(STARTED_LIST), '\n')) {
            if (!id.empty()) ids.push_back(id);
        }
        return ids;
    }

    std::string log() const { return readBoardFile(LOG_PATH) + (radiocore ? radiocore->output() : std::string()); }

    MosquittoRig broker;
    RadiocorePorts ports;
    ForwarderSocket forwarder;
    std::unique_ptr<Process> radiocore;
    uint16_t token = 0;
};

TEST_F(RadiocoreChildProgramTest, ARestartRightAfterAKillBindsItsPortsWhileItsNetstatStillRuns) {
    startRadiocore();
    ASSERT_TRUE(answersTheForwarder()) << log();
    ASSERT_TRUE(waitFor([&] { return !startedNetstats().empty(); }, EVENT_TIMEOUT_MS)) << log();
    const pid_t netstat = std::atoi(startedNetstats().front().c_str());

    ::kill(radiocore->pid(), SIGKILL);
    ASSERT_TRUE(waitFor([&] { return !radiocore->isRunning(); }, EVENT_TIMEOUT_MS));
    ASSERT_EQ(0, ::kill(netstat, 0)) << "the killed radiocore's netstat is still running";

    startRadiocore();
    EXPECT_TRUE(answersTheForwarder()) << log();
    EXPECT_EQ(0, ::kill(netstat, 0)) << "the killed radiocore's netstat ran through the restart";
    writeBoardFile(RELEASE_FILE, "");
    EXPECT_EQ(0, radiocore->stop(15000)) << log();
}

}  // namespace RadiocoreChildProgramCases
}  // namespace
