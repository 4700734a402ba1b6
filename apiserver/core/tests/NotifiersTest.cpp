#include "core/Notifiers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <nrv/Paths.h>

#include "TestRoot.h"
#include "session/Session.h"
#include "session/TvkNotifiers.h"

namespace {
namespace NotifiersCases {

using NRV::GWX::Notifiers;

TEST(NotifiersTest, PlatformWordIsTheWholeTrimmedFile) {
    struct Case {
        const char* content;  // null: no file
        uint8_t platform;
    } cases[] = {
        {nullptr, Notifiers::UNKNOWN},    {"", Notifiers::UNKNOWN},         {"TVK\n", Notifiers::TVK},
        {"  QLP \n", Notifiers::QLP},     {"GWX", Notifiers::GWX},          {"tvk\n", Notifiers::UNKNOWN},
        {"TVK edition\n", Notifiers::UNKNOWN}, {"GWX\nrev B\n", Notifiers::UNKNOWN},
    };
    for (const Case& c : cases) {
        std::remove(NRV::Paths::map(Notifiers::PLATFORM_FILE).c_str());
        if (c.content != nullptr) NRV::Testing::writeBoardFile(Notifiers::PLATFORM_FILE, c.content);
        EXPECT_EQ(c.platform, Notifiers::readPlatform()) << (c.content != nullptr ? c.content : "(no file)");
    }
    EXPECT_EQ("TVK", Notifiers::platformName(Notifiers::TVK));
    EXPECT_EQ("GWX", Notifiers::platformName(Notifiers::GWX));
    EXPECT_EQ("UNKNOWN", Notifiers::platformName(7));
}

// The notifiers are chosen once per process, on first use: each choice is
// made in a fresh process of its own (a death-test child that starts the
// program anew), which exits with 0 when every check held and otherwise
// names the first that failed.
void expectInFreshProcess(const char* (*checks)()) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            const char* failed = checks();
            // The child's own private root goes with it.
            NRV::Testing::removeTree(NRV::Paths::root());
            if (failed != nullptr) std::fputs(failed, stderr);
            std::exit(failed == nullptr ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(NotifiersTest, PartnerPlatformGetsThePartnerNotifiers) {
    expectInFreshProcess([]() -> const char* {
        NRV::Testing::writeBoardFile(Notifiers::PLATFORM_FILE, "TVK\n");
        Notifiers& notifiers = Notifiers::instance();
        if (notifiers.getPlatform() != Notifiers::TVK) return "platform is not TVK";
        if (dynamic_cast<NRV::GWX::TvkChangeNotifier*>(&notifiers.getChangeNotifier()) == nullptr)
            return "not the partner change notifier";
        if (dynamic_cast<TvkCommandNotifier*>(&notifiers.getCommandNotifier()) == nullptr)
            return "not the partner command notifier";
        // A later change of the file changes nothing.
        NRV::Testing::writeBoardFile(Notifiers::PLATFORM_FILE, "GWX\n");
        if (&notifiers != &Notifiers::instance()) return "a second instance";
        if (Notifiers::instance().getPlatform() != Notifiers::TVK) return "platform changed with the file";
        return nullptr;
    });
}

TEST(NotifiersTest, OtherPlatformsGetTheQuietNotifiers) {
    expectInFreshProcess([]() -> const char* {
        NRV::Testing::writeBoardFile(Notifiers::PLATFORM_FILE, "GWX\n");
        Notifiers& notifiers = Notifiers::instance();
        if (notifiers.getPlatform() != Notifiers::GWX) return "platform is not GWX";
        if (dynamic_cast<NRV::GWX::TvkChangeNotifier*>(&notifiers.getChangeNotifier()) != nullptr)
            return "the partner change notifier";
        if (dynamic_cast<TvkCommandNotifier*>(&notifiers.getCommandNotifier()) != nullptr)
            return "the partner command notifier";
        return nullptr;
    });
}

}  // namespace NotifiersCases
}  // namespace
