// The alert settings and notification event groups as whole collections:
// their checks, and how an older configuration layer is carried into them
// (the alerts element by element, the event groups by the plain merge), where
// a result that fails the checks leaves the older collection in place.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "../../core/tests/JsonFixture.h"
#include "LogCapture.h"
#include "controllers/monitoring/Alert.h"
#include "controllers/monitoring/AlertController.h"
#include "controllers/monitoring/NotificationEventGroup.h"
#include "controllers/monitoring/NotificationEventGroupController.h"

using NRV::GWX::Alert;
using NRV::GWX::AlertController;
using NRV::GWX::NotificationEventGroup;
using NRV::GWX::NotificationEventGroupController;
using NRV::Testing::compactJson;
using NRV::Testing::LogCapture;
using NRV::Testing::parseJson;

namespace {

// Reads the whole shipped default database from the source tree on every call and returns only the
// named top-level member, so each case gets its own copy to change.
Json::Value shipped(const std::string& collection) {
    std::ifstream file(std::string(NRV_SOURCE_DIR) + "/apiserver/defaults/db_default.json");
    std::stringstream content;
    content << file.rdbuf();
    return parseJson(content.str())[collection];
}

// One recipient group, named operators, with one phone and one email. The event-group records
// below name it in notifyGroup. alertSettings appends it as the only group, which is why the group
// errors cite index 0 and an appended value cites index 1.
const char* const OPERATORS = R"({"name": "operators", "phones": [{"name": "Ann", "phone": "+15550100"}],
                                  "emails": [{"name": "Ann", "email": "ann@example.com"}]})";

// The shipped alert settings with one recipient group, changed by `edit`.
template <typename Edit>
Json::Value alertSettings(Edit edit) {
    Json::Value settings = shipped("alert");
    settings["groups"].append(parseJson(OPERATORS));
    // The edit runs after the group is appended, so a case can break the group as well as the
    // shipped records.
    edit(settings);
    return settings;
}

// One check case. error is "-" for a valid collection, the exact refusal text otherwise, or empty
// for a refusal whose answer carries no text.
struct ValidationCase {
    const char* what;
    Json::Value settings;
    std::string error;  // "-" when valid
};

TEST(AlertSettings, WholeCollectionChecks) {
    // The shipped alerts hold fourteen records: index 3 is Ethernet Failure, index 13 is the last,
    // and resizing to 13 drops the Flash Memory Violation type. Repeated types pass, and so does a
    // phones member that is no array. Each error names the kind and index of the failing element.
    const ValidationCase cases[] = {
        {"the shipped settings with a group", alertSettings([](Json::Value&) {}), "-"},
        {"two records of one type",
         alertSettings([](Json::Value& s) { s["alerts"].append(s["alerts"][2]); }), "-"},
        {"a phones member that is no array is not looked into",
         alertSettings([](Json::Value& s) { s["groups"][0]["phones"] = "none"; }), "-"},
        {"groups missing", alertSettings([](Json::Value& s) { s.removeMember("groups"); }), "groups is not array"},
        {"a group that is no object", alertSettings([](Json::Value& s) { s["groups"].append(3); }),
         "notification group : 1 - is not object."},
        {"a group without a name", alertSettings([](Json::Value& s) { s["groups"][0].removeMember("name"); }),
         "notification group : 0 - check failed. Invalid group name"},
        {"an address without its address",
         alertSettings([](Json::Value& s) { s["groups"][0]["emails"][0].removeMember("email"); }),
         "notification group : 0 - check failed. email[ 0 ] - invalid value"},
        {"a phone without a name", alertSettings([](Json::Value& s) { s["groups"][0]["phones"][0]["name"] = 7; }),
         "notification group : 0 - check failed. phone[ 0 ] - invalid name"},
        {"alerts an object", alertSettings([](Json::Value& s) { s["alerts"] = Json::objectValue; }),
         "alerts is not array."},
        {"a record that is no object", alertSettings([](Json::Value& s) { s["alerts"][13] = "x"; }),
         "alert : 13 - is not object."},
        {"a record out of range",
         alertSettings([](Json::Value& s) { s["alerts"][3]["interval"] = 4; }),
         "alert : 3 - check failed. Ethernet Failure. Invalid 'Interval' value"},
        // The missing type is only logged: the answer carries no text.
        {"thirteen of the fourteen types",
         alertSettings([](Json::Value& s) { s["alerts"].resize(13); }), ""},
    };
    for (const ValidationCase& test : cases) {
        SCOPED_TRACE(test.what);
        // A fresh capture for each case, so the log check below sees only this case's lines.
        LogCapture log;
        Alert model(test.settings);
        const bool valid = model.isValid();
        // Valid exactly when the expected error is "-", so the case with empty text must be
        // refused.
        EXPECT_EQ(test.error == "-", valid);
        if (test.error != "-") {
            EXPECT_EQ(test.error, model.getError());
            // Every refusal answers 400, including the one whose text is empty.
            EXPECT_EQ(400, model.getErrorCode());
        }
        // The missing-type line is logged in the one case whose expected text is empty and in no
        // other, so a collection refused for another reason must not log it.
        EXPECT_EQ(test.error.empty(), log.contains("[ALERT][VALIDATE] event Flash Memory Violation not found"));
    }
}

