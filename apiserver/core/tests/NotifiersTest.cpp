#include "core/Notifiers.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <nrv/Paths.h>

#include "TestRoot.h"
#include "session/Session.h"
#include "session/TvkNotifiers.h"

using NRV::GWX::Notifiers;

namespace {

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

// The choice is made once, on first use: these run in processes of their own.
TEST(NotifiersTest, PartnerPlatformGetsThePartnerNotifiers) {
    NRV::Testing::writeBoardFile(Notifiers::PLATFORM_FILE, "TVK\n");
    Notifiers& notifiers = Notifiers::instance();
    EXPECT_EQ(Notifiers::TVK, notifiers.getPlatform());
    EXPECT_NE(nullptr, dynamic_cast<NRV::GWX::TvkChangeNotifier*>(&notifiers.getChangeNotifier()));
    EXPECT_NE(nullptr, dynamic_cast<TvkCommandNotifier*>(&notifiers.getCommandNotifier()));
    // A later change of the file changes nothing.
    NRV::Testing::writeBoardFile(Notifiers::PLATFORM_FILE, "GWX\n");
    EXPECT_EQ(&notifiers, &Notifiers::instance());
    EXPECT_EQ(Notifiers::TVK, Notifiers::instance().getPlatform());
}

TEST(NotifiersTest, OtherPlatformsGetTheQuietNotifiers) {
    NRV::Testing::writeBoardFile(Notifiers::PLATFORM_FILE, "GWX\n");
    Notifiers& notifiers = Notifiers::instance();
    EXPECT_EQ(Notifiers::GWX, notifiers.getPlatform());
    EXPECT_EQ(nullptr, dynamic_cast<NRV::GWX::TvkChangeNotifier*>(&notifiers.getChangeNotifier()));
    EXPECT_EQ(nullptr, dynamic_cast<TvkCommandNotifier*>(&notifiers.getCommandNotifier()));
}

}  // namespace
