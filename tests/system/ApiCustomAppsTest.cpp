// Custom applications and their settings through lighttpd and the real
// apiserver, as a remote administrator, with the app manager and the
// background runner as recording stand-ins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nrv/System.h>

#include "LoggedInApi.h"
#include "TestJson.h"
#include "TestRoot.h"

namespace {
namespace ApiCustomAppsCases {

using namespace NRV::Testing;

using TestJson::compact;
using TestJson::parseOrNull;
using Argv = std::vector<std::string>;

// The name nrv-exec-bg is asked to run ahead of the app manager's own arguments, as built by
// inBackground.
const char* const APP_MANAGER = "app-manager";
const char* const RUNNER = "nrv-exec-bg";
const std::string INVALID_ID = "Invalid App ID. App ID cannot be empty and must only contain hexadecimal digits.";
const std::string STORE_HOST = "store.example.com/api";

// The app manager's calls other than the support check ("--help") that
// precedes every request.
std::vector<Argv> appManagerCalls() {
    std::vector<Argv> calls;
    // Every call is compared as a whole argument list, so only a call of exactly {"--help"} is
    // dropped; "--help" among other arguments would be kept.
    for (const Argv& call : recordedArgv("app-manager")) {
        if (call != Argv{"--help"}) calls.push_back(call);
    }
    return calls;
}

// The styled JSON text that the app manager gets for `json`.
std::string styled(const std::string& json) { return parseOrNull(json).toStyledString(); }

// Clears both argument recordings so that each case sees only its own calls; the runner's exit
// file in /calls is left in place, so a status set with setRunnerExit holds for the rest of the
// test.
void forgetCalls() {
    removeBoardPath("/calls/app-manager.argv");
    removeBoardPath("/calls/nrv-exec-bg.argv");
}

// Checks the "code" in the JSON envelope, not the HTTP status; an empty error skips the text
// check, so a case can expect a refusal without naming its words.
void expectAnswer(const ApiReply& reply, int code, const std::string& error, const std::string& label) {
    EXPECT_EQ(code, reply.envelope["code"].asInt()) << label << ": " << reply.reply.body;
    if (!error.empty()) {
        EXPECT_EQ(error, reply.envelope["error"].asString()) << label;
    }
}

// A failed parse is reported with EXPECT rather than ASSERT, so the test carries on with a null
// value and the comparisons that use it fail too.
Json::Value parse(const std::string& text) {
    Json::Value value = parseOrNull(text);
    EXPECT_FALSE(value.isNull()) << text;
    return value;
}

// The app manager in the background, as nrv-exec-bg is asked to run it.
Argv inBackground(const Argv& appManagerArguments) {
    Argv argv = {APP_MANAGER};
    argv.insert(argv.end(), appManagerArguments.begin(), appManagerArguments.end());
    return argv;
}

class ApiCustomApps : public LoggedInApi {
protected:
    // The edited defaults are written before LoggedInApi::prepareRoot runs; an ASSERT failure here
    // returns from this method early, before the base preparation.
    void prepareRoot() override {
        std::string text;
        ASSERT_TRUE(NRV::System::readFile(sourceFile("apiserver/defaults/db_default.json"), text));
        Json::Value defaults = parseOrNull(text);
        ASSERT_TRUE(defaults.isObject());
        defaults["appStore"]["appStoreUrl"] = "HTTPS://Store.Example.COM/Api";
        writeBoardFile("/etc/db_default.json", defaults.toStyledString());
        LoggedInApi::prepareRoot();
    }

    // Always sends "allowed" as true, since the settings refuse to go back from allowed to
    // disallowed; the ASSERT only ends this helper on failure, not the calling test.
    void setSettings(bool enabled, bool backupOnInstall) {
        Json::Value settings(Json::objectValue);
        settings["allowed"] = true;
        settings["enabled"] = enabled;
        settings["backupOnInstall"] = backupOnInstall;
        ASSERT_EQ(200, send("PUT", "customAppsConfig", compact(settings)).envelope["code"].asInt());
    }

    Json::Value settings() { return send("GET", "customAppsConfig").envelope["result"]; }

