// The device commands as a remote administrator meets them through lighttpd:
// the command lists and refusals, and saving with the changes put into
// effect by the board's apply script, which holds off remote changes until
// it reports back, or by a reboot that the client allowed.
#include <json/json.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "TestRoot.h"
#include "nrv/System.h"

namespace {
namespace ApiSaveApplyCases {

using namespace NRV::Testing;

const char* const CURRENT = "/var/config/db.json";
const char* const DEFAULTS = "/etc/db_default.json";
const char* const OTHER_PASSWORD = "Other-pw2";

Json::Value storedFile() { return parseJsonBody(readBoardFile(CURRENT)); }

// Waits for `condition`; false when it is still not met after 30 s.
template <typename Condition>
bool waitFor(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class ApiSaveApply : public LoggedInApi {
protected:
    // The administrator, "rita" (a user whose role may run every command but
    // the radio pass-through) and two legacy files of the configuration.
    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        if (HasFatalFailure()) return;
        // The stand-ins' records and settings of the test before.
        removeBoardPath("/calls");
        // Every role file names the same paths: the administrator keeps all,
        // the guest gets nothing new.
        for (const char* role : {"admin", "user", "guest"}) {
            const std::string roleFile = std::string("/etc/api/permissions-") + role + ".json";
            Json::Value definition = parseJsonBody(readBoardFile(roleFile));
            Json::Value& permissions = definition["permissions"];
            const bool user = std::string(role) == "user";
            if (user) permissions["command"] = parseJsonBody("[true, false, true, false, false]");
            permissions["command/radio/cmd"] =
                user ? parseJsonBody("[false, false, false, false, false]") : permissions["command"];
            writeBoardFile(roleFile, definition.toStyledString());
        }
        Json::Value document = parseJsonBody(readBoardFile(CURRENT));
        std::string hash;
        const std::string password = NRV::System::shellQuote(OTHER_PASSWORD);
        NRV::System::runShell("printf '%s\\n' " + password + " | openssl passwd -1 -stdin", hash);
        Json::Value rita(Json::objectValue);
        rita["name"] = "rita";
        rita["permission"] = "user";
        for (const char* key : {"firstName", "lastName", "title", "division", "employeeId", "address", "city",
                                "state", "postalCode", "country", "workPhone", "mobilePhone", "email"})
            rita[key] = "";
        rita["password"] = hash.substr(0, hash.find('\n'));
        rita["__v"] = 2;
        rita["creationDate"] = 1600000000;
        document["users"].append(rita);
        // The legacy files come with the default layer, which a start that
        // rebuilds the current file starts from.
        const Json::Value legacyDefaults = parseJsonBody(R"({
            "ppp.conf": {"apn": "internet", "retries": 3},
            "wifi.conf": {"enabled": false}})");
        document["legacyDefaults"] = legacyDefaults;
        writeBoardFile(CURRENT, document.toStyledString(), 0600);
        Json::Value defaults = parseJsonBody(readBoardFile(DEFAULTS));
        defaults["legacyDefaults"] = legacyDefaults;
        writeBoardFile(DEFAULTS, defaults.toStyledString());
    }

    // The device's own request over the web server's local socket.
    ApiReply local(const std::string& method, const std::string& path, const std::string& body = "") {
        return localApiRequest(rig.localSocket(), method, "/api/" + path, body);
    }
    bool applying() { return send("GET", "system/applyInProgress").envelope["result"].asBool(); }
    std::string applyCalls() { return recordedCalls("apply_changes"); }
    // Saves with the changes put into effect; returns the answer.
    ApiReply saveApply(const std::string& query = "") { return send("POST", "command/save_apply" + query); }
};

TEST_F(ApiSaveApply, ListsAndRefusals) {
    const ApiReply list = send("GET", "command");
    ASSERT_EQ(200, list.reply.status) << list.reply.body;
    const Json::Value& words = list.envelope["result"];
    ASSERT_EQ(46u, words.size()) << list.reply.body;
    EXPECT_EQ("call_home_disable", words[0].asString());
    EXPECT_EQ("upload_logo", words[45].asString());
    for (Json::ArrayIndex i = 1; i < words.size(); ++i) EXPECT_LT(words[i - 1].asString(), words[i].asString());

    const Json::Value radioWords = parseJsonBody(R"(["check_sim_status", "cmd", "firmware_check",
        "firmware_pre_upgrade", "firmware_upgrade", "set_mdn", "supported_cellular_modes", "unlock_sim_card",
        "upgrade_firmware", "vzw_force_class3_apn", "vzw_reset_class3_apn"])");
    for (const char* path : {"command/radio", "command/radio/nonsense"}) {
        const ApiReply radio = send("GET", path);
        EXPECT_EQ(200, radio.reply.status) << path;
        EXPECT_EQ(radioWords, radio.envelope["result"]) << path;
    }

