// The alert settings, the notification event groups and the alert history
// through the web server as a logged-in administrator: each record type's
// checks, the refusals, recipient group renames and removals carried into the
// records, the alert daemon's signal after a new data plan, and the history
// file that the daemon writes.
#include <json/json.h>

#include <gtest/gtest.h>

#include <string>

#include "HttpClient.h"
#include "LoggedInApi.h"
#include "ServiceRig.h"
#include "TestJson.h"
#include "TestRoot.h"
#include "nrv/System.h"

namespace {
namespace ApiAlertCases {

using namespace NRV::Testing;

using TestJson::compact;
using TestJson::parseJson;

// The history file that the alert daemon writes. It is a board path: the helpers map it into the
// test root.
const char* const HISTORY = "/var/config/tocsind/history.json";

class ApiAlert : public LoggedInApi {
protected:
    // Clears the tocsctl call log before each test, so the data-plan test sees only calls made
    // during that test.
    void SetUp() override {
        LoggedInApi::SetUp();
        removeBoardPath("/calls/tocsctl.log");
    }

    // Returns the envelope's "result" member. On a non-200 status it records a failure but still
    // returns, usually with a null value.
    Json::Value get(const std::string& path) {
        const ApiReply answer = send("GET", path);
        EXPECT_EQ(200, answer.reply.status) << path << " " << answer.reply.body;
        return answer.envelope["result"];
    }

    // The first stored record of a type (null when none).
    Json::Value stored(const std::string& collection, const std::string& key, const std::string& type) {
        // Scans the collection in order and returns the first record whose `key` member equals
        // `type`. Later duplicates are never seen.
        for (const Json::Value& record : get(collection)) {
            if (record[key].asString() == type) return record;
        }
        return Json::Value();
    }
    Json::Value storedAlert(const std::string& event) { return stored("alert/alerts", "event", event); }
    Json::Value storedEventGroup(const std::string& name) {
        return stored("notificationEventGroup/eventsGroups", "eventGroup", name);
    }

    // The stored record of `event` with the members of `edits` set (a null
    // member is removed).
    Json::Value edited(const std::string& event, const std::string& edits) {
        // Starts from the record as it is stored now, so an edit builds on every earlier accepted
        // edit. For example, {"sms": null} removes "sms", while {"interval": 4} replaces or adds
        // "interval".
        Json::Value record = storedAlert(event);
        const Json::Value changes = parseJson(edits);
        for (const std::string& key : changes.getMemberNames()) {
            if (changes[key].isNull()) {
                record.removeMember(key);
            } else {
                record[key] = changes[key];
            }
        }
        return record;
    }