    // Each app manager command has its own pair of fixture files, "<command>.exit" and
    // "<command>.out", so "help", "status" and "config" can be set apart.
    static void setAppManager(const std::string& command, int status, const std::string& output = "") {
        writeBoardFile("/fixtures/app-manager/" + command + ".exit", std::to_string(status) + "\n");
        writeBoardFile("/fixtures/app-manager/" + command + ".out", output);
    }
    static void setRunnerExit(int status) { writeBoardFile("/calls/nrv-exec-bg.exit", std::to_string(status) + "\n"); }

    // The status board's "APPS" messages.
    Json::Value appsMessages() {
        Json::Value found(Json::arrayValue);
        const Json::Value all = send("GET", "status").envelope["result"];
        for (const Json::Value& message : all) {
            // Only messages whose "guid" is "APPS" count; any other status board entries are left
            // out.
            if (message["guid"].asString() == "APPS") found.append(message);
        }
        return found;
    }
};

TEST_F(ApiCustomApps, ListsTheAppsAsTheAppManagerReportsThem) {
    const std::string full =
        R"({"Apps": [{"AppId": "0a1b", "AppName": "Demo", "AppVersion": "1.0", "AppDescription": "d",
                      "AppVersionNotes": "n", "status": "STARTED", "AppInfo": {"pid": 12}, "Extra": 1},
                     {"AppId": 7, "AppName": "Bare"}], "Other": true})";
    // Members missing from an app become null, unknown members such as "Extra" and the top-level
    // "Other" are dropped, and AppId 7 stays a number.
    const Json::Value fullResult = parse(
        R"([{"_id": "0a1b", "name": "Demo", "version": "1.0", "description": "d", "versionNotes": "n",
             "status": "STARTED", "info": {"pid": 12}},
            {"_id": 7, "name": "Bare", "version": null, "description": null, "versionNotes": null,
             "status": null, "info": null}])");
    struct Case {
        std::string label;
        int exit;
        std::string output;
        int code;
        std::string error;
        Json::Value result;
    } cases[] = {
        {"two apps, values copied as they are", 0, full, 200, "", fullResult},
        {"no Apps member", 0, R"({"Other": []})", 200, "", Json::Value(Json::arrayValue)},
        {"not JSON", 0, "Apps: none", 400, "Error parsing app status result as JSON", Json::Value()},
        {"tool fails", 3, full, 400, "Get app status command failed", Json::Value()},
    };
    for (const Case& c : cases) {
        setAppManager("status", c.exit, c.output);
        forgetCalls();
        // The extra path words are ignored for a GET; each case still makes exactly one status
        // call.
        const ApiReply reply = send("GET", "customApps/anything/else");
        expectAnswer(reply, c.code, c.error, c.label);
        // A failing exit is refused even with valid output, as the "tool fails" case shows.
        if (c.code == 200) {
            EXPECT_EQ(compact(c.result), compact(reply.envelope["result"])) << c.label;
        }
        EXPECT_EQ(std::vector<Argv>{Argv({"--command", "status"})}, appManagerCalls()) << c.label;
    }
}

TEST_F(ApiCustomApps, PostPathWordsDispatchInOrder) {
    setSettings(true, true);
    // The config step hands the app manager the request data as styled JSON text, e.g. {"ids":
    // ["c1"]} in its multi-line form.
    const std::string configText = styled(R"({"ids": ["c1"]})");
    const Json::Value install = parse(R"({"_id": "ABCDEF01", "name": "Demo", "version": "2.1"})");
    // With enabled and backupOnInstall both true, the install gets "--activate" and no
    // "--noAppBackup".
    const Argv installArgv = inBackground({"--command", "install", "--apptype", "CUSTOM", "--appid", "ABCDEF01",
                                           "--appname", "Demo", "--appversion", "2.1", "--appstoreip", STORE_HOST,
                                           "--activate"});
    struct Case {
        std::string path;
        Json::Value body;
        std::vector<Argv> appManager;
        std::vector<Argv> runner;
    } cases[] = {
        {"customApps/0a1b/configs/start", parse(R"({"ids": ["c1"]})"),
         {{"--command", "config", "--appid", "0a1b", "--configids", configText, "--appstoreip", STORE_HOST}},
         {}},
        {"customApps/0a1b/start/stop", Json::Value(), {}, {inBackground({"--command", "start", "--appid", "0a1b"})}},
        {"customApps/0a1b/stop", Json::Value(), {}, {inBackground({"--command", "stop", "--appid", "0a1b"})}},
        // The install takes the id from the data, whatever the path says.
        {"customApps/0a1b", install, {}, {installArgv}},
        {"customApps", install, {}, {installArgv}},
    };
    // Only the first word after the id counts: "configs/start" runs the config step and
    // "start/stop" runs start; configs call the app manager directly, while start, stop, install
    // and remove go through the runner.
    for (const Case& c : cases) {
        forgetCalls();
        expectAnswer(send("POST", c.path, c.body.isNull() ? "" : compact(c.body)), 200, "", c.path);
        EXPECT_EQ(c.appManager, appManagerCalls()) << c.path;
        EXPECT_EQ(c.runner, recordedArgv(RUNNER)) << c.path;
    }
    forgetCalls();
    expectAnswer(send("DELETE", "customApps/0a1b"), 200, "", "remove");
    EXPECT_EQ(std::vector<Argv>{inBackground({"--command", "remove", "--appid", "0a1b"})}, recordedArgv(RUNNER));
}

