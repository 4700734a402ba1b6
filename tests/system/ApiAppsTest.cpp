// The installed applications through the web server as a logged-in
// administrator: install, reinstall, update, choose, release and removal,
// each with the argument vector the application tool gets (a recording
// stand-in in the root) and the records left in "apps"; the refusals and
// their texts; the refusal on devices without Node-RED.
#include <json/json.h>

#include <gtest/gtest.h>

#include <string>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "ServiceRig.h"
#include "TestJson.h"
#include "TestRoot.h"

namespace {
namespace ApiAppsCases {

using namespace NRV::Testing;

using TestJson::compact;

// Upper bound in milliseconds for each wait on the tool's call log. The tool runs detached, so its
// lines may appear only after the server has answered.
const int WAIT_MS = 30000;
const char* const TOOL = "app.py";
// Error text that every request gets, reads included, when the device's nodeRed capability is off.
const char* const UNSUPPORTED = "device does not support this feature";

struct Device {
    bool nodeRed = true;
    std::string appStoreUrl = "https://store.example.test/x?https://y";
};

Json::Value json(const std::string& text) { return parseJsonBody(text); }

// An app record as the tests store it.
Json::Value record(const std::string& id, const std::string& version, bool enabled, const std::string& status) {
    Json::Value app(Json::objectValue);
    app["_id"] = id;
    app["name"] = "app " + id;
    app["version"] = version;
    app["enabled"] = enabled;
    app["status"] = status;
    app["path"] = "/var/config/app/install/" + id;
    return app;
}

// Each test gets a root with four seeded apps, an empty tool log and the capabilities of m_device.
// Subclasses pass a changed Device through the constructor.
class ApiApps : public LoggedInApi {
protected:
    explicit ApiApps(const Device& device = Device()) : m_device(device) {}

    // Runs before each test. The tool log and the whole app directory are removed so that no
    // earlier test's calls or installs remain. Then four records are seeded in a fixed order:
    // development, ready, busy, leaving. The order matters because numeric paths address records
    // by position, so "apps/0" is the development app and "apps/1" is "ready".
    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        // If the base setup already failed fatally, stop here rather than rewrite the
        // configuration of an unprepared root.
        if (HasFatalFailure()) return;
        removeBoardPath("/calls/app.py.log");
        removeBoardPath("/var/config/app");
        Json::Value configuration = parseJsonBody(readBoardFile("/var/config/db.json"));
        configuration["system"]["capabilities"]["nodeRed"] = m_device.nodeRed;
        configuration["appStore"]["appStoreUrl"] = m_device.appStoreUrl;
        configuration["appStore"]["dependencyUrl"] = "";
        Json::Value apps(Json::arrayValue);
        apps.append(record("development", "1.0.0", true, "RUNNING"));
        apps.append(record("ready", "1.0", false, "READY"));
        apps.append(record("busy", "2.0", false, "RUNNING"));
        apps.append(record("leaving", "3.0", false, "STOPPING"));
        // The seeded array replaces whatever app list the base configuration held.
        configuration["apps"] = apps;
        writeBoardFile("/var/config/db.json", configuration.toStyledString(), 0600);
        // Only the seeded ids get a manifest. An app without one, like "new" in
        // PutUpdatesEditsOrInstalls, is refused as having missing or corrupted files.
        for (const char* id : {"development", "ready", "busy", "leaving"}) markInstalled(id);
    }

    static void markInstalled(const std::string& id) {
        writeBoardFile("/var/config/app/install/" + id + "/manifest", "{}\n");
    }

    Json::Value envelope(const std::string& method, const std::string& path, const std::string& body = "") {
        return send(method, path, body).envelope;
    }
    // The error text is compared only when one is given, so success cases check the code alone.
    void expectAnswer(const Json::Value& answer, int code, const std::string& error = "") {
        EXPECT_EQ(code, answer["code"].asInt()) << answer.toStyledString();
        if (!error.empty()) {
            EXPECT_EQ(error, answer["error"].asString());
        }
    }
    // Any answer other than 200 gives a null value, which state turns into "-".
    Json::Value stored(const std::string& id) {
        const Json::Value answer = envelope("GET", "apps/" + id);
        return answer["code"].asInt() == 200 ? answer["result"] : Json::Value();
    }
    // "<status> <enabled>" of a stored record, "-" when there is none.
    std::string state(const std::string& id) {
        const Json::Value app = stored(id);
        if (app.isNull()) return "-";
        return app["status"].asString() + (app["enabled"].asBool() ? " on" : " off");
    }
    // The tool runs detached: waits until it has recorded `count` calls.
    std::string toolCalls(std::size_t count) {
        // The result of the wait is not checked. On timeout the partial log is returned, and the
        // caller's EXPECT_EQ shows what is missing.
        waitFor([&] { return lineCount(recordedCalls(TOOL)) >= count; }, WAIT_MS);
        return recordedCalls(TOOL);
    }
    // Counts newline characters only, so a last line without one is not counted. Each recorded
    // call ends in "\n".
    static std::size_t lineCount(const std::string& text) {
        std::size_t lines = 0;
        for (const char c : text) lines += c == '\n' ? 1 : 0;
        return lines;
    }

