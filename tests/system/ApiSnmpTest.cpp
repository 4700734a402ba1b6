// The SNMP settings as an administrator manages them over lighttpd and the
// real apiserver: OIDs, API version, edits and their refusals, test traps
// (recorded by the stand-in, and once more sent by the real snmptrap into a
// real snmptrapd) and the MIB archive download.
#include <json/json.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "ServiceRig.h"
#include "TestRoot.h"
#include "nrv/Paths.h"
#include "nrv/System.h"
#include "TestJson.h"

namespace {
namespace ApiSnmpCases {

using namespace NRV::Testing;

using TestJson::compact;

// The trap settings use this engine ID. It appears after -e and -E in every v3 trap and in the
// trap daemon's createUser lines.
const char* const ENGINE_ID = "0x8000e7b5800a0b0c0d0e0f1011";
const char* const TEST_OID = ".1.3.6.1.4.1.59317.15.35.0.1";
// Secrets of the receivers below; none may reach the server's log.
const char* const SECRETS[] = {"v1-secret", "v2c-secret", "sha-auth-pw", "aes-priv-pw", "des-priv-pw"};

// Builds a complete receiver object with every field set and a fixed address. The real-trap test
// swaps that address for the trap daemon's.
Json::Value receiver(const std::string& label, bool enabled, const std::string& version,
                     const std::string& community, const std::string& username = "",
                     const std::string& authProto = "", const std::string& authPass = "",
                     const std::string& privProto = "", const std::string& privPass = "") {
    Json::Value value(Json::objectValue);
    value["label"] = label;
    value["enabled"] = enabled;
    value["version"] = version;
    value["community"] = community;
    value["username"] = username;
    value["authProto"] = authProto;
    value["authPass"] = authPass;
    value["privProto"] = privProto;
    value["privPass"] = privPass;
    value["address"] = "10.1.2.3";
    return value;
}

// At most three enabled receivers at a time: the test enables the set it
// sends to.
Json::Value receivers(const std::vector<std::string>& enabled) {
    // Five receivers, all disabled by default. Labels in the list switch on the matching ones, and
    // unknown labels change nothing.
    const Json::Value all[] = {
        receiver("v1", false, "v1", "v1-secret"),
        receiver("v2c", false, "v2c", "v2c-secret"),
        receiver("v3-sha-aes", false, "v3", "", "shauser", "SHA1", "sha-auth-pw", "AES-128", "aes-priv-pw"),
        receiver("v3-noauth", false, "v3", "", "noauthuser", "", "", "DES", "des-priv-pw"),
        receiver("mixed", false, "v1v2c", "mixed"),
    };
    Json::Value list(Json::arrayValue);
    // Each element is a copy, so enabling it leaves the array untouched for the next call.
    for (Json::Value element : all) {
        for (const std::string& label : enabled) {
            if (element["label"].asString() == label) element["enabled"] = true;
        }
        list.append(element);
    }
    return list;
}

class ApiSnmp : public LoggedInApi {
protected:
    // The base is built with settings that give the apiserver extra arguments.
    ApiSnmp() : LoggedInApi(debugLogging()) {}

    // Stores traps as enabled, with the engine ID and the receiver list. The ASSERT returns only
    // from this helper, so callers keep running after a failure.
    void enableReceivers(const std::vector<std::string>& labels) {
        Json::Value traps(Json::objectValue);
        traps["enabled"] = true;
        traps["engineId"] = ENGINE_ID;
        traps["receivers"] = receivers(labels);
        Json::Value body(Json::objectValue);
        body["traps"] = traps;
        const ApiReply answer = send("PUT", "snmp", compact(body));
        ASSERT_EQ(200, answer.reply.status) << answer.reply.body;
    }