    // The error text is compared only for refusals. A 200 answer has no error to check.
    void expectAnswer(const ApiReply& answer, int code, const std::string& error) {
        EXPECT_EQ(code, answer.reply.status) << answer.reply.body;
        if (code != 200) {
            EXPECT_EQ(error, answer.envelope["error"].asString()) << answer.reply.body;
        }
    }
};

// One PUT of an edited alert record, with the status and error text it must get.
struct RecordCase {
    const char* event;
    const char* edits;
    int code;
    std::string error;  // when the code is not 200
};

TEST_F(ApiAlert, EditsOneRecordAtATimeWithItsTypesChecks) {
    // The cases run in order against shared state. An accepted case stays stored and becomes the
    // base of later edits of the same event, while a refused case must leave the whole "alert"
    // document unchanged.
    const RecordCase cases[] = {
        // The common members.
        {"Device Reboot", R"({"sms": null})", 400, "Invalid Alert Event object"},
        {"Device Reboot", R"({"enabled": "true"})", 400, "Invalid Alert Event object value types"},
        {"Device Reboot", R"({"snmp": null})", 400, "Invalid 'Device Reboot' Alert Event object"},
        {"Security Violation", R"({"snmp": 1})", 400, "Invalid 'Security Violation' Alert Event object value types"},
        {"Flash Memory Violation", R"({"enabled": true, "snmp": true})", 200, ""},
        // Signal strength: its own value first, then the interval and frequency.
        {"Signal Strength", R"({"signalStrength": 0, "interval": 1})", 400, "Invalid 'Signal Strength' value"},
        {"Signal Strength", R"({"signalStrength": -201})", 400, "Invalid 'Signal Strength' value"},
        {"Signal Strength", R"({"interval": 4})", 400, "Invalid 'Interval' value"},
        {"Signal Strength", R"({"interval": 604801})", 400, "Invalid 'Interval' value"},
        {"Signal Strength", R"({"minWaitTimeAfterAlarm": 1000})", 400, "Invalid 'Notification Frequency' value"},
        {"Signal Strength", R"({"signalStrength": -200, "interval": 604800, "minWaitTimeAfterAlarm": 999})", 200, ""},
        // The link failures name themselves.
        {"Ethernet Failure", R"({"interval": 4})", 400, "Ethernet Failure. Invalid 'Interval' value"},
        {"Cellular Failure", R"({"minWaitTimeAfterAlarm": 0})", 400,
         "Cellular Failure. Invalid 'Notification Frequency' value"},
        {"WifiWan Failure", R"({"interval": null})", 400, "Invalid 'WifiWan Failure' Alert Event object"},
        {"WifiWan Failure", R"({"interval": 5.5})", 400, "Invalid 'WifiWan Failure' Alert Event object value types"},
        {"WifiWan Failure", R"({"interval": 5.0, "minWaitTimeAfterAlarm": 1})", 200, ""},
        // Traffic: no SNMP flag needed.
        {"Wifi Traffic", R"({"periodicInterval": 577})", 400,
         "Wifi Traffic. Invalid 'Notification Periodic Interval' value"},
        {"Cellular Traffic", R"({"periodicInterval": 576, "snmp": "not looked at"})", 200, ""},
        // WAN failover.
        {"WAN Failover", R"({"minWaitTimeAfterStart": 59})", 400, "Invalid 'Timeout' value"},
        {"WAN Failover", R"({"minWaitTimeAfterStart": 3601})", 400, "Invalid 'Timeout' value"},
        {"WAN Failover", R"({"failoverEvent": "interface came up"})", 400, "Invalid 'Notify' value"},
        {"WAN Failover", R"({"minWaitTimeAfterStart": 60, "failoverEvent": "Interface went down"})", 200, ""},
        // Ping failure: the count before the threshold.
        {"Ping Failure", R"({"count": 3, "failThreshold": 5})", 400, "Invalid Count value. Range is 4-20"},
        {"Ping Failure", R"({"count": 4, "failThreshold": 5})", 400,
         "Failure Threshold must be equal or less than Count"},
        {"Ping Failure", R"({"failThreshold": 0})", 400,
         "Invalid Failure Threshold value.  Failure Threshold must be equal or less than Count. Range is 1-20"},
        {"Ping Failure", R"({"pingInterval": 1441})", 400,
         "Invalid Ping interval. Range is 1 - 1440 ( 1 minute - 24 hours)"},
        {"Ping Failure", R"({"netIface": null})", 400, "Invalid 'Ping Failure' Alert Event object"},
        {"Ping Failure", R"({"count": 20, "failThreshold": 20, "pingInterval": 1440, "netIface": "eth0",
                            "ipAddress": "192.0.2.1"})", 200, ""},
        // Data usage: an empty allowance (-1) only while the alert is off.
        {"Data Usage", R"({"dataPlanStartDate": 32})", 400, "Invalid 'Data Plan Start Date' value"},
        {"Data Usage", R"({"alertOn": 101})", 400, "Invalid 'Alert on' value"},
        {"Data Usage", R"({"interval": 0})", 400, "Invalid 'Interval' value"},
        {"Data Usage", R"({"enabled": true, "dataAllowedPerMonth": -1})", 400,
         "'Data Allowed Per Month' value may not be empty if Alert is enabled"},
        {"Data Usage", R"({"dataPlanType": "monthly"})", 400, "Invalid 'Data Plan Type' value"},
        {"Data Usage", R"({"intervalStartDate": 20240101})", 400,
         "Invalid 'Data Usage' Alert Event object value types"},
        {"Data Usage", R"({"enabled": true, "dataAllowedPerMonth": -2, "dataPlanType": "Custom Interval"})", 200, ""},
    };
    // SCOPED_TRACE tags any failure with the event and the edits, because the same event appears
    // in many cases.
    for (const RecordCase& test : cases) {
        SCOPED_TRACE(std::string(test.event) + " " + test.edits);
        const Json::Value before = get("alert");
        const Json::Value record = edited(test.event, test.edits);
        // The index only has to resolve: the record is found by its event.
        expectAnswer(send("PUT", "alert/alerts/0", compact(record)), test.code, test.error);
        if (test.code == 200) {
            // An accepted record must be stored exactly as sent, with no member added, dropped or
            // converted.
            EXPECT_EQ(record, storedAlert(test.event));
        } else {
            EXPECT_EQ(before, get("alert"));
        }
    }
}

TEST_F(ApiAlert, RefusesWhatNoRecordOrGroupAnswers) {
    const Json::Value before = get("alert");
    const std::string ping = compact(storedAlert("Ping Failure"));
    // A copy of a real record under an event name that no stored record has, so only the event
    // lookup can refuse it.
    Json::Value unknown = storedAlert("Device Reboot");
    unknown["event"] = "Power Failure";
    struct Case {
        const char* what;
        const char* method;
        const char* path;
        std::string body;
        std::string error;
    } const cases[] = {
        {"a record index that does not resolve", "PUT", "alert/alerts/14", ping, "data not found: unable to get path"},
        {"an event no record has", "PUT", "alert/alerts/0", compact(unknown), "data not found"},
        {"the whole collection", "PUT", "alert", compact(before), "data not found"},
        {"a group that does not exist", "PUT", "alert/groups/0", R"({"name": "ops"})",
         "data not found: unable to get path"},
    };
    // Each refusal is a 404, and its error text tells the cases apart.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        expectAnswer(send(test.method, test.path, test.body), 404, test.error);
    }
    // None of the refused writes may have touched the stored settings.
    EXPECT_EQ(before, get("alert"));

