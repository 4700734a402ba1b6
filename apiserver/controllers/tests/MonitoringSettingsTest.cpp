// The checks of the event log settings and the self-diagnostic settings.
#include <gtest/gtest.h>

#include <string>

#include <nrv/System.h>

#include "../../core/tests/JsonFixture.h"
#include "controllers/monitoring/Eventlog.h"
#include "controllers/monitoring/SelfDiagnostic.h"

using NRV::Testing::parseJson;

namespace {

// Shared refusal text for a bad severity level, used at the top level and inside a target. The
// cases show that only these seven names pass and that the match is case-sensitive: "DEBUG" and
// "warning" are both refused.
const char* const SEVERITY_OPTIONS =
    "[severityLevel] is invalid. Options: [EMERGENCY, ALERT, CRITICAL, ERROR, WARNING, NOTICE, INFORMATIONAL]";

// A remote target that passes as it stands, even with an empty description. The table's cases
// change it one member at a time.
const char* const TARGET =
    R"({"alias": "collector", "host": "logs.example.net", "port": 514, "severityLevel": "ERROR",
        "description": ""})";

// The first remote target with `changes` merged in (null removes a member).
Json::Value eventlogWithTarget(const char* changes) {
    // Each call starts from a fresh parse of TARGET, so changes made for one case never carry over
    // into the next.
    Json::Value target = parseJson(TARGET);
    const Json::Value overrides = parseJson(changes);
    // Each member of `changes` is applied in turn: a JSON null deletes that member from the
    // target, and any other value replaces it. With "{}" the loop does nothing and the unchanged
    // target comes back.
    for (const std::string& key : overrides.getMemberNames()) {
        if (overrides[key].isNull()) target.removeMember(key);
        else target[key] = overrides[key];
    }
    // The top-level level is a valid "WARNING", so only the single appended target can make these
    // settings fail.
    Json::Value settings = parseJson(R"({"severityLevel": "WARNING", "remote": []})");
    settings["remote"].append(target);
    return settings;
}

// Each row pairs a settings document with the exact refusal expected. An empty refusal means the
// settings must pass.
TEST(EventlogSettings, ChecksTheLevelAndEachRemoteTargetInOrder) {
    const struct {
        Json::Value settings;
        const char* refusal;  // "" when valid
    } cases[] = {
        {parseJson(R"({"severityLevel": "INFORMATIONAL", "remote": []})"), ""},
        {parseJson(R"({"severityLevel": "DEBUG", "remote": []})"), SEVERITY_OPTIONS},
        {parseJson(R"({"severityLevel": "warning", "remote": []})"), SEVERITY_OPTIONS},
        {parseJson(R"({"severityLevel": 4, "remote": []})"), "[severityLevel] must be a string"},
        {parseJson(R"({"remote": []})"), "[severityLevel] property is not set"},
        {parseJson(R"({"severityLevel": "ALERT", "remote": false})"), "[remote] must be an array"},
        {parseJson(R"({"severityLevel": "ALERT", "remote": ["collector"]})"), "remotes : 0 - is not object."},
        {parseJson(R"({"severityLevel": "ALERT", "remote": [)" + std::string(TARGET) + R"(, 7]})"),
         "remotes : 1 - is not object."},
        {eventlogWithTarget("{}"), ""},
        {eventlogWithTarget(R"({"port": "514", "host": "10.0.0.1", "description": "x"})"), ""},
        {eventlogWithTarget(R"({"alias": ""})"), "alias is empty"},
        {eventlogWithTarget(R"({"alias": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"})"),
         "[alias] can be a maximum of 32 characters"},
        {eventlogWithTarget(R"({"alias": null})"), "[alias] property is not set"},
        {eventlogWithTarget(R"({"host": "not a host!"})"), "[host] is not a valid ip address or domain name"},
        {eventlogWithTarget(R"({"host": ""})"), "host is empty"},
        {eventlogWithTarget(R"({"port": 0})"),
         "[port] is not a valid port. This field can be set to a value between 1 and 65535"},
        {eventlogWithTarget(R"({"port": 70000})"),
         "[port] is not a valid port. This field can be set to a value between 1 and 65535"},
        {eventlogWithTarget(R"({"severityLevel": "DEBUG"})"), SEVERITY_OPTIONS},
        {eventlogWithTarget(R"({"description": null})"), "[description] property is not set"},
        {eventlogWithTarget(R"({"description": 5})"), "[description] must be a string"},
        // The first failure in the target's order is the one reported.
        {eventlogWithTarget(R"({"port": 0, "alias": ""})"), "alias is empty"},
        {eventlogWithTarget(R"({"severityLevel": "x", "port": 0})"),
         "[port] is not a valid port. This field can be set to a value between 1 and 65535"},
    };
    // A fresh model is built for every row, so no error text is left over from the row before.
    for (const auto& c : cases) {
        NRV::GWX::Eventlog model(c.settings);
        const bool valid = model.isValid();
        // Validity must agree with whether a refusal is expected. On failure, the settings and the
        // model's own error are printed to show which row broke.
        EXPECT_EQ(c.refusal[0] == '\0', valid) << c.settings.toStyledString() << model.getError();
        if (!valid) {
            // The text is compared in full, so changing the wording of any refusal means updating
            // this table.
            EXPECT_EQ(c.refusal, model.getError()) << c.settings.toStyledString();
            // Every refusal in the table is expected to carry the HTTP-style code 400.
            EXPECT_EQ(400, model.getErrorCode());
        }
    }
    // The description limit is tested at its edge: 1024 characters pass and 1025 are refused. Only
    // validity is checked here, not the refusal text.
    Json::Value longDescription = eventlogWithTarget("{}");
    longDescription["remote"][0]["description"] = std::string(1024, 'd');
    EXPECT_TRUE(NRV::GWX::Eventlog(longDescription).isValid());
    longDescription["remote"][0]["description"] = std::string(1025, 'd');
    EXPECT_FALSE(NRV::GWX::Eventlog(longDescription).isValid());
}