    struct Case {
        const char* method;
        const char* path;
        int status;
        const char* error;
    };
    const Case refusals[] = {
        {"GET", "command/save", 400, "unknown command"},
        {"POST", "command/nonsense", 400, "unknown command"},
        {"PUT", "command/save", 405, "Command does not handle PUT."},
        {"DELETE", "command/save", 405, "Command does not handle delete."},
    };
    for (const Case& test : refusals) {
        SCOPED_TRACE(std::string(test.method) + " " + test.path);
        const ApiReply answer = send(test.method, test.path, std::string(test.method) == "PUT" ? "{}" : "");
        EXPECT_EQ(test.status, answer.reply.status) << answer.reply.body;
        EXPECT_EQ(test.error, answer.envelope["error"].asString());
    }
}

TEST_F(ApiSaveApply, ARoleRefusedTheRadioPassThroughIsRefusedItsAliases) {
    const std::string rita = login("rita", OTHER_PASSWORD);
    ASSERT_FALSE(rita.empty());

    for (const char* path : {"command/radio/cmd", "command/cellcmd", "command/cell_cmd"}) {
        const ApiReply answer = sendWith(rita, "POST", path);
        EXPECT_EQ(403, answer.reply.status) << path;
        EXPECT_EQ("Request not permitted for [user] role.", answer.envelope["error"].asString()) << path;
    }
    // The rest of the commands stays hers.
    EXPECT_EQ(400, sendWith(rita, "POST", "command/nonsense").reply.status);
    EXPECT_EQ(200, sendWith(rita, "GET", "command").reply.status);
}

TEST_F(ApiSaveApply, RemoteChangesWaitUntilTheApplyFinishes) {
    const ApiReply applied = saveApply();
    ASSERT_EQ(200, applied.reply.status) << applied.reply.body;
    // Nothing changed: the script still runs, with one empty argument.
    ASSERT_TRUE(waitFor([&] { return !applyCalls().empty(); }));
    EXPECT_EQ("[]\n", applyCalls());
    EXPECT_TRUE(applying());

    const ApiReply blocked = send("PUT", "sntp", R"({"pollingTime": 30})");
    EXPECT_EQ(412, blocked.reply.status);
    EXPECT_EQ("Request is not allowed", blocked.envelope["error"].asString());
    EXPECT_EQ(412, send("POST", "command/save").reply.status);
    EXPECT_EQ(200, send("GET", "sntp").reply.status);
    // The device itself still changes what it must.
    EXPECT_EQ(200, local("PUT", "sntp", R"({"pollingTime": 40})").reply.status);

    EXPECT_EQ(200, local("POST", "command/apply_finished").reply.status);
    EXPECT_FALSE(applying());
    EXPECT_EQ(200, send("PUT", "sntp", R"({"pollingTime": 30})").reply.status);
}

TEST_F(ApiSaveApply, TheApplyScriptReportsBackOverTheLocalSocket) {
    writeBoardFile("/calls/apply_changes.finish", "");
    ASSERT_EQ(200, saveApply().reply.status);
    ASSERT_TRUE(waitFor([&] { return applyCalls() == "[]\nfinished\n"; })) << applyCalls();
    EXPECT_FALSE(applying());
    EXPECT_EQ(200, send("PUT", "sntp", R"({"pollingTime": 30})").reply.status);
}