    // Every type must stay: the only record of one cannot go.
    const ApiReply removal = send("DELETE", "alert/alerts/2");
    // Removing index 2 is refused because it would leave a type with no record, and the settings
    // stay as they were.
    EXPECT_EQ(400, removal.reply.status) << removal.reply.body;
    EXPECT_EQ(before, get("alert"));
}

TEST_F(ApiAlert, GroupRenamesAndRemovalsReachTheRecords) {
    ASSERT_EQ(200, send("POST", "alert/groups",
                        R"({"name": "operators", "emails": [{"name": "Ann", "email": "ann@example.com"}]})")
                       .reply.status);
    // "operators" is group 0 and "night" is group 1. The rename and delete below rely on this
    // order.
    ASSERT_EQ(200, send("POST", "alert/groups", R"({"name": "night", "phones": []})").reply.status);
    for (const char* event : {"Signal Strength", "Ping Failure", "Device Reboot"}) {
        // Device Reboot points to "operators" and the other two point to "night". The rename and
        // the removal of "night" must then reach exactly those two records.
        const std::string group = std::string(event) == "Device Reboot" ? "operators" : "night";
        // The index is fixed at 1: the record is matched by its event, as in the table test.
        ASSERT_EQ(200, send("PUT", "alert/alerts/1", compact(edited(event, R"({"notifyGroup": ")" + group + "\"}")))
                           .reply.status);
    }

    // A group's own check, and paths below a group, are refused.
    expectAnswer(send("PUT", "alert/groups/0", R"({"name": "operators", "emails": [{"name": "Ann"}]})"), 400,
                 "email[ 0 ] - invalid value");
    // A path below a group, here its e-mail list, is not writable with PUT and gives 404.
    expectAnswer(send("PUT", "alert/groups/0/emails", R"({"name": "x"})"), 404, "data not found");

    // The rename and the records' new references are one save.
    ASSERT_EQ(200, send("PUT", "alert/groups/1", R"({"name": "on call", "phones": []})").reply.status);
    EXPECT_EQ("on call", get("alert/groups/1/name").asString());
    EXPECT_EQ("on call", storedAlert("Signal Strength")["notifyGroup"].asString());
    EXPECT_EQ("on call", storedAlert("Ping Failure")["notifyGroup"].asString());
    EXPECT_EQ("operators", storedAlert("Device Reboot")["notifyGroup"].asString());

    // Deleting the group leaves one group and empties the notifyGroup of each record that referred
    // to it.
    ASSERT_EQ(200, send("DELETE", "alert/groups/1").reply.status);
    EXPECT_EQ(1u, get("alert/groups").size());
    EXPECT_EQ("", storedAlert("Signal Strength")["notifyGroup"].asString());
    EXPECT_EQ("", storedAlert("Ping Failure")["notifyGroup"].asString());
    EXPECT_EQ("operators", storedAlert("Device Reboot")["notifyGroup"].asString());

    // Taking an address out of a group leaves the group's name in use.
    ASSERT_EQ(200, send("DELETE", "alert/groups/0/emails/0").reply.status);
    // Removing an e-mail entry changes only that group's list, so records keep referring to the
    // group.
    EXPECT_EQ("operators", storedAlert("Device Reboot")["notifyGroup"].asString());
}