    // Debug lines too: the trap commands are logged there, masked.
    static Settings debugLogging() {
        Settings settings;
        // These arguments are passed to the apiserver so the debug lines, with the masked trap
        // commands, reach api.log.
        settings.rig.extraApiArguments = {"-p", "50"};
        return settings;
    }
};

// One request with a trace label, the expected HTTP status, the error text to check and the
// snmptrap arguments it must record.
struct Case {
    const char* what;
    const char* method;
    const char* path;
    std::string body;
    int code;
    std::string error;      // expected "error" when the code is not 200
    std::string recorded;   // the snmptrap arguments a test trap records
};

const std::string ENGINE = ENGINE_ID;
const std::string NOT_SENT = "Error sending test SNMP trap";

TEST_F(ApiSnmp, AnswersEachRequestWithItsEnvelope) {
    // Three receivers, the most allowed, are enabled before the cases run.
    enableReceivers({"v1", "v2c", "v3-sha-aes"});
    const Case cases[] = {
        {"API version 1 is refused", "PUT", "snmp", R"({"version": 1, "server": {"enabled": true}})", 400,
         "SNMP API version [1] is not supported.", ""},
        {"a version that is not a number passes the check", "PUT", "snmp",
         R"({"version": "1", "server": {"enabled": false}})", 200, "", ""},
        {"API version 2 passes", "PUT", "snmp", R"({"version": 2, "server": {"enabled": false}})", 200, "", ""},
        {"a POST of version 3 is refused", "POST", "snmp/sendtesttrap", R"({"version": 3, "label": "v1"})", 400,
         "SNMP API version [3] is not supported.", ""},
        {"a fourth enabled receiver", "PUT", "snmp/traps",
         R"({"receivers": [)" + compact(receiver("a", true, "v1", "x")) + "," + compact(receiver("b", true, "v1", "x")) +
             "," + compact(receiver("c", true, "v1", "x")) + "," + compact(receiver("d", true, "v1", "x")) + "]}",
         400, "Maximum allowed number of enabled SNMP Trap Servers is 3", ""},
        {"a short engine ID with traps on", "PUT", "snmp/traps", R"({"engineId": "0x01020304"})", 400,
         "The Security Engine ID must be a hex number between 5 and 32 octets long. For example, 0x0102030405.", ""},
        {"a v1 test trap", "POST", "snmp/sendtesttrap", R"({"label": "v1"})", 200, "",
         "[-v1][-c][v1-secret][10.1.2.3][.1.3.6.1.4.1.59317.15.35][][6][1][]"},
        {"a v2c test trap", "POST", "snmp/sendtesttrap", R"({"label": "v2c"})", 200, "",
         "[-v2c][-c][v2c-secret][10.1.2.3][][.1.3.6.1.4.1.59317.15.35.0.1]"},
        {"a v3 test trap with SHA and AES", "POST", "snmp/sendtesttrap", R"({"label": "v3-sha-aes"})", 200, "",
         "[-v3][-e][" + ENGINE + "][-E][" + ENGINE +
             "][-u][shauser][-a][SHA][-A][sha-auth-pw][-x][AES][-X][aes-priv-pw][-l][authPriv][10.1.2.3][]"
             "[.1.3.6.1.4.1.59317.15.35.0.1]"},
        {"other receivers enabled", "PUT", "snmp/traps",
         R"({"receivers": )" + compact(receivers({"v3-noauth", "mixed"})) + "}", 200, "", ""},
        {"a v3 test trap without authentication", "POST", "snmp/sendtesttrap", R"({"label": "v3-noauth"})", 200,
         "",
         "[-v3][-e][" + ENGINE + "][-E][" + ENGINE + "][-u][noauthuser][-l][noAuthNoPriv][10.1.2.3][]"
         "[.1.3.6.1.4.1.59317.15.35.0.1]"},
        {"a disabled receiver", "POST", "snmp/sendtesttrap", R"({"label": "v1"})", 400, NOT_SENT, ""},
        {"a receiver of version v1v2c", "POST", "snmp/sendtesttrap", R"({"label": "mixed"})", 400, NOT_SENT, ""},
        {"no label", "POST", "snmp/sendtesttrap", "{}", 400, NOT_SENT, ""},
        {"an unknown label", "POST", "snmp/sendtesttrap", R"({"label": "nobody"})", 400, NOT_SENT, ""},
    };
    // Between cases only the "other receivers enabled" case changes which receivers are on; it
    // enables v3-noauth and mixed and turns v1 off.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // The recorded snmptrap text is saved before each request. Its tail afterwards holds only
        // this request's lines, and an empty expectation means nothing was recorded.
        const std::string before = recordedCalls("snmptrap");
        const ApiReply answer = send(test.method, test.path, test.body);
        EXPECT_EQ(test.code, answer.reply.status) << answer.reply.body;
        // An error text is checked only for refusals that name one.
        if (test.code != 200 && !test.error.empty()) {
            EXPECT_EQ(test.error, answer.envelope["error"].asString());
        }
        const std::string recorded = recordedCalls("snmptrap").substr(before.size());
        EXPECT_EQ(test.recorded.empty() ? "" : test.recorded + "\n", recorded);
    }