// With an id missing or empty the answer is "missing an index"; with a word that is not all hex
// digits, such as "start", "0a1g" or "-0a", the answer is INVALID_ID.
TEST_F(ApiCustomApps, PathsWithoutAUsableAppIdRunNothing) {
    setSettings(true, true);
    const Json::Value ids = parse(R"({"ids": []})");
    struct Case {
        std::string method;
        std::string path;
        std::string error;
    } cases[] = {
        {"POST", "customApps/configs", "Path [customApps/configs] is missing an index to the model"},
        {"POST", "customApps//start", "Path [customApps//start] is missing an index to the model"},
        {"POST", "customApps/start", INVALID_ID},
        {"POST", "customApps/0a1g/stop", INVALID_ID},
        {"POST", "customApps/-0a/configs", INVALID_ID},
        {"DELETE", "customApps", "Path [customApps] is missing an index to the model"},
        {"DELETE", "customApps/-x", INVALID_ID},
    };
    forgetCalls();
    for (const Case& c : cases) {
        // Refused POSTs carry a valid ids body, so only the path can be the reason for the
        // refusal.
        expectAnswer(send(c.method, c.path, c.method == "POST" ? compact(ids) : ""), 400, c.error,
                     c.method + " " + c.path);
        // Each request starts clean: a good one after a refused one passes.
        expectAnswer(send("POST", "customApps/0a1b/stop"), 200, "", "after " + c.path);
    }
    EXPECT_EQ(std::vector<Argv>{}, appManagerCalls());
    // Each good stop after a refusal runs the runner once, so the runner count equals the number
    // of cases and no refused request added a call.
    EXPECT_EQ(sizeof(cases) / sizeof(cases[0]), recordedArgv(RUNNER).size());
}

TEST_F(ApiCustomApps, InstallRequestsAreCheckedBeforeAnythingRuns) {
    // One character over the 250 limit named in the expected error.
    const std::string longName(251, 'n');
    struct Case {
        std::string body;
        std::string error;
    } cases[] = {
        {R"([])", "Can only merge an object into an object.  Target Type [NULL] Data Type [ARRAY]"},
        {R"({"name": "Demo", "version": "1"})", "[_id] property is not set"},
        {R"({"_id": 10, "name": "Demo", "version": "1"})", "[_id] must be a string"},
        {R"({"_id": "0a", "name": ")" + longName + R"(", "version": "1"})",
         "[name] can be a maximum of 250 characters"},
        {R"({"_id": "0a", "name": "Demo"})", "[version] property is not set"},
        {R"({"_id": "0a", "name": "Demo", "version": "1", "config_ids": "c1"})", "[config_ids] must be an array"},
        {R"({"_id": "", "name": "Demo", "version": "1"})", INVALID_ID},
        {R"({"_id": "0a1g", "name": "Demo", "version": "1"})", INVALID_ID},
        {R"({"_id": "0a 1b", "name": "Demo", "version": "1"})", INVALID_ID},
    };
    forgetCalls();
    for (const Case& c : cases) expectAnswer(send("POST", "customApps", c.body), 400, c.error, c.body);
    EXPECT_EQ(std::vector<Argv>{}, recordedArgv(RUNNER));
    // A refused install leaves no progress message on the status board.
    EXPECT_EQ(Json::Value(Json::arrayValue), appsMessages());
}