// Each row changes one member of a valid document and expects a refusal that names that member.
// The generic text ends in a space, which is part of the expected string.
TEST(SelfDiagnosticSettings, EachSectionNamesItsFirstBadMemberWithATrailingBlank) {
    // All three sections are present and valid. Only flashMemoryViolation carries an "interval".
    const char* const valid = R"({
        "resourceOveruse": {"enabled": true, "rebootDevice": false},
        "securityViolation": {"enabled": true, "disableUserFirewallRules": false, "disableWans": true},
        "flashMemoryViolation": {"enabled": false, "interval": 30, "disableUserFirewallRules": true,
                                 "disableWans": false}})";
    // A row names the section, the member to change, the new value and the exact refusal.
    const struct {
        const char* section;
        const char* member;
        Json::Value value;  // null removes the member (or the section when member is "")
        const char* refusal;
    } cases[] = {
        {"resourceOveruse", "rebootDevice", Json::Value(), "Self-Diagnostic Resource Overuse settings rebootDevice are not valid "},
        {"resourceOveruse", "enabled", "true", "Self-Diagnostic Resource Overuse settings enabled are not valid "},
        {"securityViolation", "disableWans", 1, "Self-Diagnostic Security Violation settings disableWans are not valid "},
        {"flashMemoryViolation", "interval", -1, "Self-Diagnostic Flash Memory Violation settings interval are not valid "},
        {"flashMemoryViolation", "interval", "30", "Self-Diagnostic Flash Memory Violation settings interval are not valid "},
        {"flashMemoryViolation", "disableWans", Json::Value(), "Self-Diagnostic Flash Memory Violation settings disableWans are not valid "},
        {"securityViolation", "", Json::Value(), "[securityViolation] property is not set"},
        {"flashMemoryViolation", "", Json::Value(Json::arrayValue), "[flashMemoryViolation] must be an object"},
    };
    // Every row starts from a fresh parse of the valid document, so at most one change is ever
    // present.
    for (const auto& c : cases) {
        Json::Value settings = parseJson(valid);
        // An empty member name moves the change up to the root, with the section name as the key.
        // For example, {"securityViolation", "", null} removes the whole section and expects
        // "[securityViolation] property is not set".
        Json::Value& target = c.member[0] == '\0' ? settings : settings[c.section];
        const char* key = c.member[0] == '\0' ? c.section : c.member;
        // A null value deletes the key; any other value replaces it. So the string "true" for
        // "enabled" is a type change, not a missing member.
        if (c.value.isNull()) target.removeMember(key);
        else target[key] = c.value;
        NRV::GWX::SelfDiagnostic model(settings);
        EXPECT_FALSE(model.isValid()) << c.section << "." << c.member;
        EXPECT_EQ(c.refusal, model.getError()) << c.section << "." << c.member;
        EXPECT_EQ(400, model.getErrorCode());
    }
    // The unchanged document has to pass, which shows that each refusal above comes only from that
    // row's one change.
    NRV::GWX::SelfDiagnostic model(parseJson(valid));
    EXPECT_TRUE(model.isValid()) << model.getError();
    // Only the first bad member is named; later sections are not looked at.
    Json::Value twoBad = parseJson(valid);
    // Two members of resourceOveruse are made invalid and a later section is turned into a number.
    // Only "enabled", the first member checked in the first section, appears in the error.
    twoBad["resourceOveruse"]["enabled"] = 0;
    twoBad["resourceOveruse"]["rebootDevice"] = 0;
    twoBad["securityViolation"] = 5;
    NRV::GWX::SelfDiagnostic first(twoBad);
    EXPECT_FALSE(first.isValid());
    EXPECT_EQ("Self-Diagnostic Resource Overuse settings enabled are not valid ", first.getError());
}

TEST(SelfDiagnosticSettings, TheShippedDefaultsPass) {
    std::string text;
    // Reads the defaults file from the source tree named by NRV_SOURCE_DIR. The ASSERT ends the
    // test if the file cannot be read, because parsing empty text would tell us nothing.
    ASSERT_TRUE(NRV::System::readFile(std::string(NRV_SOURCE_DIR) + "/apiserver/defaults/db_default.json", text));
    const Json::Value shipped = parseJson(text);
    // Each section of the shipped database goes to its own model, the same way the API hands them
    // over.
    NRV::GWX::SelfDiagnostic selfDiagnostic(shipped["selfDiagnostic"]);
    EXPECT_TRUE(selfDiagnostic.isValid()) << selfDiagnostic.getError();
    NRV::GWX::Eventlog eventlog(shipped["eventlog"]);
    EXPECT_TRUE(eventlog.isValid()) << eventlog.getError();
}

}  // namespace