// Wraps raw record text in a settings object whose only recipient group is OPERATORS. records is
// spliced between the brackets unparsed, so a case can pass several records joined by commas, or a
// value that is no object.
Json::Value eventGroups(const std::string& records) {
    return parseJson(R"({"groups": [)" + std::string(OPERATORS) + R"(], "eventsGroups": [)" + records + "]}");
}

// A record with all four flags as booleans. extra is spliced before the closing brace and must
// begin with a comma. The Chassis case repeats snmp as a text and expects it refused, so the later
// duplicate key is the one the model sees.
std::string eventGroup(const std::string& name, const std::string& extra = "") {
    return R"({"eventGroup": ")" + name + R"(", "notifyGroup": "operators", "enabled": true, "email": true,
              "sms": false, "snmp": false)" + extra + "}";
}

TEST(NotificationEventGroups, WholeCollectionChecks) {
    // notifyGroup may hold up to 250 characters, and a name that matches no recipient group still
    // passes. Class names are case-sensitive and may repeat. Recipient groups are checked here
    // too, under the prefix recipient group, and field errors join the field name and "field"
    // without a space.
    const ValidationCase cases[] = {
        {"the shipped settings", shipped("notificationEventGroup"), "-"},
        {"only the Link class, twice", eventGroups(eventGroup("Link") + "," + eventGroup("Link")), "-"},
        {"a notifyGroup of 250 characters",
         eventGroups(R"({"eventGroup": "Wan", "enabled": true, "email": true, "sms": false, "snmp": false,
                         "notifyGroup": ")" + std::string(250, 'g') + R"("})"), "-"},
        {"a notifyGroup of 251 characters",
         eventGroups(R"({"eventGroup": "Wan", "enabled": true, "email": true, "sms": false, "snmp": false,
                         "notifyGroup": ")" + std::string(251, 'g') + R"("})"),
         "event group : 0 - invalid notifyGroupfield."},
        {"a class in lower case", eventGroups(eventGroup("Link") + "," + eventGroup("security")),
         "event group : 1 - is unknown event group."},
        {"a record without its class", eventGroups(R"({"enabled": true})"),
         "event group : 0 - is unknown event group."},
        {"a flag that is a text", eventGroups(eventGroup("Chassis", R"(, "snmp": "false")")),
         "event group : 0 - invalid snmpfield."},
        {"a record that is no object", eventGroups("[]"), "event group : 0 - is not object."},
        {"records an object", parseJson(R"({"groups": [], "eventsGroups": {}})"), "events groups is not array."},
        {"groups missing", parseJson(R"({"eventsGroups": []})"), "recipient groups is not array"},
        {"a group with a bad address", parseJson(R"({"groups": [{"name": "g", "emails": [{"name": "n"}]}],
                                                     "eventsGroups": []})"),
         "recipient group : 0 - check failed. email[ 0 ] - invalid value"},
    };
    for (const ValidationCase& test : cases) {
        SCOPED_TRACE(test.what);
        NotificationEventGroup model(test.settings);
        EXPECT_EQ(test.error == "-", model.isValid());
        if (test.error != "-") {
            EXPECT_EQ(test.error, model.getError());
        }
    }
}

