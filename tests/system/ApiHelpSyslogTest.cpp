// The help document and the logging settings through lighttpd and apiserver
// with a logged-in administrator: help lookups by path, the settings' range
// texts, and the server's own print level following a saved "logLevel".
#include <json/json.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "ServiceRig.h"
#include "TestJson.h"
#include "TestRoot.h"

namespace {
namespace ApiHelpSyslogCases {

using namespace NRV::Testing;

using TestJson::compact;

// The envelope of a taken change: it has no result member.
const char* const OK = R"({"status": "success", "code": 200})";

// The envelope is built as JSON so the text is escaped exactly as the server's would be, then
// compacted for comparison.
std::string failure(int code, const std::string& text) {
    Json::Value envelope(Json::objectValue);
    envelope["status"] = "fail";
    envelope["code"] = code;
    envelope["error"] = text;
    return compact(envelope);
}

// Splices raw JSON text in as the result. run() re-parses and compacts it, so spacing in the cases
// does not matter.
std::string success(const std::string& result) {
    return R"({"status": "success", "code": 200, "result": )" + result + "}";
}

class ApiHelpSyslog : public LoggedInApi {
protected:
    // The help document holds a nested object, a null member and a two-element array, so one file
    // covers every kind of lookup.
    void prepareRoot() override {
        LoggedInApi::prepareRoot();
        writeBoardFile("/etc/api/help.json", R"({
            "a": {"b": {"text": "B"}, "nothing": null},
            "list": [{"first": 1}, "second"],
            "network": {"lan": "LAN settings"}
        })");
    }

    // One request and the full envelope expected for it, as JSON text.
    struct Step {
        const char* method;
        std::string path;
        std::string body;
        std::string envelope;
    };
    // Sends each request and compares the whole answer envelope.
    void run(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            // Labels any failure with the request that caused it.
            SCOPED_TRACE(std::string(step.method) + " " + step.path + " " + step.body);
            const ApiReply answer = send(step.method, step.path, step.body);
            EXPECT_EQ(compact(parseJsonBody(step.envelope)), compact(answer.envelope));
        }
    }

    // The server's own print output, which the log-level test searches.
    std::string serverLog() { return readBoardFile("/var/log/api.log"); }
};

// The path segments after "help" are joined with "_" as the answer's key; for example, help/list/0
// answers {"list_0": the first array element}. A null member or index 2 of a two-element list is a
// 404, a bare "help" is a 400, and every change is a 405.
TEST_F(ApiHelpSyslog, HelpAnswersTheNodeAtThePathUnderItsJoinedName) {
    run({
        {"GET", "help/a/b", "", success(R"({"a_b": {"text": "B"}})")},
        {"GET", "help/network/lan", "", success(R"({"network_lan": "LAN settings"})")},
        {"GET", "help/list/0", "", success(R"({"list_0": {"first": 1}})")},
        {"GET", "help/list/1", "", success(R"({"list_1": "second"})")},
        // "default" neither answers defaults nor resets anything here.
        {"GET", "help/a/b?default=true", "", success(R"({"a_b": {"text": "B"}})")},
        {"GET", "help/a/nothing", "", failure(404, "Help info not found help/a/nothing")},
        {"GET", "help/list/2", "", failure(404, "Help info not found help/list/2")},
        {"GET", "help/zz", "", failure(404, "Help info not found help/zz")},
        {"GET", "help", "", failure(400, "Invalid path")},
        {"PUT", "help/a?default=true", R"({"b": 1})", failure(405, "Can not edit help documentation")},
        {"PUT", "help/a", R"({"default": true})", failure(405, "Can not edit help documentation")},
        {"POST", "help/a", R"({"c": 1})", failure(405, "Can not add to help documentation")},
        {"DELETE", "help/a/b", "", failure(405, "Can not remove from help documentation")},
        {"GET", "help/a", "", success(R"({"a": {"b": {"text": "B"}, "nothing": null}})")},
    });
}