    // Set in the constructor, before prepareRoot reads it.
    const Device m_device;
};

TEST_F(ApiApps, InstallsAndReinstallsWithTheToolsArguments) {
    const struct {
        std::string body;
        std::string call;  // the tool's argument vector
        std::string status;
    } cases[] = {
        // "enabled" false stores the record switched off without " --activate".
        {R"({"_id": "one", "version": "1.0%2B2", "name": "My 'first' app", "enabled": false})",
         "[install][--appid][one][--appversion][1.0+2][--appname][My 'first' app]"
         "[--appstoreip][store.example.test/x?https://y]",
         "INSTALLING off"},
        {R"({"_id": "two", "version": "2", "name": 7, "enabled": true})",
         "[install][--appid][two][--appversion][2][--appname][7][--appstoreip][store.example.test/x?https://y]"
         "[--activate]",
         "INSTALLING off"},
        // A known id: the old record goes, the new one is updating.
        {R"({"_id": "ready", "version": "1.1; reboot"})",
         "[update][--appid][ready][--appversion][1.1; reboot][--appname][][--appstoreip]"
         "[store.example.test/x?https://y]",
         "UPDATING off"},
    };
    // The log keeps every call since setup, so the expected text accumulates. After the third case
    // it holds three lines and toolCalls waits for three.
    std::string calls;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        expectAnswer(envelope("POST", "apps", c.body), 200);
        calls += c.call + "\n";
        EXPECT_EQ(calls, toolCalls(lineCount(calls)));
        // The body is parsed again only to get the id whose state is checked.
        const Json::Value body = json(c.body);
        EXPECT_EQ(c.status, state(body["_id"].asString()));
    }
    const Json::Value one = stored("one");
    EXPECT_EQ("My 'first' app", one["name"].asString());
    // The version is stored as sent, "1.0%2B2", while the tool got "1.0+2". Only the argument
    // vector carries the decoded form.
    EXPECT_EQ("1.0%2B2", one["version"].asString());
    EXPECT_EQ("/var/config/app/install/one", one["path"].asString());
    // A name that is not a string (7), or no name at all, leaves the stored record without the
    // member, and the tool gets an empty --appname.
    EXPECT_FALSE(stored("two").isMember("name"));
    EXPECT_FALSE(stored("ready").isMember("name"));
    // Stored at once: the file holds the new records.
    const Json::Value onDisk = parseJsonBody(readBoardFile("/var/config/db.json"))["apps"];
    // 6 = the four seeded records plus "one" and "two". "ready" was replaced, not added.
    EXPECT_EQ(6u, onDisk.size());
}