// Each case gets fresh layer objects holding only this collection, so nothing else in a layer
// affects the merge.
struct MigrationCase {
    const char* what;
    Json::Value base;      // the base layer's collection (null: none)
    Json::Value delta;     // the delta layer's collection (null: none)
    Json::Value expected;  // the base layer's collection afterwards
};

// The base's first three alert records.
Json::Value firstAlerts(const Json::Value& settings) {
    Json::Value alerts(Json::arrayValue);
    // Only indexes 0 to 2 are copied, so the result lacks eleven of the fourteen types and fails
    // the whole-collection check.
    for (Json::ArrayIndex i = 0; i < 3; ++i) alerts.append(settings["alerts"][i]);
    return alerts;
}

TEST(AlertSettings, MigrationMergesTheArraysElementByElement) {
    const Json::Value base = alertSettings([](Json::Value&) {});
    // Appends a fifteenth record at index 14, copied from record 1 and then changed, so the
    // expected result shows a new element taken whole.
    const Json::Value longer = alertSettings([](Json::Value& s) {
        s["alerts"].append(s["alerts"][1]);
        s["alerts"][14]["signalStrength"] = -90;
    });
    // A base with empty groups and only three types. The last check case shows such a collection
    // is refused, so any merge into it must leave it as it was.
    Json::Value threeTypes(Json::objectValue);
    threeTypes["groups"] = Json::arrayValue;
    threeTypes["alerts"] = firstAlerts(base);
    // In the first case, the null element leaves record 1 untouched and the extra member is not
    // carried over. A delta whose alerts are an object is passed over while its groups are still
    // merged. A base whose groups and alerts are no arrays takes the delta's arrays as if it
    // started from empty ones. A dataPlanStartDate of 32 fails the checks, so the base is kept.
    const MigrationCase cases[] = {
        {"alerts without groups: members merged into the records, groups kept",
         base,
         parseJson(R"({"alerts": [{"sms": true, "email": true}, null, {"snmp": true}],
                       "extra": {"dropped": true}})"),
         alertSettings([](Json::Value& s) {
             // Only the named members of records 0 and 2 change; every other member of those
             // records keeps its shipped value.
             s["alerts"][0]["sms"] = true;
             s["alerts"][0]["email"] = true;
             s["alerts"][2]["snmp"] = true;
         })},
        {"a longer delta array: the new element is taken whole", base,
         [&] {
             Json::Value delta(Json::objectValue);
             delta["alerts"] = longer["alerts"];
             return delta;
         }(),
         longer},
        {"groups merged by index, the second appended", base,
         parseJson(R"({"groups": [{"name": "night shift"}, {"name": "day shift"}]})"),
         alertSettings([](Json::Value& s) {
             // The name at index 0 is overwritten while the group's phones and emails stay, and
             // the second delta group is appended whole.
             s["groups"][0]["name"] = "night shift";
             s["groups"].append(parseJson(R"({"name": "day shift"})"));
         })},
        {"a base without arrays starts them empty", parseJson(R"({"groups": {}, "alerts": 5})"),
         [&] {
             // The delta is the whole base, so the result equals base only if the object groups
             // and the numeric alerts are dropped and the arrays are rebuilt from nothing.
             Json::Value delta(Json::objectValue);
             delta["alerts"] = base["alerts"];
             delta["groups"] = base["groups"];
             return delta;
         }(),
         base},
        {"a delta whose alerts are no array leaves them; its groups still count", base,
         parseJson(R"({"alerts": {"0": {"enabled": true}}, "groups": [{"emails": []}]})"),
         alertSettings([](Json::Value& s) { s["groups"][0]["emails"] = Json::arrayValue; })},
        {"a result that fails the checks keeps the base", base,
         parseJson(R"({"alerts": [{"dataPlanStartDate": 32}]})"), base},
        {"a base that lacks types keeps its old collection", threeTypes,
         parseJson(R"({"alerts": [{"enabled": true}]})"), threeTypes},
        {"no alert collection in the delta", base, Json::Value(), base},
    };
    // One controller serves every case, but each case rebuilds both layers, so no case's result
    // reaches the next.
    AlertController controller;
    for (const MigrationCase& test : cases) {
        SCOPED_TRACE(test.what);
        Json::Value baseLayer(Json::objectValue);
        baseLayer["alert"] = test.base;
        Json::Value deltaLayer(Json::objectValue);
        // A null delta leaves the key out of the delta layer entirely rather than storing a null
        // under it.
        if (!test.delta.isNull()) deltaLayer["alert"] = test.delta;
        // migrate answers true in every case, including those where the merged result is refused
        // and the base kept, so its answer does not signal a refusal.
        EXPECT_TRUE(controller.migrate(baseLayer, deltaLayer));
        EXPECT_EQ(test.expected, baseLayer["alert"]) << compactJson(baseLayer["alert"]);
    }
}

