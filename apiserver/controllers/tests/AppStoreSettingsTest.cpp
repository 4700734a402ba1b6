// The app-store settings: their checks and the store address that app
// installs and publishing take from them.
#include <gtest/gtest.h>

#include <string>

#include "../../core/tests/JsonFixture.h"
#include "controllers/apps/AppStore.h"
#include "controllers/apps/AppStoreController.h"

using NRV::GWX::AppStore;
using NRV::GWX::AppStoreController;
using NRV::Testing::parseJson;

namespace {

TEST(AppStoreSettings, ChecksBothAddressesAndRefusesAStoredList) {
    // code is 0 for a valid case; otherwise both the code and the exact error text are compared.
    struct Case {
        const char* what;
        const char* data;
        int code;  // 0: valid
        const char* error;
    };
    // One character past the 250 limit. It is checked after the table, since a table entry holds
    // only fixed text.
    const std::string longUrl(251, 'u');
    const Case cases[] = {
        {"both addresses", R"({"appStoreUrl": "https://s.example", "dependencyUrl": ""})", 0, ""},
        {"a list that is no array passes", R"({"appStoreUrl": "", "dependencyUrl": "", "apps": {}})", 0, ""},
        {"no dependency address", R"({"appStoreUrl": "https://s.example"})", 400, "[dependencyUrl] property is not set"},
        {"a store address that is null", R"({"appStoreUrl": null, "dependencyUrl": ""})", 400,
         "[appStoreUrl] must be a string"},
        {"a stored list", R"({"appStoreUrl": "", "dependencyUrl": "", "apps": []})", 500,
         "[apps] should not be stored here."},
        {"a store address cut by a NUL byte",
         R"({"appStoreUrl": "https://s.example\u0000.other", "dependencyUrl": ""})", 400, "[appStoreUrl] must not contain a NUL character"},
        {"a dependency address cut by a NUL byte",
         R"({"appStoreUrl": "https://s.example", "dependencyUrl": "https://d.example\u0000.other"})", 400,
         "[dependencyUrl] must not contain a NUL character"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        AppStore settings(parseJson(test.data));
        EXPECT_EQ(test.code == 0, settings.isValid());
        if (test.code != 0) {
            EXPECT_EQ(test.code, settings.getErrorCode());
            EXPECT_EQ(test.error, settings.getError());
        }
    }
    // An address that is too long is refused with its own text.
    AppStore tooLong(parseJson(R"({"appStoreUrl": ")" + longUrl + R"(", "dependencyUrl": ""})"));
    EXPECT_FALSE(tooLong.isValid());
    EXPECT_EQ("[appStoreUrl] can be a maximum of 250 characters", tooLong.getError());
}

TEST(AppStoreSettings, StoreAddressAndHost) {
    struct Case {
        const char* what;
        const char* data;
        const char* checkedUrl;  // getAppStoreUrl
        const char* urlText;     // getAppStoreUrlText
        const char* host;        // getAppStoreHost
    };
    const Case cases[] = {
        {"an HTTPS address", R"({"appStoreUrl": "https://store.example:8443/v1"})", "https://store.example:8443/v1",
         "https://store.example:8443/v1", "store.example:8443/v1"},
        {"only the first scheme text goes", R"({"appStoreUrl": "https://a/https://b"})", "https://a/https://b",
         "https://a/https://b", "a/https://b"},
        {"another scheme stays", R"({"appStoreUrl": "http://store.example"})", "http://store.example",
         "http://store.example", "http://store.example"},
        {"upper case is no match", R"({"appStoreUrl": "HTTPS://S"})", "HTTPS://S", "HTTPS://S", "HTTPS://S"},
        {"a number", R"({"appStoreUrl": 12})", "", "12", "12"},
        {"an object", R"({"appStoreUrl": {}})", "", "", ""},
        {"absent", R"({})", "", "", ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const AppStore settings(parseJson(test.data));
        EXPECT_EQ(test.checkedUrl, settings.getAppStoreUrl());
        EXPECT_EQ(test.urlText, settings.getAppStoreUrlText());
        EXPECT_EQ(test.host, settings.getAppStoreHost());
    }
    const AppStore tooLong(parseJson(R"({"appStoreUrl": ")" + std::string(251, 'u') + R"("})"));
    // Past 250 characters the checked address is empty, yet the plain text keeps all 251
    // characters.
    EXPECT_EQ("", tooLong.getAppStoreUrl());
    EXPECT_EQ(251u, tooLong.getAppStoreUrlText().size());
}

TEST(AppStoreSettings, PublishLineQuotesEveryValueAndMasksThePassword) {
    std::string loggable;
    // Each value is single-quoted, and a quote inside one becomes '\''. A true flag is written as
    // 'true', and the line ends with & so the tool runs in the background. loggable gets the same
    // line with the password replaced by eight asterisks.
    const std::string line = AppStoreController::publishCommand(
        parseJson(R"({"email": "e", "password": "s3cr3t's", "version": "1", "name": "n", "_id": "",
                      "uploadappid": true})"),
        "h", loggable);
    // Searched as a part, since the line begins with the tool's path, which depends on the test
    // root.
    EXPECT_NE(std::string::npos, line.find("'upload' '--email' 'e' '--password' 's3cr3t'\\''s' '--appname' 'n' "
                                           "'--appversion' '1' '--appstoreip' 'h' '--uploadappid' 'true' &"))
        << line;
    // Only the password's own letters: the tool's path lies in a random root.
    EXPECT_EQ(std::string::npos, loggable.find("s3cr3t")) << loggable;
    EXPECT_NE(std::string::npos, loggable.find("'--password' '********'")) << loggable;
}

}  // namespace
