// The logging settings' upgrade of older layers: their members are taken
// over, the event log's former members dropped, the data version raised,
// and settings that fail the checks are not taken.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../../core/tests/JsonFixture.h"
#include "controllers/monitoring/Syslog.h"
#include "controllers/monitoring/SyslogController.h"

using NRV::GWX::Syslog;
using NRV::GWX::SyslogController;
using NRV::Testing::parseJson;

namespace {

// A valid version-3 collection sits beside an unrelated member. It is the newer layer in the
// migration cases, and through ["syslog"] it gives the valid settings that each check case alters.
const char* const BASE = R"({"other": 1, "syslog": {"__v": 3, "enabled": false, "ipAddress": "local", "port": 514,
    "protocol": "udp", "logLevel": 40, "outputToFile": false, "wifiDataHistory": 30, "cellDataHistory": 30,
    "ethDataHistory": 30, "saveTimeout": 3600, "saveDataLimit": 10}})";

// Each case changes or removes one member of otherwise valid settings. "local" passes in any case,
// while protocol names must be lowercase. A missing number member answers its range text, whereas
// a missing outputToFile answers "property is not set". A port given as text passes its check.
TEST(SyslogSettings, ChecksEveryMemberInOrderWithTheRangeTexts) {
    const char* const range = "Invalid [%s] setting, valid range (%s).";
    // Builds the refusal the model gives for a number out of range. For example, rangeText("port",
    // "1-65535") gives "Invalid [port] setting, valid range (1-65535).". 128 characters hold every
    // text used here.
    auto rangeText = [range](const char* key, const char* bounds) {
        char text[128];
        std::snprintf(text, sizeof text, range, key, bounds);
        return std::string(text);
    };
    const std::string protocolText = "Invalid [protocol] setting, valid values (tcp, udp, tls).";
    const struct {
        const char* member;      // replaced in the valid settings
        const char* value;       // JSON; nullptr removes the member
        std::string refusal;     // "" when valid
    } cases[] = {
        {"ipAddress", R"("LOCAL")", ""},
        {"ipAddress", R"("LoCaL")", ""},
        {"ipAddress", R"("syslog.example.org")", ""},
        {"ipAddress", R"("log host")", "[ipAddress] is not a valid ip address or domain name"},
        {"ipAddress", R"("localhost!")", "[ipAddress] is not a valid ip address or domain name"},
        {"ipAddress", "5", "[ipAddress] is not a valid ip address or domain name"},
        {"enabled", R"("true")", "[enabled] must be a boolean"},
        {"outputToFile", nullptr, "[outputToFile] property is not set"},
        {"logLevel", "0", ""},
        {"logLevel", "100", ""},
        {"logLevel", "101", rangeText("logLevel", "0-100")},
        {"logLevel", "-1", rangeText("logLevel", "0-100")},
        {"logLevel", R"("high")", rangeText("logLevel", "0-100")},
        {"wifiDataHistory", nullptr, rangeText("wifiDataHistory", "0-365")},
        {"cellDataHistory", "366", rangeText("cellDataHistory", "0-365")},
        {"ethDataHistory", "365", ""},
        {"ethDataHistory", "2.5", rangeText("ethDataHistory", "0-365")},
        {"saveTimeout", "59", rangeText("saveTimeout", "60-86400")},
        {"saveTimeout", "60", ""},
        {"saveTimeout", "86400", ""},
        {"saveTimeout", "86401", rangeText("saveTimeout", "60-86400")},
        {"saveDataLimit", "0", rangeText("saveDataLimit", "1-100")},
        {"saveDataLimit", nullptr, rangeText("saveDataLimit", "1-100")},
        {"port", R"("601")", ""},
        {"port", "0", rangeText("port", "1-65535")},
        {"port", "65536", rangeText("port", "1-65535")},
        {"port", nullptr, rangeText("port", "1-65535")},
        {"protocol", R"("tls")", ""},
        {"protocol", R"("TCP")", protocolText},
        {"protocol", R"("ftp")", protocolText},
        {"protocol", nullptr, protocolText},
    };
    const Json::Value valid = parseJson(BASE)["syslog"];
    for (const auto& c : cases) {
        Json::Value data = valid;
        if (c.value == nullptr) data.removeMember(c.member);
        else data[c.member] = parseJson(std::string("[") + c.value + "]")[0];
        Syslog model(data);
        const std::string what = std::string(c.member) + " = " + (c.value == nullptr ? "(missing)" : c.value);
        // isValid must agree with whether a refusal text is expected, so the valid cases are
        // checked as well.
        EXPECT_EQ(c.refusal.empty(), model.isValid()) << what;
        if (!c.refusal.empty()) {
            EXPECT_EQ(c.refusal, model.getError()) << what;
            // Every refusal here answers 400.
            EXPECT_EQ(400, model.getErrorCode()) << what;
        }
    }
    // Two failures: the first in check order answers.
    Json::Value data = valid;
    // saveDataLimit fails too, but logLevel is checked first, so its range text is the one that
    // answers.
    data["saveDataLimit"] = 0;
    data["logLevel"] = 500;
    Syslog model(data);
    EXPECT_FALSE(model.isValid());
    EXPECT_EQ(rangeText("logLevel", "0-100"), model.getError());
}