TEST(NotificationEventGroups, MigrationMergesTheCollection) {
    // Two valid records, Link and Wan, under the OPERATORS group.
    const Json::Value base = eventGroups(eventGroup("Link") + "," + eventGroup("Wan"));
    // Unlike the alerts, the eventsGroups array is replaced whole rather than merged by index.
    // Groups absent from the delta stay, and an extra member is kept rather than dropped. A record
    // with an empty notifyGroup is accepted. A record lacking its email, sms and snmp flags leaves
    // the base as it was.
    const MigrationCase cases[] = {
        {"arrays are taken from the delta as a whole", base,
         parseJson(R"({"eventsGroups": [{"eventGroup": "Chassis", "notifyGroup": "", "enabled": false,
                                          "email": false, "sms": false, "snmp": true}]})"),
         parseJson(R"({"groups": [)" + std::string(OPERATORS) +
                   R"(], "eventsGroups": [{"eventGroup": "Chassis", "notifyGroup": "", "enabled": false,
                                          "email": false, "sms": false, "snmp": true}]})")},
        {"other members are merged in", base, parseJson(R"({"extra": {"kept": true}})"),
         [&] {
             Json::Value expected = base;
             expected["extra"]["kept"] = true;
             return expected;
         }()},
        {"records that are no array keep the base", base, parseJson(R"({"eventsGroups": {"0": {}}})"), base},
        {"a record without a flag keeps the base", base,
         parseJson(R"({"eventsGroups": [{"eventGroup": "Link", "notifyGroup": "", "enabled": true}]})"), base},
        {"no collection in the delta", base, Json::Value(), base},
    };
    NotificationEventGroupController controller;
    for (const MigrationCase& test : cases) {
        SCOPED_TRACE(test.what);
        Json::Value baseLayer(Json::objectValue);
        baseLayer["notificationEventGroup"] = test.base;
        Json::Value deltaLayer(Json::objectValue);
        if (!test.delta.isNull()) deltaLayer["notificationEventGroup"] = test.delta;
        EXPECT_TRUE(controller.migrate(baseLayer, deltaLayer));
        EXPECT_EQ(test.expected, baseLayer["notificationEventGroup"])
            << compactJson(baseLayer["notificationEventGroup"]);
    }
}

}  // namespace
