// Time synchronisation and the RADIUS client through lighttpd and the real
// apiserver, with the board tools' stand-ins that scripts/lay-out-root
// installs (list-timezones, save_hwclock) and its RADIUS dictionary.
#include <unistd.h>

#include <json/json.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <nrv/Paths.h>
#include <nrv/System.h>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "ServiceRig.h"
#include "TestRoot.h"

namespace {
namespace ApiTimeAndRadiusCases {

using namespace NRV::Testing;

// Stored settings written before each server start. SNTP has one server and a 60 polling time,
// RADIUS is off with an empty host and secret; the tables below compare against these values.
const char* const STORED = R"({
    "sntp": {"enabled": true, "servers": ["0.pool.ntp.org"], "pollingTime": 60, "timeZone": "UTC"},
    "radius": {"authEnabled": false, "acctEnabled": false, "timeout": 3, "retries": 3, "host": "",
               "authPort": 1812, "acctPort": 1813, "secondaryHost": "", "secondaryAuthPort": 1812,
               "secondaryAcctPort": 1813, "secret": "", "authType": "PAP", "checkServer": false,
               "anonymousEnabled": false, "anonymousId": "anonymous"}})";
// What the zone lister stand-in prints.
const char* const ZONES = R"(["UTC", "Europe/Berlin", "Europe/London", "America/New_York",
                              "America/Argentina/Buenos_Aires", "Asia/Tokyo"])";

// One row of a request table: the request to send, then the code and error text expected back.
struct Exchange {
    const char* method;
    const char* path;
    const char* body;
    int code;
    const char* error;   // "" on success
    const char* result;  // "" when not compared
};

// Target of the symbolic link at a board path, or an empty string when readlink fails, for example
// because nothing is there or the path is not a link. readlink adds no terminator, so the returned
// length bounds the string.
std::string linkText(const std::string& boardPath) {
    char buffer[512];
    const ssize_t length = ::readlink(NRV::Paths::map(boardPath).c_str(), buffer, sizeof buffer);
    return length < 0 ? std::string() : std::string(buffer, static_cast<std::size_t>(length));
}

class ApiTimeAndRadius : public ::testing::Test {
protected:
    // Clears recorded tool calls, the cached zone list and the applied zone left by earlier tests.
    // The stored settings are written before the rig starts, so each test begins from the same
    // state.
    void SetUp() override {
        for (const char* path : {"/calls", "/var/run/config/timezones", "/var/run/localtime", "/var/run/timezone"})
            NRV::System::runShell("rm -rf " + NRV::System::shellQuote(NRV::Paths::map(path)));
        writeBoardFile("/var/config/db.json", STORED, 0600);
        // ASSERT in SetUp ends the test at once if the rig cannot start.
        ASSERT_TRUE(rig.start());
    }

    Json::Value send(const std::string& method, const std::string& path, const std::string& body = "") {
        return localApiRequest(rig.localSocket(), method, path, body).envelope;
    }

    // Rows run in order, and each PUT's stored effect is seen by later rows. A result is compared
    // only when given, parsed to JSON so spacing in the row text does not matter. Failures print
    // method, path and body.
    void runTable(const std::vector<Exchange>& table) {
        for (const Exchange& e : table) {
            const std::string what = std::string(e.method) + " " + e.path + " " + e.body;
            const Json::Value answer = send(e.method, e.path, e.body);
            EXPECT_EQ(e.code, answer["code"].asInt()) << what << "\n" << answer;
            EXPECT_EQ(e.error, answer["error"].asString()) << what;
            if (e.result[0] != '\0') {
                EXPECT_EQ(parseJsonBody(e.result), answer["result"]) << what;
            }
        }
    }

    // Debug lines on: they carry the request data, where secrets must not show.
    static ApiServerRig::Options debugLogging() {
        ApiServerRig::Options options;
        // Two extra arguments for the apiserver command line; the comment above says what they
        // switch on.
        options.extraApiArguments = {"-p", "60"};
        return options;
    }

    // gtest builds a fresh fixture for each test, so each test gets its own rig.
    ApiServerRig rig{debugLogging()};
};