TEST(SyslogMigration, TakesTheOlderLayerOverWithoutTheEventLogMembers) {
    // Every value here differs from BASE, so the expected result shows which layer each member
    // came from.
    const std::string full = R"("enabled": true, "ipAddress": "10.1.1.1", "port": 601, "protocol": "tcp",
        "logLevel": 50, "outputToFile": true, "wifiDataHistory": 1, "cellDataHistory": 2, "ethDataHistory": 3,
        "saveTimeout": 60, "saveDataLimit": 100)";
    // What a full older layer becomes: BASE's other member is kept, the older values are taken,
    // and the version is set to 3.
    const std::string migrated = R"({"other": 1, "syslog": {"__v": 3, )" + full + "}}";
    // In the replace calls, 14 is the length of "logLevel": 40 with its quotes and 11 is that of
    // "port": 514, so only that member's text is swapped. A failing or partial layer still answers
    // true. Only a collection that is no object answers false, and then the destination is left
    // untouched.
    const struct {
        const char* what;
        std::string base;
        std::string delta;
        bool result;
        std::string expected;
    } cases[] = {
        {"no collection in the older layer", BASE, R"({"eventlog": {}})", true, BASE},
        {"a version 2 layer loses the moved members and becomes version 3", BASE,
         R"({"syslog": {"__v": 2, "severityLevel": "info", "remote": {"enabled": false}, )" + full + "}}", true,
         migrated},
        {"members it lacks keep the newer layer's values", BASE,
         R"({"syslog": {"logLevel": 20, "severityLevel": "debug"}})", true,
         std::string(BASE).replace(std::string(BASE).find("\"logLevel\": 40"), 14, "\"logLevel\": 20")},
        {"a port as text still passes", BASE, R"({"syslog": {"port": "601"}})", true,
         std::string(BASE).replace(std::string(BASE).find("\"port\": 514"), 11, "\"port\": \"601\"")},
        {"settings that fail the checks leave the collection as it was", BASE,
         R"({"syslog": {"logLevel": 101, "remote": true}})", true, BASE},
        {"a collection that is no object is refused", BASE, R"({"syslog": ["a"]})", false, BASE},
        {"a newer layer without the collection takes valid settings whole", R"({"other": 1})",
         R"({"syslog": {)" + full + "}}", true, migrated},
        {"and keeps a null member when they fail", R"({"other": 1})", R"({"syslog": {"enabled": true}})", true,
         R"({"other": 1, "syslog": null})"},
        {"a damaged newer collection is replaced by the older settings", R"({"other": 1, "syslog": "x"})",
         R"({"syslog": {)" + full + "}}", true, migrated},
    };
    // One controller serves every case; each case parses its own destination so none sees
    // another's result.
    SyslogController controller;
    for (const auto& c : cases) {
        Json::Value destination = parseJson(c.base);
        EXPECT_EQ(c.result, controller.migrate(destination, parseJson(c.delta))) << c.what;
        EXPECT_EQ(parseJson(c.expected), destination) << c.what;
    }
}

}  // namespace