TEST_F(ApiApps, RefusesInstallsWithTheirTexts) {
    const struct {
        std::string body;
        int code;
        std::string error;
    } cases[] = {
        {R"({"_id": "x"})", 400, "Must supply [_id] and [version]"},
        {R"({"version": "1"})", 400, "Must supply [_id] and [version]"},
        {R"({"_id": 5, "version": "1"})", 400, "[_id] must be a string"},
        {R"({"_id": "x", "version": true})", 400, "[version] must be a string"},
        {R"({"_id": "", "version": "1"})", 400, "[_id] is an empty string"},
        {R"({"_id": "x", "version": ""})", 400, "[version] is an empty string"},
        {R"({"_id": "../x", "version": "1"})", 400,
         "[_id] must not contain '/' or control characters, nor be '.' or '..'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        expectAnswer(envelope("POST", "apps", c.body), c.code, c.error);
    }
    // The refused bodies changed nothing: the four seeded records remain and the tool never ran.
    EXPECT_EQ(4u, envelope("GET", "apps")["result"].size());
    EXPECT_EQ("", recordedCalls(TOOL));
}

TEST_F(ApiApps, PutUpdatesEditsOrInstalls) {
    // Another version: the update starts and the record says so.
    expectAnswer(envelope("PUT", "apps/ready", R"({"version": "1.5", "name": "renamed"})"), 200);
    // An update through PUT passes only id and version, with no --appname or --appstoreip, unlike
    // the update through POST.
    EXPECT_EQ("[update][--appid][ready][--appversion][1.5]\n", toolCalls(1));
    EXPECT_EQ("UPDATING off", state("ready"));
    EXPECT_EQ("1.5", stored("ready")["version"].asString());
    EXPECT_EQ("renamed", stored("ready")["name"].asString());

    // The stored version or none: a plain edit, such as the tool's report.
    expectAnswer(envelope("PUT", "apps/ready", R"({"version": "1.5", "status": "READY"})"), 200);
    // "apps/1" addresses the second seeded record, "ready", by position. That is why its status
    // becomes RUNNING.
    expectAnswer(envelope("PUT", "apps/1", R"({"status": "RUNNING"})"), 200);
    EXPECT_EQ("RUNNING off", state("ready"));

    // An unknown "_id" in the data installs; one only in the path is refused.
    expectAnswer(envelope("PUT", "apps/new", R"({"_id": "new", "version": "9"})"), 200);
    EXPECT_EQ("INSTALLING off", state("new"));
    expectAnswer(envelope("PUT", "apps/nothing", R"({"status": "READY"})"), 400, "[_id] property is not set");
    EXPECT_EQ("-", state("nothing"));
    // Only two calls were logged: the edits and the refused request did not run the tool.
    EXPECT_EQ("[update][--appid][ready][--appversion][1.5]\n"
              "[install][--appid][new][--appversion][9][--appname][][--appstoreip][store.example.test/x?https://y]\n",
              toolCalls(2));

    // An app whose files are missing cannot be edited, whatever the edit.
    expectAnswer(envelope("PUT", "apps/new", R"({"status": "READY"})"), 400,
                 "Failed to start the app. The app files are missing or corrupted.");
    EXPECT_EQ("INSTALLING off", state("new"));
}

TEST_F(ApiApps, ChoosesAndReleasesApps) {
    // Not ready: refused, and the record stays as it was.
    for (const char* id : {"busy", "leaving"}) {
        SCOPED_TRACE(id);
        // The whole record is compared in compact form, so that no member changes on refusal.
        const std::string before = compact(stored(id));
        expectAnswer(envelope("PUT", std::string("apps/") + id, R"({"enabled": true})"), 406, "App not ready");
        EXPECT_EQ(before, compact(stored(id)));
    }

    // Choosing starts the app and releases the running development app.
    expectAnswer(envelope("PUT", "apps/ready", R"({"enabled": true})"), 200);
    // Only the chosen id is logged. The development app's STOPPING off is written to its record
    // without a second call.
    EXPECT_EQ("[choose][--appid][ready]\n", toolCalls(1));
    EXPECT_EQ("STARTING on", state("ready"));
    EXPECT_EQ("STOPPING off", state("development"));

    // Releasing it chooses the development app; its own status is the tool's.
    expectAnswer(envelope("PUT", "apps/ready", R"({"enabled": false, "status": "READY"})"), 200);
    // Releasing logs "--development" in place of an app id.
    EXPECT_EQ("[choose][--appid][ready]\n[choose][--development]\n", toolCalls(2));
    EXPECT_EQ("READY off", state("ready"));
    EXPECT_EQ("STOPPING on", state("development"));

    // Choosing the development app itself, once it is ready again.
    expectAnswer(envelope("PUT", "apps/1", R"({"enabled": true})"), 200);
    EXPECT_EQ("[choose][--appid][ready]\n[choose][--development]\n[choose][--appid][ready]\n", toolCalls(3));
    EXPECT_EQ("STOPPING off", state("development"));
    // The development app is set READY first, so that choosing it is not refused as "App not
    // ready".
    expectAnswer(envelope("PUT", "apps/development", R"({"status": "READY"})"), 200);
    expectAnswer(envelope("PUT", "apps/development", R"({"enabled": true})"), 200);
    EXPECT_EQ("STARTING on", state("development"));
    EXPECT_EQ("STARTING off", state("ready"));
    EXPECT_EQ("[choose][--appid][ready]\n[choose][--development]\n[choose][--appid][ready]\n"
              "[choose][--development]\n",
              toolCalls(4));
}

TEST_F(ApiApps, CorrectsStaleStatuses) {
    // The flag resets the stale statuses of the disabled apps to READY. The body's REMOVING is not
    // stored, and the tool does not run.
    expectAnswer(envelope("PUT", "apps/ready?statusesNeedToBeCorrected=1", R"({"status": "REMOVING"})"), 200);
    EXPECT_EQ("READY off", state("ready"));
    EXPECT_EQ("READY off", state("busy"));
    EXPECT_EQ("READY off", state("leaving"));
    // The enabled development app keeps its RUNNING status.
    EXPECT_EQ("RUNNING on", state("development"));
    EXPECT_EQ("", recordedCalls(TOOL));
}

TEST_F(ApiApps, RemovesInTwoSteps) {
    const struct {
        std::string path;
        int code;
        std::string error;
    } refusals[] = {
        {"apps/development", 400, "Unable to remove 'development' app."},
        {"apps/0", 400, "Unable to remove 'development' app."},
        {"apps/nothing", 400, "App [_id] unidentified.  Unable to query for app to be removed"},
        {"apps", 400, "App [_id] unidentified.  Unable to query for app to be removed"},
        {"apps/9", 200, ""},
    };
    // "apps/9" lies past the last position yet is answered 200. The count after the loop shows
    // nothing was removed.
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.path);
        expectAnswer(envelope("DELETE", c.path), c.code, c.error);
    }
    EXPECT_EQ(4u, envelope("GET", "apps")["result"].size());

    // The chosen app is released first; the development app starts.
    expectAnswer(envelope("PUT", "apps/ready", R"({"enabled": true})"), 200);
    EXPECT_EQ("[choose][--appid][ready]\n", toolCalls(1));
    expectAnswer(envelope("DELETE", "apps/ready"), 200);
    // Without removeNow, the tool runs and the record is only marked REMOVING. The development app
    // is started in its place.
    EXPECT_EQ("[choose][--appid][ready]\n[remove][--appid][ready]\n", toolCalls(2));
    EXPECT_EQ("REMOVING off", state("ready"));
    EXPECT_EQ("STARTING on", state("development"));

    // removeNow drops the record without another tool call, as the unchanged log at the end shows.
    expectAnswer(envelope("DELETE", "apps/ready?removeNow=true"), 200);
    EXPECT_EQ("-", state("ready"));
    // With "ready" gone, the order is development, busy, leaving, so position 2 is now "leaving".
    expectAnswer(envelope("DELETE", "apps/2?removeNow=1&databaseNeedSave=1"), 200);
    EXPECT_EQ("-", state("leaving"));
    const Json::Value onDisk = parseJsonBody(readBoardFile("/var/config/db.json"))["apps"];
    // Two records remain on disk: development and busy.
    EXPECT_EQ(2u, onDisk.size()) << onDisk.toStyledString();
    EXPECT_EQ("[choose][--appid][ready]\n[remove][--appid][ready]\n", recordedCalls(TOOL));
}