TEST_F(ApiTimeAndRadius, SntpAnswersTheZoneListChecksChangesAndAppliesTheZoneAtOnce) {
    // Stored settings plus the lister's zones as timeZones.
    const std::string settings = std::string(R"({"enabled": true, "servers": ["0.pool.ntp.org"], "pollingTime": 60,
                                                 "timeZone": "UTC", "timeZones": )") + ZONES + "}";
    // The default layer differs from the stored one by a second server.
    const std::string defaults = std::string(R"({"enabled": true, "servers": ["0.pool.ntp.org", "1.pool.ntp.org"],
                                                 "pollingTime": 60, "timeZone": "UTC", "timeZones": )") + ZONES + "}";
    // Range edges: 4 and 1441 are out of range, the string "1441" is still read as a number, and
    // -5, true and [5] are "not number". timeZones is read-only. The final PUT is accepted at the
    // upper edge of 1440.
    runTable({
        {"GET", "/api/sntp", "", 200, "", settings.c_str()},
        {"GET", "/api/sntp/timeZones", "", 200, "", ZONES},
        {"GET", "/api/sntp/servers/timeZones", "", 200, "", ZONES},
        {"GET", "/api/sntp/servers", "", 200, "", R"(["0.pool.ntp.org"])"},
        {"GET", "/api/sntp/nothing", "", 404, "Sntp [sntp/nothing] data not found", ""},
        {"GET", "/api/sntp?default=true", "", 200, "", defaults.c_str()},
        {"PUT", "/api/sntp", R"({"pollingTime": 4})", 406, "[pollingTime] value is out of range [5-1440]", ""},
        {"PUT", "/api/sntp", R"({"pollingTime": "1441"})", 406, "[pollingTime] value is out of range [5-1440]", ""},
        {"PUT", "/api/sntp", R"({"pollingTime": 65541})", 406, "[pollingTime] value is out of range [5-1440]", ""},
        {"PUT", "/api/sntp", R"({"pollingTime": -5})", 406, "[pollingTime] value is not number", ""},
        {"PUT", "/api/sntp", R"({"pollingTime": true})", 406, "[pollingTime] value is not number", ""},
        {"PUT", "/api/sntp", R"({"pollingTime": [5]})", 406, "[pollingTime] value is not number", ""},
        {"PUT", "/api/sntp", R"({"timeZones": ["UTC"]})", 400, "[timeZones] property is not set", ""},
        {"PUT", "/api/sntp", R"({"servers": ["10.0.0.1", "no host!"]})", 400,
         "[server] is not a valid ip address or domain name", ""},
        {"PUT", "/api/sntp", R"({"timeZone": "Mars/Olympus"})", 400, "[timeZone] invalid timezone value", ""},
        {"PUT", "/api/sntp", R"({"timeZone": "UTC; touch /tmp/x"})", 400, "[timeZone] invalid timezone value", ""},
        {"PUT", "/api/sntp", R"({"pollingTime": 1440, "servers": ["10.0.0.1", "pool.ntp.org"]})", 200, "", ""},
        {"GET", "/api/sntp/pollingTime", "", 200, "", "1440"},
        {"GET", "/api/sntp/servers", "", 200, "", R"(["10.0.0.1", "pool.ntp.org"])"},
    });
    // The lister ran once, for the first read; every later read used its file.
    EXPECT_EQ("\n", recordedCalls("list-timezones"));
    // Nothing refused or without a zone touched the zone.
    EXPECT_EQ("", recordedCalls("save_hwclock"));
    // Only refused PUTs touched the zone so far. So there is no link, no zone file, and no /tmp/x,
    // which shows the zone text with a shell command never reached a shell.
    EXPECT_EQ("", linkText("/var/run/localtime"));
    EXPECT_FALSE(NRV::System::fileExists(NRV::Paths::map("/var/run/timezone")));
    EXPECT_FALSE(NRV::System::fileExists(NRV::Paths::map("/tmp/x")));

    // A reset stores the default layer's settings, without the list.
    runTable({
        {"PUT", "/api/sntp?default=true", "{}", 200, "", ""},
        {"GET", "/api/sntp/servers", "", 200, "", R"(["0.pool.ntp.org", "1.pool.ntp.org"])"},
        {"GET", "/api/sntp/pollingTime", "", 200, "", "60"},
    });
    // The zone list is added on read and never written into the stored section.
    EXPECT_FALSE(parseJsonBody(readBoardFile("/var/config/db.json"))["sntp"].isMember("timeZones"));

    runTable({
        {"PUT", "/api/sntp", R"({"timeZone": "America/Argentina/Buenos_Aires"})", 200, "", ""},
        {"GET", "/api/sntp/timeZone", "", 200, "", R"("America/Argentina/Buenos_Aires")"},
    });
    // The link is the zoneinfo directory plus the zone name; the zone file holds the name and a
    // newline.
    EXPECT_EQ("/usr/share/zoneinfo/America/Argentina/Buenos_Aires", linkText("/var/run/localtime"));
    EXPECT_EQ("America/Argentina/Buenos_Aires\n", readBoardFile("/var/run/timezone"));
    // The clock tool ran after the link was in place.
    EXPECT_EQ("\n", recordedCalls("save_hwclock"));
    EXPECT_EQ("/usr/share/zoneinfo/America/Argentina/Buenos_Aires\n", readBoardFile("/calls/save_hwclock.localtime"));

    // The same zone again is applied again.
    runTable({{"PUT", "/api/sntp", R"({"timeZone": "America/Argentina/Buenos_Aires"})", 200, "", ""}});
    const std::string calls = recordedCalls("save_hwclock");
    // Each recorded run adds one line. Two lines mean the repeated zone ran the tool again instead
    // of being skipped.
    EXPECT_EQ(2, std::count(calls.begin(), calls.end(), '\n')) << calls;
}

