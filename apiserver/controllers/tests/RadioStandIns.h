#pragma once
// The radio tools' stand-ins in the test's private root, and their fixtures
// (what each tool prints, its exit status, whether it hangs).
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "TestRoot.h"
#include "nrv/System.h"

namespace RadioTesting {

inline void installStandIn(const std::string& source, const std::string& boardPath) {
    std::string script;
    ASSERT_TRUE(NRV::System::readFile(std::string(NRV_SOURCE_DIR) + "/platform/tools/" + source, script));
    NRV::Testing::writeBoardFile(boardPath, script, 0755);
}

inline void installRadioStandIns() {
    for (const char* tool : {"cellctl", "cellcmd", "radio_fw_upgrade"}) installStandIn(tool, std::string("/usr/bin/") + tool);
    installStandIn("init.d/cellwatch", "/etc/init.d/cellwatch");
}

// `name` is a fixture path below /fixtures, such as "cellctl/static".
inline void setFixture(const std::string& name, const std::string& content) {
    NRV::Testing::writeBoardFile("/fixtures/" + name, content);
}

inline void removeFixture(const std::string& name) { NRV::Testing::removeBoardPath("/fixtures/" + name); }

// Waits for something another thread or process does, with a generous bound.
template <typename Predicate>
bool waitUntil(Predicate predicate) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace RadioTesting
