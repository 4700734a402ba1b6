// Test main of every test program. Tests must never touch this machine's own
// /etc, /var or services, so each program runs inside a private board root
// that it creates here (replacing any NRV_ROOT given from outside, which
// parallel programs would share). Without a root the program does not run.
#include <mqueue.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "TestRoot.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/SecurityEvent.h"

namespace {

// A death test of the "threadsafe" style runs its statement in a copy of the
// test program started again with this flag.
bool isDeathTestChild(int argc, char** argv) {
    const std::string flag = "--gtest_internal_run_death_test";
    for (int index = 1; index < argc; ++index)
        if (std::string(argv[index]).compare(0, flag.size(), flag) == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Such a copy works in the root of the program that started it, which
    // removes it at its end: a root of its own would outlive the copy, whose
    // statement ends the process.
    const bool deathTestChild = isDeathTestChild(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const std::string root = deathTestChild && NRV::Testing::isPrivateRoot(NRV::Paths::root())
                                 ? NRV::Paths::root()
                                 : NRV::Testing::createPrivateRoot();
    if (NRV::Paths::root().empty()) {
        std::fprintf(stderr, "test main: no private root, refusing to run\n");
        return 2;
    }
    // Security events go to a queue of this process, never to the machine's.
    const std::string eventQueue = "/nrv-test-events-" + std::to_string(::getpid());
    ::setenv(NRV::SecurityEventQueue::NAME_VARIABLE, eventQueue.c_str(), 1);
    NRV::Logger::setup(NRV::Logger::CONSOLE);
    // Tests read the log files they make as soon as a line is logged.
    NRV::Logger::setGathering(false);
    NRV::Logger::setPrintLevel(std::getenv("NRV_TEST_LOG") != nullptr ? NRV::Logger::TRACE_LEVEL
                                                                      : NRV::Logger::OFF_LEVEL);
    // The copy runs one statement of a test that already has its root.
    if (!deathTestChild) NRV::Testing::giveEachTestARootOfItsOwn(root);
    const int result = RUN_ALL_TESTS();
    ::mq_unlink(eventQueue.c_str());
    if (!deathTestChild && std::getenv("NRV_KEEP_ROOT") == nullptr) NRV::Testing::removeTree(root);
    return result;
}