Device withoutNodeRed() {
    Device device;
    device.nodeRed = false;
    return device;
}

class ApiAppsWithoutNodeRed : public ApiApps {
protected:
    // The base constructor stores the device before the framework calls prepareRoot.
    ApiAppsWithoutNodeRed() : ApiApps(withoutNodeRed()) {}
};

TEST_F(ApiAppsWithoutNodeRed, RefusesEveryOperation) {
    const struct {
        const char* method;
        const char* path;
        const char* body;
    } requests[] = {
        {"GET", "apps", ""},
        {"GET", "apps/ready", ""},
        {"POST", "apps", R"({"_id": "x", "version": "1"})"},
        {"PUT", "apps/ready", R"({"enabled": true})"},
        {"DELETE", "apps/ready", ""},
    };
    for (const auto& r : requests) {
        SCOPED_TRACE(std::string(r.method) + " " + r.path);
        expectAnswer(envelope(r.method, r.path, r.body), 401, UNSUPPORTED);
    }
    // No refused request reached the tool.
    EXPECT_EQ("", recordedCalls(TOOL));
}

class ApiAppsPlainStoreUrl : public ApiApps {
protected:
    ApiAppsPlainStoreUrl() : ApiApps(plain()) {}
    static Device plain() {
        Device device;
        // A plain http address with no second scheme. The test expects it passed to the tool
        // exactly as stored.
        device.appStoreUrl = "http://store.example.test";
        return device;
    }
};

TEST_F(ApiAppsPlainStoreUrl, PassesAnotherSchemeUnchanged) {
    expectAnswer(envelope("POST", "apps", R"({"_id": "one", "version": "1"})"), 200);
    EXPECT_EQ("[install][--appid][one][--appversion][1][--appname][][--appstoreip][http://store.example.test]\n",
              toolCalls(1));
}

}  // namespace ApiAppsCases
}  // namespace