TEST_F(ApiCustomApps, InstallArgumentsFollowTheSettings) {
    // The mixed-case "00fF" is accepted and passed on unchanged, as are names and versions with
    // spaces.
    const Argv head = {"--command", "install", "--apptype", "CUSTOM", "--appid", "00fF", "--appname", "My App",
                       "--appversion", "1.0 beta", "--appstoreip", STORE_HOST};
    const std::string emptyIds = styled(R"({"ids": []})");
    struct Case {
        bool enabled;
        bool backup;
        std::string configIds;  // JSON of "config_ids", "" for none
        Argv tail;
    } cases[] = {
        {false, true, "", {}},
        {true, true, "[]", {"--configids", emptyIds, "--activate"}},
        {false, false, "[]", {"--configids", emptyIds, "--noAppBackup"}},
        {true, false, R"([1, "b"])", {"--configids", styled(R"({"ids": [1, "b"]})"), "--activate", "--noAppBackup"}},
    };
    for (const Case& c : cases) {
        // A disabled setting does not block an install; it only leaves out "--activate".
        setSettings(c.enabled, c.backup);
        Json::Value body = parse(R"({"_id": "00fF", "name": "My App", "version": "1.0 beta"})");
        if (!c.configIds.empty()) body["config_ids"] = parse(c.configIds);
        forgetCalls();
        const std::string label = compact(body) + (c.enabled ? " enabled" : "") + (c.backup ? " backup" : "");
        expectAnswer(send("POST", "customApps", compact(body)), 200, "", label);
        Argv expected = head;
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(std::vector<Argv>{inBackground(expected)}, recordedArgv(RUNNER)) << label;
    }
}

TEST_F(ApiCustomApps, InstallPostsItsProgressOnTheStatusBoard) {
    const std::string body = R"({"_id": "0a1b", "name": "Demo<b>", "version": "2.0"})";
    expectAnswer(send("POST", "customApps", body), 200, "", "started");
    Json::Value messages = appsMessages();
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ("INFO", messages[0]["type"].asString());
    // The app name is HTML-escaped inside the markup, so "Demo<b>" shows as "Demo&lt;b&gt;".
    EXPECT_EQ("Installing custom app <strong>Demo&lt;b&gt; 2.0</strong>...", messages[0]["msg"].asString());

    setRunnerExit(1);
    expectAnswer(send("POST", "customApps", body), 400, "Failed to initiate app install", "runner fails");
    messages = appsMessages();
    // The failure message takes the place of the earlier INFO one, so still only one APPS message
    // is shown.
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ("ERROR", messages[0]["type"].asString());
    EXPECT_EQ("Failed to initiate install for custom app <strong>Demo&lt;b&gt; 2.0</strong>",
              messages[0]["msg"].asString());
}

TEST_F(ApiCustomApps, ConfigsNeedAnIdsArray) {
    // backupOnInstall false adds "--noAppBackup" to the config call too, and disabled apps still
    // accept configs.
    setSettings(false, false);
    struct Case {
        std::string body;
        int code;
        std::string error;
    } cases[] = {
        {R"({"other": []})", 400, "[ids] property is not set"},
        {R"({"ids": "c1"})", 400, "[ids] property is not an array"},
        {R"({"ids": ["c1"], "note": "x"})", 200, ""},
    };
    forgetCalls();
    for (const Case& c : cases) expectAnswer(send("POST", "customApps/0a1b/configs", c.body), c.code, c.error, c.body);
    // The whole request data goes to the app manager.
    const std::string dataText = styled(R"({"ids": ["c1"], "note": "x"})");
    // Only the third case reaches the app manager, and its extra "note" member is passed along
    // with "ids".
    EXPECT_EQ(std::vector<Argv>{Argv({"--command", "config", "--appid", "0a1b", "--configids", dataText,
                                      "--appstoreip", STORE_HOST, "--noAppBackup"})},
              appManagerCalls());

    setAppManager("config", 2);
    expectAnswer(send("POST", "customApps/0a1b/configs", R"({"ids": []})"), 400, "Config install failed",
                 "tool fails");
}

