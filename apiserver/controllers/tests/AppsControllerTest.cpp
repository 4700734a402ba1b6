// The installed applications' controller without the web server: the store
// host handed to the application tool, the tool's shell lines, and what the
// records say when the shell could not start the tool.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nrv/Paths.h>
#include <nrv/System.h>

#include "../../core/tests/JsonFixture.h"
#include "TestRoot.h"
#include "controllers/apps/AppStore.h"
#include "controllers/apps/AppsController.h"
#include "core/ConfigurationDatabase.h"

using NRV::API::UserRole;
using NRV::GWX::AppsController;
using NRV::GWX::AppStore;
using NRV::GWX::Database;
using NRV::Testing::parseJson;
using NRV::Testing::writeBoardFile;

namespace {

TEST(AppStoreHost, DropsOnlyTheFirstHttpsPrefix) {
    const struct {
        const char* url;
        const char* host;
    } cases[] = {
        {"https://store.example.test", "store.example.test"},
        {"https://a/https://b", "a/https://b"},
        {"http://store.example.test", "http://store.example.test"},
        {"ftp://https://x", "ftp://x"},
        {"store.example.test:8443", "store.example.test:8443"},
        {"", ""},
    };
    for (const auto& c : cases) {
        Json::Value settings(Json::objectValue);
        settings["appStoreUrl"] = c.url;
        EXPECT_EQ(c.host, AppStore(settings).getAppStoreHost()) << c.url;
    }
}

TEST(AppScriptLine, QuotesEveryValueForTheShell) {
    const std::string tool = NRV::System::shellQuote(NRV::Paths::map("/sbin/app.py"));
    // The tool path and every option name and value are single-quoted, and a quote inside a value
    // becomes '\''. So a'b; reboot stays one argument, an empty value stays as '', and the
    // activate flag goes bare before the closing &.
    EXPECT_EQ(tool + " 'remove' '--appid' 'a'\\''b; reboot' &",
              AppsController::appScriptLine("remove", {{"--appid", "a'b; reboot"}}));
    EXPECT_EQ(tool + " 'install' '--appid' 'x' '--appname' '' --activate &",
              AppsController::appScriptLine("install", {{"--appid", "x"}, {"--appname", ""}}, true));
}

// The shell could not start the tool: every line fails.
class UnstartableTool : public AppsController {
public:
    std::vector<std::string> lines;

protected:
    // Records each line and answers 1 for it, so every call sees a failed start. The fixed host
    // means no store settings are needed.
    int runCommand(const std::string& line) override {
        lines.push_back(line);
        return 1;
    }
    std::string getAppStoreHost() override { return "store"; }
};

class AppsWithoutTool : public ::testing::Test {
protected:
    void SetUp() override {
        // Two apps: development, running, and old, disabled and READY. The cases install a third
        // app beside them, then update and remove old.
        writeBoardFile("/var/config/db.json", R"({
            "system": {"capabilities": {"nodeRed": true}},
            "apps": [
                {"_id": "development", "version": "1", "enabled": true, "status": "RUNNING"},
                {"_id": "old", "version": "1", "enabled": false, "status": "READY"}]})",
                       0600);
        ASSERT_TRUE(Database::instance().reload());
        writeBoardFile("/var/config/app/install/old/manifest", "{}");
    }
    // Looks the record up in the live database by _id, giving "-" when none matches.
    static std::string statusOf(const std::string& id) {
        for (const Json::Value& app : Database::instance().getRoot()["apps"])
            if (app["_id"].asString() == id) return app["status"].asString();
        return "-";
    }
    static Json::Value request() { return Json::Value(Json::objectValue); }

    UnstartableTool controller;
};

TEST_F(AppsWithoutTool, AnswersFailureAndKeepsTheStatusWritten) {
    const auto& installed =
        controller.add(UserRole::admin(), "apps", parseJson(R"({"_id": "new", "version": "2"})"), request());
    // The install answers 500 yet leaves the new record in place with status INSTALLING.
    EXPECT_EQ(500, installed.getCode());
    EXPECT_EQ("Failed to install app", installed.getErrorText());
    EXPECT_EQ("INSTALLING", statusOf("new"));

    const auto& updated = controller.edit(UserRole::admin(), "apps/old", parseJson(R"({"version": "2"})"), request());
    EXPECT_EQ(500, updated.getCode());
    EXPECT_EQ("Failed to install app", updated.getErrorText());
    // A failed update leaves the status as it was, while a failed removal leaves REMOVING written.
    EXPECT_EQ("READY", statusOf("old"));

    const auto& removed = controller.remove(UserRole::admin(), "apps/old", request());
    EXPECT_EQ(500, removed.getCode());
    EXPECT_EQ("Failed to remove app.", removed.getErrorText());
    EXPECT_EQ("REMOVING", statusOf("old"));
    // One line per call, in call order. The version goes as --appversion, and each line ends with
    // &.
    ASSERT_EQ(3u, controller.lines.size());
    EXPECT_NE(std::string::npos, controller.lines[0].find("'install' '--appid' 'new'"));
    EXPECT_NE(std::string::npos, controller.lines[1].find("'update' '--appid' 'old' '--appversion' '2' &"));
    EXPECT_NE(std::string::npos, controller.lines[2].find("'remove' '--appid' 'old' &"));
}

TEST_F(AppsWithoutTool, BookkeepingLeavesACleanConfigurationClean) {
    // The database starts clean, so the check below sees only what the status edit does.
    Database::instance().setModified(false);
    // A status report from the tool.
    const auto& edited =
        controller.edit(UserRole::admin(), "apps/old", parseJson(R"({"status": "RUNNING"})"), request());
    EXPECT_EQ(200, edited.getCode()) << edited.getErrorText();
    EXPECT_EQ("RUNNING", statusOf("old"));
    // A status-only edit from the tool does not mark the configuration changed, and, as the next
    // lines show, does not clear a mark already set.
    EXPECT_FALSE(Database::instance().isModified());
    // Changed before: stays changed.
    Database::instance().setModified(true);
    controller.edit(UserRole::admin(), "apps/old", parseJson(R"({"status": "READY"})"), request());
    EXPECT_TRUE(Database::instance().isModified());
}

}  // namespace