TEST_F(ApiAlert, ANewDataPlanSignalsTheAlertDaemon) {
    // An alert save that does not change the data plan goes first, so that a call from it would
    // show up in the log checked below.
    ASSERT_EQ(200, send("PUT", "alert/alerts/1", compact(edited("Signal Strength", R"({"enabled": true})")))
                       .reply.status);
    ASSERT_EQ(200, send("PUT", "alert/alerts/0",
                        compact(edited("Data Usage", R"({"enabled": true, "dataAllowedPerMonth": 2048})")))
                       .reply.status);
    // Polls the call log until something appears or 20000 passes. The tool runs outside the
    // request, so the test cannot check right after the PUT.
    ASSERT_TRUE(waitFor([] { return !readBoardFile("/calls/tocsctl.log").empty(); }, 20000));
    // Only the data plan's save ran the tool.
    EXPECT_EQ("-s 4\n", readBoardFile("/calls/tocsctl.log"));
}

// The history is read line by line from the daemon's file. Incomplete or unreadable lines are left
// out, and the rest are passed through with few changes.
TEST_F(ApiAlert, HistoryListsTheDaemonsCompleteRecordsAndEmpties) {
    removeBoardPath(HISTORY);
    // With no file at all, the history is an empty array, not an error.
    EXPECT_EQ(Json::Value(Json::arrayValue), get("alert/history"));

    // Five lines and one blank line. The first is complete and has an extra member. The second has
    // seconds, no eventGroup and non-boolean flags. The third has neither eventGroup nor message.
    // The fourth has a datetime that is not a date. The last is cut off mid-member.
    writeBoardFile(HISTORY,
                   R"({"datetime": "2024-03-05 14:07", "eventGroup": "Link", "notifyGroup": "ops", "snmp": true, "sms": false, "email": true, "message": "eth0 down", "extra": 1})"
                   "\n"
                   R"({"datetime": "2024-03-05 14:07:59", "notifyGroup": "", "snmp": false, "sms": 0, "email": "yes", "message": "eth0 up"})"
                   "\n"
                   "\n"
                   R"({"datetime": "2024-03-06 09:00", "notifyGroup": "", "snmp": false, "sms": false, "email": true})"
                   "\n"
                   R"({"datetime": "yesterday", "eventGroup": "Wan", "notifyGroup": "", "snmp": false, "sms": false, "email": false, "message": "failover"})"
                   "\n"
                   R"({"datetime": "2024-03-07 10:00", "notifyGroup": "", "snm)");
    // Only three entries survive. Year-month-day dates become month/day/year, and seconds are
    // dropped. A missing eventGroup becomes "". Flag values and extra members are kept as they
    // were. A text that is not a date passes through unchanged. The blank, message-less and
    // cut-off lines are left out.
    const Json::Value expected = parseJson(R"([
        {"datetime": "03/05/2024 14:07", "eventGroup": "Link", "notifyGroup": "ops", "snmp": true, "sms": false,
         "email": true, "message": "eth0 down", "extra": 1},
        {"datetime": "03/05/2024 14:07", "eventGroup": "", "notifyGroup": "", "snmp": false, "sms": 0,
         "email": "yes", "message": "eth0 up"},
        {"datetime": "yesterday", "eventGroup": "Wan", "notifyGroup": "", "snmp": false, "sms": false,
         "email": false, "message": "failover"}])");
    EXPECT_EQ(expected, get("alert/history"));

    // Other paths are the settings (no such member: the base refuses the path).
    EXPECT_EQ(400, send("GET", "alert/history/x").reply.status);
    // Paths other than history still reach the alert settings.
    EXPECT_TRUE(get("alert").isMember("alerts"));

    ASSERT_EQ(200, send("DELETE", "alert/history").reply.status);
    // Clearing the history empties the file but keeps it.
    EXPECT_TRUE(NRV::System::fileExists(mapIntoRoot(HISTORY)));
    EXPECT_EQ("", readBoardFile(HISTORY));
    EXPECT_EQ(Json::Value(Json::arrayValue), get("alert/history"));
}