TEST_F(ApiCustomApps, StartStopAndRemoveReportTheRunnerFailing) {
    setSettings(false, true);
    forgetCalls();
    // Disabled apps are refused before the runner is started.
    expectAnswer(send("POST", "customApps/0a1b/start"), 400, "Custom applications are disabled", "disabled");
    EXPECT_EQ(std::vector<Argv>{}, recordedArgv(RUNNER));

    setSettings(true, true);
    setRunnerExit(1);
    struct Case {
        std::string method;
        std::string path;
        std::string error;
    } cases[] = {
        {"POST", "customApps/0a1b/start", "Failed to initiate app start"},
        {"POST", "customApps/0a1b/stop", "Failed to initiate app stop"},
        {"DELETE", "customApps/0a1b", "Failed to initiate custom app uninstall"},
    };
    for (const Case& c : cases) expectAnswer(send(c.method, c.path), 400, c.error, c.path);
}

TEST_F(ApiCustomApps, WithoutTheAppManagerNothingRuns) {
    // A failing "--help" check makes every method answer 401, and the app manager is asked nothing
    // more.
    setAppManager("help", 1);
    forgetCalls();
    const std::string install = R"({"_id": "0a1b", "name": "Demo", "version": "1"})";
    struct Case {
        std::string method;
        std::string path;
        std::string body;
    } cases[] = {
        {"GET", "customApps", ""},
        {"POST", "customApps", install},
        {"POST", "customApps/0a1b/start", ""},
        {"PUT", "customApps", install},
        {"DELETE", "customApps/0a1b", ""},
    };
    for (const Case& c : cases) {
        expectAnswer(send(c.method, c.path, c.body), 401, "device does not support this feature",
                     c.method + " " + c.path);
    }
    EXPECT_EQ(std::vector<Argv>{}, appManagerCalls());
    EXPECT_EQ(std::vector<Argv>{}, recordedArgv(RUNNER));
}

TEST_F(ApiCustomApps, SettingsGuardAllowedAndTheBusyMarker) {
    const Json::Value shipped = settings();
    // The settings as shipped by the defaults file: not allowed, not enabled, backup on install.
    EXPECT_EQ(compact(parse(R"({"allowed": false, "backupOnInstall": true, "enabled": false})")), compact(shipped));

    // While this file exists, a change to "enabled" is refused as busy; the other fields, and
    // "enabled" sent with its current value, still go through.
    const std::string marker = "/var/run/initd_customapps";
    const std::string busy = "Operation has not finished yet. Try later...";
    const std::string disallow = "You cannot disallow custom applications.";
    // In order: "allowed" only ever goes from false to true.
    struct Case {
        bool markerPresent;
        std::string body;
        int code;
        std::string error;
        std::string storedAfter;  // allowed, enabled, backupOnInstall as "101"
    } cases[] = {
        {false, R"({"allowed": false})", 200, "", "001"},
        {true, R"({"enabled": true})", 400, busy, "001"},
        {true, R"({"backupOnInstall": false})", 200, "", "000"},
        {true, R"({"allowed": true, "enabled": false})", 200, "", "100"},
        {false, R"({"enabled": true})", 200, "", "110"},
        {true, R"({"enabled": true, "backupOnInstall": true})", 200, "", "111"},
        {false, R"({"allowed": false})", 400, disallow, "111"},
        {true, R"({"allowed": "false", "enabled": false})", 400, disallow, "111"},
        {true, R"({"enabled": false})", 400, busy, "111"},
        {false, R"({"enabled": "maybe"})", 400, "", "111"},
    };
    for (const Case& c : cases) {
        if (c.markerPresent) {
            writeBoardFile(marker, "");
        } else {
            removeBoardPath(marker);
        }
        expectAnswer(send("PUT", "customAppsConfig", c.body), c.code, c.error, c.body);
        const Json::Value stored = settings();
        // The three flags as a bit string, e.g. allowed true, enabled false and backupOnInstall
        // false give "100".
        const std::string bits = std::string(stored["allowed"].asBool() ? "1" : "0") +
                                 (stored["enabled"].asBool() ? "1" : "0") +
                                 (stored["backupOnInstall"].asBool() ? "1" : "0");
        EXPECT_EQ(c.storedAfter, bits) << c.body;
    }
}

}  // namespace ApiCustomAppsCases
}  // namespace