TEST_F(ApiHelpSyslog, SyslogSettingsAnswerTheirRangeAndProtocolTexts) {
    // "LOCAL" is taken in any letter case, while a name with a space is refused. The protocol is
    // taken only in lower case, so "TCP" is refused.
    run({
        {"PUT", "syslog", R"({"ipAddress": "LOCAL", "enabled": true})", OK},
        {"PUT", "syslog", R"({"ipAddress": "LoCaL"})", OK},
        {"PUT", "syslog", R"({"ipAddress": "log host"})",
         failure(400, "[ipAddress] is not a valid ip address or domain name")},
        {"PUT", "syslog", R"({"ipAddress": "logs.example.org", "port": 601, "protocol": "tls"})", OK},
        {"PUT", "syslog", R"({"logLevel": 101})", failure(400, "Invalid [logLevel] setting, valid range (0-100).")},
        {"PUT", "syslog", R"({"wifiDataHistory": 366})",
         failure(400, "Invalid [wifiDataHistory] setting, valid range (0-365).")},
        {"PUT", "syslog", R"({"saveTimeout": 59})",
         failure(400, "Invalid [saveTimeout] setting, valid range (60-86400).")},
        {"PUT", "syslog", R"({"saveTimeout": 86400, "saveDataLimit": 100})", OK},
        {"PUT", "syslog", R"({"saveDataLimit": 0})", failure(400, "Invalid [saveDataLimit] setting, valid range (1-100).")},
        {"PUT", "syslog", R"({"port": 65536})", failure(400, "Invalid [port] setting, valid range (1-65535).")},
        {"PUT", "syslog", R"({"protocol": "TCP"})",
         failure(400, "Invalid [protocol] setting, valid values (tcp, udp, tls).")},
    });
    // Only the taken changes appear. logLevel stays 40 after 101 is refused, and saveTimeout keeps
    // 86400 after 59 is refused.
    const ApiReply stored = send("GET", "syslog");
    EXPECT_EQ(compact(parseJsonBody(R"({"__v": 3, "enabled": true, "ipAddress": "logs.example.org", "port": 601,
        "protocol": "tls", "logLevel": 40, "outputToFile": false, "wifiDataHistory": 30, "cellDataHistory": 30,
        "ethDataHistory": 30, "saveTimeout": 86400, "saveDataLimit": 100})")),
              compact(stored.envelope["result"]));
}

TEST_F(ApiHelpSyslog, ASavedLogLevelSetsTheServersPrintLevelAndARefusedOneDoesNot) {
    // Debug lines (level 50) are not printed at the start-up level (40).
    EXPECT_EQ(200, send("GET", "log/wifi").reply.status);
    // The whole PUT is refused for its saveTimeout, so its valid logLevel 50 must not take effect
    // either.
    EXPECT_EQ(400, send("PUT", "syslog", R"({"logLevel": 50, "saveTimeout": 59})").reply.status);
    EXPECT_EQ(200, send("GET", "log/dns").reply.status);
    // Only this accepted 50 raises the print level, so of the three debug lines only the mqtt one
    // is printed.
    EXPECT_EQ(200, send("PUT", "syslog", R"({"logLevel": 50})").reply.status);
    EXPECT_EQ(200, send("GET", "log/mqtt").reply.status);
    // An error line writes out every line before it.
    EXPECT_EQ(200, send("GET", "log").reply.status);
    // The wait lasts up to 20 seconds because the mqtt line reaches the file only after a later
    // error line flushes it.
    ASSERT_TRUE(waitFor([&] { return serverLog().find("LogController::doGet - mqtt Log") != std::string::npos; },
                        20000))
        << serverLog();
    const std::string log = serverLog();
    // The wifi and dns lines were requested at level 40, before and after the refused change.
    EXPECT_EQ(std::string::npos, log.find("LogController::doGet - wifi Log")) << log;
    EXPECT_EQ(std::string::npos, log.find("LogController::doGet - dns Log")) << log;
}

}  // namespace ApiHelpSyslogCases
}  // namespace