TEST_F(ApiAlert, NotificationEventGroupsEditOneRecordOrGroup) {
    // The stored Security record as text. The copy below changes only its event-group name.
    const std::string security = compact(storedEventGroup("Security"));
    std::string lowerCase = security;
    // Replaces the first "Security" (8 characters) with its lower-case form. Names are compared
    // exactly, so no record matches and the answer is 404.
    lowerCase.replace(lowerCase.find("Security"), 8, "security");
    expectAnswer(send("PUT", "notificationEventGroup/eventsGroups/0", lowerCase), 404, "data not found");
    // As with alerts, the whole collection cannot be replaced in one PUT.
    expectAnswer(send("PUT", "notificationEventGroup", compact(get("notificationEventGroup"))), 404,
                 "data not found");

    // A record without "sms" fails the whole collection's check; nothing changes.
    const Json::Value before = get("notificationEventGroup");
    Json::Value withoutSms = storedEventGroup("Security");
    withoutSms.removeMember("sms");
    // The error names the record's position in the collection (Security is the fifth record), not
    // the index in the request path, which is 0.
    const unsigned securityIndex = 4;
    expectAnswer(send("PUT", "notificationEventGroup/eventsGroups/0", compact(withoutSms)), 400,
                 "event group : " + std::to_string(securityIndex) + " - invalid smsfield.");
    EXPECT_EQ(before, get("notificationEventGroup"));

    // Renames and removals of recipient groups reach the event groups only.
    const Json::Value alertGroups = get("alert/groups");
    // "noc" is the only event-group recipient group, so it is group 0 in the rename and delete
    // below.
    ASSERT_EQ(200, send("POST", "notificationEventGroup/groups", R"({"name": "noc"})").reply.status);
    for (const char* name : {"Link", "Wan"}) {
        Json::Value record = storedEventGroup(name);
        record["notifyGroup"] = "noc";
        record["enabled"] = true;
        // Index 5 is arbitrary: the record is found by its eventGroup name.
        ASSERT_EQ(200, send("PUT", "notificationEventGroup/eventsGroups/5", compact(record)).reply.status);
    }
    ASSERT_EQ(200, send("PUT", "notificationEventGroup/groups/0", R"({"name": "network desk"})").reply.status);
    EXPECT_EQ("network desk", storedEventGroup("Link")["notifyGroup"].asString());
    EXPECT_EQ("network desk", storedEventGroup("Wan")["notifyGroup"].asString());
    // Security never pointed to "noc", so the rename leaves it empty.
    EXPECT_EQ("", storedEventGroup("Security")["notifyGroup"].asString());
    EXPECT_EQ(alertGroups, get("alert/groups"));

    // Deleting the group clears the references to it but leaves each record's other members, such
    // as "enabled", unchanged.
    ASSERT_EQ(200, send("DELETE", "notificationEventGroup/groups/0").reply.status);
    EXPECT_EQ(0u, get("notificationEventGroup/groups").size());
    EXPECT_EQ("", storedEventGroup("Link")["notifyGroup"].asString());
    // A record stays enabled after its group is removed.
    EXPECT_TRUE(storedEventGroup("Wan")["enabled"].asBool());
}

}  // namespace ApiAlertCases
}  // namespace