    // The v1v2c receiver's refusal names its reason in the log, and no
    // secret reaches a log line.
    const std::string log = readBoardFile("/var/log/api.log");
    EXPECT_NE(std::string::npos, log.find("[SNMPCNTR] Unsupported SNMP version")) << log;
    for (const char* secret : SECRETS) EXPECT_EQ(std::string::npos, log.find(secret)) << secret;
}

TEST_F(ApiSnmp, IdentityEngineIdAndMibDownload) {
    const ApiReply oids = send("GET", "snmp/oids");
    ASSERT_EQ(200, oids.reply.status) << oids.reply.body;
    Json::Value expected(Json::objectValue);
    expected["reads"] = ".1.3.6.1.4.1.59317.15";
    expected["notifications"] = ".1.3.6.1.4.1.59317.15.35.0";
    expected["test"] = ".1.3.6.1.4.1.59317.15.35.0";
    expected["testId"] = "1";
    EXPECT_EQ(expected, oids.envelope["result"]);
    // Three path elements are no OID request.
    EXPECT_NE(expected, send("GET", "snmp/x/oids").envelope["result"]);

    // The default layer has no engine ID: start-up generated one, and an
    // edit does not change it.
    const Json::Value traps = send("GET", "snmp/traps").envelope["result"];
    // The generated ID is "0x" followed by 26 hex digits, 13 octets, and begins with a fixed
    // prefix. Until edited, the active engine ID equals it.
    const std::string generated = traps["engineIdDefault"].asString();
    EXPECT_EQ(28u, generated.size()) << generated;
    EXPECT_EQ(0u, generated.find("0x8000e7b580")) << generated;
    EXPECT_EQ(generated, traps["engineId"].asString());
    // The edit tries to change both IDs. Only engineId changes; the generated default stays.
    const ApiReply edited =
        send("PUT", "snmp/traps", R"({"engineIdDefault": "0x0102030405", "engineId": "0x0102030405"})");
    ASSERT_EQ(200, edited.reply.status) << edited.reply.body;
    const Json::Value after = send("GET", "snmp/traps").envelope["result"];
    EXPECT_EQ(generated, after["engineIdDefault"].asString());
    EXPECT_EQ("0x0102030405", after["engineId"].asString());

    // The MIB archive: a redirect under /tmp/, which the web server serves.
    HttpRequest request;
    request.url = rig.url("/api/snmp/downloadmib");
    request.sourceAddress = m_settings.remote;
    request.headers.push_back("Cookie: token=" + token);
    const HttpReply redirect = httpRequest(request);
    ASSERT_EQ(307, redirect.status) << redirect.body;
    const std::string copy = downloadOf(redirect);
    ASSERT_NE("", copy) << redirect.headers.at("location");
    EXPECT_EQ("/mibs.zip", copy.substr(copy.rfind('/')));
    // The redirect target is fetched without the cookie; its body must equal the board's archive
    // byte for byte.
    const HttpReply archive = httpGet(rig.url(redirect.headers.at("location")));
    EXPECT_EQ(200, archive.status);
    EXPECT_EQ(readBoardFile("/var/www/mibs.zip"), archive.body);

    // An apply restarts the agent in the background.
    const ApiReply applied = send("PUT", "snmp?apply=now", R"({"server": {"enabled": false}})");
    EXPECT_EQ(200, applied.reply.status) << applied.reply.body;
    EXPECT_TRUE(waitFor([] { return recordedCalls("snmpd") == "restart\n"; }, 10000)) << recordedCalls("snmpd");
}

// The recorded trap arguments, sent by the real snmptrap into a real
// snmptrapd on a free port: the receiver takes each of them.
TEST_F(ApiSnmp, RealSnmptrapDeliversEachRecordedTrap) {
    if (!NRV::System::fileExists("/usr/sbin/snmptrapd") || !NRV::System::fileExists("/usr/bin/snmptrap")) {
        GTEST_SKIP() << "snmptrapd or snmptrap is not installed (scripts/install-deps adds them)";
    }
    // At most three receivers may be enabled at once, so v3-noauth is enabled afterwards. The four
    // test traps leave four recorded lines.
    enableReceivers({"v1", "v2c", "v3-sha-aes"});
    for (const char* label : {"v1", "v2c", "v3-sha-aes"}) {
        const ApiReply sent = send("POST", "snmp/sendtesttrap", std::string(R"({"label": ")") + label + "\"}");
        ASSERT_EQ(200, sent.reply.status) << sent.reply.body;
    }
    enableReceivers({"v3-noauth"});
    ASSERT_EQ(200, send("POST", "snmp/sendtesttrap", R"({"label": "v3-noauth"})").reply.status);

    const int port = freePort(true);
    // snmptrapd keeps its v3 user state in this folder, inside the test root.
    const std::string persistent = NRV::Paths::map("/var/lib/snmptrapd");
    NRV::Paths::makeDirectories(persistent);
    // Communities and v3 users match the receivers. Each createUser names the engine ID, so the
    // daemon accepts v3 traps sent with it.
    writeBoardFile("/etc/snmp/snmptrapd.conf",
                   std::string("authCommunity log v1-secret\n"
                               "authCommunity log v2c-secret\n"
                               "createUser -e ") + ENGINE_ID + " shauser SHA sha-auth-pw AES aes-priv-pw\n"
                   "createUser -e " + ENGINE_ID + " noauthuser\n"
                   "authUser log shauser priv\n"
                   "authUser log noauthuser noauth\n");
    const std::string trapLog = NRV::Paths::map("/var/log/snmptrapd.log");
    // snmptrapd runs in the foreground with no address lookups and numeric OIDs. It reads only the
    // given config and logs to a file. MIBS is empty, so no MIB is loaded.
    Process trapd("snmptrapd",
                  {"snmptrapd", "-f", "-n", "-On", "-C", "-c", NRV::Paths::map("/etc/snmp/snmptrapd.conf"),
                   "-Lf", trapLog, "-p", NRV::Paths::map("/var/run/snmptrapd.pid"),
                   "udp:127.0.0.1:" + std::to_string(port)},
                  {{"SNMP_PERSISTENT_DIR", persistent}, {"MIBS", ""}, {"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}});
    // The log file comes before the socket: a trap sent in between is lost.
    ASSERT_TRUE(waitFor([&] { return holdsPort(trapd.pid(), port, Transport::UDP); }, 10000)) << trapd.output();

    // Each recorded line is one trap's arguments, ending with a newline.
    const std::string lines = recordedCalls("snmptrap");
    std::size_t start = 0;
    int sentTraps = 0;
    while (start < lines.size()) {
        const std::size_t end = lines.find('\n', start);
        const std::string line = lines.substr(start, end - start);
        start = end + 1;
        // "[a][b]..." back into arguments; the receiver's address is the
        // trap daemon's.
        std::string command = "/usr/bin/snmptrap -r 0 -t 5";
        // Each argument lies between an opening bracket and the next ']'. For example, "[-v1][-c]"
        // gives "-v1" and "-c", and "[]" gives an empty argument, which is kept quoted.
        for (std::size_t open = 0; open < line.size();) {
            const std::size_t close = line.find(']', open);
            std::string argument = line.substr(open + 1, close - open - 1);
            if (argument == "10.1.2.3") argument = "udp:127.0.0.1:" + std::to_string(port);
            command += " " + NRV::System::shellQuote(argument);
            open = close + 1;
        }
        std::string output;
        // The environment is set for this command alone, and stderr goes to output so a failure
        // shows why.
        EXPECT_EQ(0, NRV::System::runShell("SNMP_PERSISTENT_DIR=" + NRV::System::shellQuote(persistent) +
                                               " MIBS= " + command + " 2>&1",
                                           output))
            << command << "\n" << output;
        ++sentTraps;
        // Counts the test OID fragment in the trap log and waits until the count reaches the
        // number of traps sent. Any trap not taken keeps the count short.
        const auto received = [&trapLog, sentTraps] {
            std::string text;
            NRV::System::readFile(trapLog, text);
            int count = 0;
            for (std::size_t at = text.find("59317.15.35"); at != std::string::npos;
                 at = text.find("59317.15.35", at + 1)) {
                ++count;
            }
            return count >= sentTraps;
        };
        std::string text;
        EXPECT_TRUE(waitFor(received, 15000)) << command << "\n"
                                              << (NRV::System::readFile(trapLog, text) ? text : "");
    }
    // Every recorded line was sent, one for each of the four test traps.
    EXPECT_EQ(4, sentTraps);
    trapd.stop();
}

}  // namespace ApiSnmpCases
}  // namespace
