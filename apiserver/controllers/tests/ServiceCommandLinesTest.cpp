// The texts the service commands hand on: the PPP script's eval line, which
// carries only the two switches whatever the settings hold, and the pid file
// of the device-management client, whose text is taken only as a process id.
#include <gtest/gtest.h>

#include <string>

#include "../../core/tests/JsonFixture.h"
#include "controllers/command/CommandControllers.h"
#include "nrv/Paths.h"

using NRV::GWX::CommandController;
using NRV::Testing::parseJson;

namespace {

TEST(PppCommandLine, CarriesOnlyTheTwoSwitchesEscapedForTheEval) {
    const std::string script = NRV::Paths::map("/etc/init.d/ppp");
    const struct {
        const char* settings;
        const char* action;
        std::string line;
    } cases[] = {
        {R"({"enabled": true, "keepAlive": {"enabled": false}})", "start",
         "eval \"" + script + R"( start '{\"enabled\":true,\"keepAlive\":{\"enabled\":false}}'" &)"},
        {R"({"enabled": false, "keepAlive": {"enabled": true}})", "stop",
         "eval \"" + script + R"( stop '{\"enabled\":false,\"keepAlive\":{\"enabled\":true}}'" &)"},
        // Nothing else of the settings reaches the shell, and what is not a
        // boolean reads as off.
        {R"j({"enabled": "yes'; reboot; '", "apn": "x\"$(reboot)", "keepAlive": 1})j", "start",
         "eval \"" + script + R"( start '{\"enabled\":false,\"keepAlive\":{\"enabled\":false}}'" &)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.line, CommandController::pppCommandLine(parseJson(c.settings), c.action)) << c.settings;
    }
}

TEST(PidText, OnlyAPositiveDecimalNamesAProcess) {
    const struct {
        const char* text;
        bool accepted;
        int pid;
    } cases[] = {
        {"1234\n", true, 1234},      {"  77 \n", true, 77},   {"2147483647", true, 2147483647},
        {"", false, 0},              {"\n", false, 0},        {"0\n", false, 0},
        {"-1\n", false, 0},          {"12 34", false, 0},     {"1234; reboot", false, 0},
        {"$(reboot)", false, 0},     {"2147483648", false, 0}, {"99999999999", false, 0},
        {"+5", false, 0},            {"0x10", false, 0},
    };
    for (const auto& c : cases) {
        int pid = 0;
        EXPECT_EQ(c.accepted, CommandController::parsePidText(c.text, pid)) << "[" << c.text << "]";
        if (c.accepted) {
            EXPECT_EQ(c.pid, pid) << c.text;
        }
    }
}

}  // namespace
