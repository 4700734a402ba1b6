// The custom-app rules that need no app manager: the store host handed to it
// and the shape of app ids.
#include <gtest/gtest.h>

#include <string>

#include "controllers/apps/CustomAppsController.h"

using NRV::GWX::CustomAppsController;

namespace {

TEST(CustomAppStoreHost, IsTheLowerCasedTextAfterTheScheme) {
    struct Case {
        std::string url;
        std::string host;
    } cases[] = {
        {"https://Apps.Example.com", "apps.example.com"},
        // The path stays, lower-cased; any scheme is dropped.
        {"HTTP://Store.Example.COM:8443/Api/V2", "store.example.com:8443/api/v2"},
        {"ftp://10.0.0.1", "10.0.0.1"},
        // Only the piece right after the first "://" is taken.
        {"https://a.example://b", "a.example"},
        // Without a scheme the URL is the host.
        {"Store.Example.com", "store.example.com"},
        {"https://", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.host, CustomAppsController::appStoreHost(c.url)) << c.url;
}

TEST(CustomAppId, IsOneOrMoreHexDigits) {
    for (const char* id : {"0", "0a1B", "ABCDEF0123456789abcdef"}) {
        EXPECT_TRUE(CustomAppsController::isValidAppId(id)) << id;
    }
    for (const char* id : {"", "0x1f", "0a1g", " 0a", "0a\n", "-0a", "0a/..", "0a;b"}) {
        EXPECT_FALSE(CustomAppsController::isValidAppId(id)) << id;
    }
}

}  // namespace
