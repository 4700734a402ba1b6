// Maintenance settings and branding through lighttpd and the real apiserver,
// as a logged-in administrator: one table of requests and expected answers
// per path word, starting from the shipped default layer.
#include <json/json.h>

#include <gtest/gtest.h>

#include <string>

#include <nrv/Paths.h>
#include <nrv/System.h>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "ServiceRig.h"
#include "TestRoot.h"

namespace {
namespace ApiMaintenanceBrandingCases {

using namespace NRV::Testing;

// One request and the answer it must get. body is "" for requests sent without one.
struct Exchange {
    const char* method;
    const char* path;
    const char* body;
    // Compared with the code inside the envelope, not with the HTTP status.
    int code;
    // The error text, or for a success a fragment of the one-line result ("" for none).
    const char* expected;
};

// Written without indentation so a result fits on one line and can be searched for a fragment.
// jsoncpp writes object keys in sorted order, which is why "minute":0,"mode":"TIME" can be
// expected side by side.
std::string oneLine(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

class ApiMaintenanceBranding : public LoggedInApi {
protected:
    // Sends the exchanges in order, each one seeing the state the earlier ones left. On success,
    // the expected fragment must occur in the one-line result, and "" always matches. On failure,
    // the status must be fail and the error text must match exactly.
    void run(const Exchange* exchanges, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const Exchange& e = exchanges[i];
            const Json::Value envelope = send(e.method, e.path, e.body).envelope;
            const std::string what = std::string(e.method) + " " + e.path + " " + e.body;
            EXPECT_EQ(e.code, envelope["code"].asInt()) << what << "\n" << envelope;
            if (e.code == 200) {
                EXPECT_EQ("success", envelope["status"].asString()) << what;
                EXPECT_NE(std::string::npos, oneLine(envelope["result"]).find(e.expected))
                    << what << "\n" << envelope;
            } else {
                EXPECT_EQ("fail", envelope["status"].asString()) << what;
                EXPECT_EQ(e.expected, envelope["error"].asString()) << what;
            }
        }
    }
};

// A TIME PUT with only an hour reads back with minute 0. A TIME hour of 24 is out of range, and a
// TIMER hour must be above zero. An unknown mode is refused. After TIMER 6 and a legacy_sync, the
// inet_config line carries that hour.
TEST_F(ApiMaintenanceBranding, AutoRebootAndTheSoftRebootLegacyLine) {
    const Exchange exchanges[] = {
        {"GET", "autoReboot", "", 200, R"("mode":"DISABLED")"},
        {"PUT", "autoReboot", R"({"mode": "TIME", "hour": 23})", 200, ""},
        {"GET", "autoReboot", "", 200, R"("minute":0,"mode":"TIME")"},
        {"PUT", "autoReboot", R"({"mode": "TIME", "hour": 24, "minute": 0})", 400,
         "when [mode] = [TIME], [hour] represents the hour of day to reboot and must be from 0 to 23"},
        {"PUT", "autoReboot", R"({"mode": "TIMER", "hour": 0, "minute": 30})", 400,
         "when [mode] = [TIMER], [hour] must be a value greater than zero"},
        {"PUT", "autoReboot", R"({"mode": "REBOOT"})", 400, "[mode] must be DISABLED, TIME, or TIMER"},
        {"GET", "autoReboot/hour", "", 200, "23"},
        {"PUT", "autoReboot", R"({"mode": "TIMER", "hour": 6, "minute": 0})", 200, ""},
        {"POST", "command/legacy_sync", "", 200, ""},
    };
    // The entry count comes from the array size, so rows can be added without touching the call.
    run(exchanges, sizeof exchanges / sizeof exchanges[0]);
    // The legacy soft-reboot value is the TIMER hour from the last successful PUT.
    EXPECT_NE(std::string::npos, readBoardFile("/var/run/config/inet_config").find("soft-reboot=6\n"))
        << readBoardFile("/var/run/config/inet_config");

    // Switching to DISABLED and syncing again writes 0 in place of the old hour.
    const Exchange disabled[] = {
        {"PUT", "autoReboot", R"({"mode": "DISABLED", "hour": 0, "minute": 0})", 200, ""},
        {"POST", "command/legacy_sync", "", 200, ""},
    };
    run(disabled, 2);
    EXPECT_NE(std::string::npos, readBoardFile("/var/run/config/inet_config").find("soft-reboot=0\n"));
}

// gpsDataInterval must be 0 or at least 10, and queryServerInterval at least 10. The 37-character
// account key is refused while a short one is stored. A date without a time and a custom day of 0
// are refused, and days 1 and 7 are stored and read back as a list.
TEST_F(ApiMaintenanceBranding, RemoteManagement) {
    const Exchange exchanges[] = {
        {"GET", "remoteManagement", "", 200, R"("accountKey":"")"},
        {"PUT", "remoteManagement", R"({"gpsDataInterval": 0, "queryServerInterval": 10})", 200, ""},
        {"PUT", "remoteManagement", R"({"gpsDataInterval": 9})", 400, "[gpsDataInterval] must be 0 or at least 10"},
        {"PUT", "remoteManagement", R"({"queryServerInterval": 9})", 400,
         "[queryServerInterval] must be at least 10"},
        {"PUT", "remoteManagement", R"({"accountKey": "0123456789012345678901234567890123456"})", 400,
         "[accountKey] can be a maximum of 36 characters"},
        {"PUT", "remoteManagement", R"({"accountKey": "key-1", "serverName": "dm.example.com"})", 200, ""},
        {"GET", "remoteManagement/accountKey", "", 200, R"("key-1")"},
        {"PUT", "remoteManagement/checkInDateTime",
         R"({"singleDate": "12/31/2026", "singleTime": ""})", 400, "Invalid single time."},
        {"PUT", "remoteManagement/checkInDateTime", R"({"customDays": [0]})", 400, "Invalid custom days."},
        {"PUT", "remoteManagement/checkInDateTime", R"({"customDays": [1, 7], "repeatableMode": "CUSTOM"})", 200,
         ""},
        {"GET", "remoteManagement/checkInDateTime/customDays", "", 200, "[1,7]"},
    };
    run(exchanges, sizeof exchanges / sizeof exchanges[0]);
    // The secrets stay out of the server's log.
    EXPECT_EQ(std::string::npos, rig.apiserver()->output().find("key-1"));
}

// Each field accepts only a JSON boolean. A string, an integer or null is refused, with the
// expected and the sent type named. The callHome read after the refused null still shows true, so
// a refused PUT changes nothing.
TEST_F(ApiMaintenanceBranding, ResetButtonSaveAndRestoreAndCallHome) {
    const Exchange exchanges[] = {
        {"PUT", "resetButton", R"({"resetToFactoryDefault": false, "resetToUserDefinedDefault": true})", 200, ""},
        {"GET", "resetButton", "", 200, R"("resetToUserDefinedDefault":true)"},
        {"PUT", "resetButton", R"({"resetToFactoryDefault": "no"})", 400,
         "[resetToFactoryDefault] value type mismatch [BOOL] to [STRING]"},
        {"PUT", "saveAndRestore", R"({"exportPayloadManagement": true})", 200, ""},
        {"PUT", "saveAndRestore", R"({"exportPayloadManagement": 1})", 400,
         "[exportPayloadManagement] value type mismatch [BOOL] to [INT]"},
        {"PUT", "callHome", R"({"enabled": true})", 200, ""},
        {"GET", "callHome/enabled", "", 200, "true"},
        {"PUT", "callHome", R"({"enabled": null})", 400, "[enabled] value type mismatch [BOOL] to [NULL]"},
        {"GET", "callHome/enabled", "", 200, "true"},
    };
    // Runs in order, so each GET reads the value left by the PUT just before it.
    run(exchanges, sizeof exchanges / sizeof exchanges[0]);
}

// A website needs a scheme. A phone number needs a label. https with a port and an upper-case ftp
// host are accepted as links, while an http address given as an IP is refused. POST on brand
// itself is refused. With two links stored, index 5 is out of range, "first" is not a number, and
// 0 removes the first one added, leaving Files first. DELETE on a collection empties it.
TEST_F(ApiMaintenanceBranding, BrandAddAndRemove) {
    const Exchange exchanges[] = {
        {"GET", "brand", "", 200, R"("links":[])"},
        {"PUT", "brand", R"({"website": "www.example.com"})", 400, "[website] is not a valid URL"},
        {"PUT", "brand", R"({"website": "https://www.example.com", "companyName": "Example"})", 200, ""},
        {"POST", "brand/phoneNumbers", R"({"number": "+1 555 0100", "label": "Sales"})", 200, ""},
        {"POST", "brand/phoneNumbers", R"({"number": "+1 555 0101"})", 400, "bad [label] property"},
        {"POST", "brand/links", R"({"url": "https://support.example.com:8443/help", "label": "Help", "text": ""})",
         200, ""},
        {"POST", "brand/links", R"({"url": "ftp://FILES.EXAMPLE.COM/pub", "label": "Files", "text": ""})", 200, ""},
        {"POST", "brand/links", R"({"url": "http://192.168.1.1", "label": "Router", "text": ""})", 400,
         "bad [url] property"},
        {"POST", "brand", R"({"number": "1", "label": "x"})", 400, "missing /links or phoneNumbers in uri path"},
        {"GET", "brand/links", "", 200, R"("url":"ftp://FILES.EXAMPLE.COM/pub")"},
        {"DELETE", "brand/links/5", "", 400, "index not valid"},
        {"DELETE", "brand/links/first", "", 400, "unable to parse index"},
        {"DELETE", "brand/links/0", "", 200, ""},
        {"GET", "brand/links", "", 200, R"([{"label":"Files")"},
        {"DELETE", "brand/phoneNumbers", "", 200, ""},
        {"GET", "brand/phoneNumbers", "", 200, "[]"},
        {"DELETE", "brand/links", "", 200, ""},
        {"GET", "brand", "", 200, R"("links":[])"},
        {"GET", "brand/website", "", 200, R"("https://www.example.com")"},
    };
    // Ends by reading back the website, which removing the links and phone numbers leaves as
    // stored.
    run(exchanges, sizeof exchanges / sizeof exchanges[0]);
}

}  // namespace ApiMaintenanceBrandingCases
}  // namespace