TEST_F(ApiTimeAndRadius, RadiusChecksChangesAndKeepsTheSecretOutOfTheLog) {
    // Primary server fields shared by the bodies below.
    const char* const server = R"("authEnabled": true, "host": "10.0.0.5", "authPort": 1812)";
    const std::string primaryPort0 = std::string(R"({"authEnabled": true, "host": "10.0.0.5", "authPort": 0,
                                                     "secret": "Shared-Secret-7"})");
    const std::string acctPort0 = std::string("{") + server + R"(, "acctEnabled": true, "acctPort": 0,
                                                     "secret": "Shared-Secret-7"})";
    const std::string noSecret = std::string("{") + server + R"(, "secret": ""})";
    const std::string valid = std::string("{") + server + R"(, "secret": "Shared-Secret-7"})";
    // Accepted PUTs persist. acctEnabled with acctPort 0 is accepted while host is empty, so the
    // next body with a host is refused over the stored acctPort 0. It passes only once acctPort
    // 1813 comes with it.
    runTable({
        {"GET", "/api/radius/authType", "", 200, "", R"("PAP")"},
        {"PUT", "/api/radius", primaryPort0.c_str(), 400,
         "RADIUS primary server settings is not valid  host: 10.0.0.5 authPort: 0", ""},
        {"PUT", "/api/radius", acctPort0.c_str(), 400,
         "RADIUS primary server settings is not valid acctEnabled: 1 acctPort: 0", ""},
        {"PUT", "/api/radius", noSecret.c_str(), 400, "RADIUS shared secret key is not valid secret: ", ""},
        {"PUT", "/api/radius", R"({"authType": "EAP-TLS"})", 400,
         "Only PAP, EAP-TTLSv0/PAP and EAP-PEAPv0/MSCHAPv2 are supported.", ""},
        {"PUT", "/api/radius", R"({"anonymousId": ""})", 400, "RADIUS anonymous id is not valid anonymousId: ", ""},
        {"PUT", "/api/radius", R"({"timeout": -1})", 400, "RADIUS server settings timeout is not valid ", ""},
        {"GET", "/api/radius/authEnabled", "", 200, "", "false"},
        {"PUT", "/api/radius", R"({"acctEnabled": true, "host": "", "acctPort": 0})", 200, "", ""},
        {"PUT", "/api/radius", valid.c_str(), 400,
         "RADIUS primary server settings is not valid acctEnabled: 1 acctPort: 0", ""},
        {"PUT", "/api/radius", (std::string("{") + server + R"(, "acctPort": 1813, "secret": "Shared-Secret-7"})").c_str(),
         200, "", ""},
        {"GET", "/api/radius/secret", "", 200, "", R"("Shared-Secret-7")"},
    });
    // The secret appears neither in the log file nor in the server's output, even with the extra
    // logging.
    EXPECT_EQ(std::string::npos, readBoardFile("/var/log/api.log").find("Shared-Secret-7"));
    EXPECT_EQ(std::string::npos, rig.apiserver()->output().find("Shared-Secret-7"));
}

TEST_F(ApiTimeAndRadius, TheDictionaryDownloadRedirectsToACopyTheWebServerServes) {
    const std::string dictionary = readBoardFile("/var/www/RADIUS.dic");
    // The laid-out root must supply a dictionary for the comparison to mean anything.
    ASSERT_FALSE(dictionary.empty());
    // Sent over the local socket; the answer is a 307 redirect, not the file.
    const HttpReply redirect =
        httpRequest(socketRequest(rig.localSocket(), "GET", "/api/radius/downloaddictionary"));
    EXPECT_EQ(307, redirect.status) << redirect.body;
    // downloadOf gives the board path behind the redirect; on failure the location header is
    // printed.
    const std::string copy = downloadOf(redirect);
    ASSERT_NE("", copy) << redirect.headers.at("location");
    // Last path part, for example "/a/b/RADIUS.dic" gives "/RADIUS.dic".
    EXPECT_EQ("/RADIUS.dic", copy.substr(copy.rfind('/')));
    // The web server serves the location, and its body matches the board file byte for byte.
    const HttpReply download = httpGet(rig.url(redirect.headers.at("location")));
    EXPECT_EQ(200, download.status);
    EXPECT_EQ(dictionary, download.body);

    // Without the board's file the answer is the same, and there is nothing to download.
    ::unlink(NRV::Paths::map("/var/www/RADIUS.dic").c_str());
    // With the board file gone the API still redirects, but nothing sits at the copy's path and
    // the fetch returns 404.
    const HttpReply again = httpRequest(socketRequest(rig.localSocket(), "GET", "/api/radius/downloaddictionary"));
    EXPECT_EQ(307, again.status);
    const std::string missing = downloadOf(again);
    ASSERT_NE("", missing) << again.headers.at("location");
    EXPECT_EQ("/RADIUS.dic", missing.substr(missing.rfind('/')));
    EXPECT_FALSE(NRV::System::fileExists(NRV::Paths::map(missing)));
    EXPECT_EQ(404, httpGet(rig.url(again.headers.at("location"))).status);
    // Restores the dictionary removed above.
    writeBoardFile("/var/www/RADIUS.dic", dictionary);
}

}  // namespace ApiTimeAndRadiusCases
}  // namespace