TEST_F(ApiSaveApply, TheServicesOfSeveralControllersArriveOnceInByteOrder) {
    // eventlog names syslog, snmp snmpd, and dns and dhcp both dnsmasq.
    ASSERT_EQ(200, send("PUT", "eventlog", R"({"severityLevel": "ERROR"})").reply.status);
    ASSERT_EQ(200, send("PUT", "snmp/server", R"({"enabled": true})").reply.status);
    ASSERT_EQ(200, send("PUT", "dns", R"({"enabled": false})").reply.status);
    // A server is changed as a whole.
    const ApiReply dhcp = send("PUT", "dhcp/dhcps/0", R"({"interface": "br0", "enabled": true,
        "subnetAddress": "192.168.2.0", "subnetMask": "255.255.255.0", "defaultGateway": "192.168.2.1", "domain": "",
        "leaseTime": 2, "maxLeases": 256, "rangeStart": "192.168.2.100", "rangeEnd": "192.168.2.250",
        "fixedAddresses": [], "options": []})");
    ASSERT_EQ(200, dhcp.reply.status) << dhcp.reply.body;

    ASSERT_EQ(200, saveApply().reply.status);
    ASSERT_TRUE(waitFor([&] { return !applyCalls().empty(); }));
    EXPECT_EQ("[dnsmasq,snmpd,syslog]\n", applyCalls());
    const Json::Value saved = storedFile();
    EXPECT_EQ("ERROR", saved["eventlog"]["severityLevel"].asString());
    EXPECT_EQ(2, saved["dhcp"]["dhcps"][0]["leaseTime"].asInt());
    // The legacy files were rewritten with the save.
    EXPECT_EQ("apn=internet\nretries=3\n", readBoardFile("/var/run/config/ppp.conf"));
    EXPECT_EQ(200, local("POST", "command/apply_finished").reply.status);
}

TEST_F(ApiSaveApply, AChangeOnlyARebootAppliesNeedsTheClientsConsent) {
    ASSERT_EQ(200, send("PUT", "system", R"({"deviceName": "North gate"})").reply.status);
    // Only the exact text "true" allows the reboot.
    for (const char* query : {"", "?allowRestart=TRUE", "?allowRestart=yes"}) {
        SCOPED_TRACE(query);
        const ApiReply refused = saveApply(query);
        EXPECT_EQ(409, refused.reply.status);
        EXPECT_EQ("Reboot is needed to apply the changes", refused.envelope["error"].asString());
    }
    // Nothing was saved, and the change is still pending.
    EXPECT_EQ("", storedFile()["system"]["deviceName"].asString());
    EXPECT_EQ("North gate", send("GET", "system/deviceName").envelope["result"].asString());

    const ApiReply rebooting = saveApply("?allowRestart=true");
    EXPECT_EQ(200, rebooting.reply.status) << rebooting.reply.body;
    EXPECT_EQ("North gate", storedFile()["system"]["deviceName"].asString());
    ASSERT_TRUE(waitFor([] { return !recordedCalls("delayed_reboot").empty(); }));
    EXPECT_EQ("3\n", recordedCalls("delayed_reboot"));
    EXPECT_EQ("", applyCalls());
    EXPECT_FALSE(applying());
    EXPECT_EQ(200, send("PUT", "sntp", R"({"pollingTime": 30})").reply.status);
}

TEST_F(ApiSaveApply, RevertDropsAnUnsavedChangeAndSaveWritesTheLegacyFiles) {
    ASSERT_EQ(200, send("PUT", "sntp", R"({"pollingTime": 45})").reply.status);
    EXPECT_EQ(200, send("POST", "command/revert").reply.status);
    EXPECT_EQ(60, send("GET", "sntp/pollingTime").envelope["result"].asInt());
    EXPECT_EQ(60, storedFile()["sntp"]["pollingTime"].asInt());

    EXPECT_EQ(200, send("POST", "command/save").reply.status);
    EXPECT_EQ("apn=internet\nretries=3\n", readBoardFile("/var/run/config/ppp.conf"));
    EXPECT_EQ("enabled=false\n", readBoardFile("/var/run/config/wifi.conf"));
    // The save lit the status LED.
    EXPECT_NE(std::string::npos, recordedCalls("nrv-io-sysfs").find("store led-status 1\n"));
}

}  // namespace ApiSaveApplyCases
}  // namespace
