/*
 * Validates the alert settings: an array of notification recipient groups and an array of alert
 * event records. Each record must be of a known event type and carry the members and value ranges
 * that type needs, and every known type must appear at least once. Records are checked against a
 * table: validateAlertEvent tests the members all records share, finds the record's type in
 * EVENT_TYPES and runs that type's TypeCheck through runTypeCheck. runTypeCheck tests presence,
 * then types, then ranges, then an optional extra rule. Every check stops at the first failure,
 * and a report flag decides whether the message reaches the caller's string.
 */
#include "controllers/monitoring/Alert.h"

#include <cstdint>
#include <set>

#include <nrv/Logger.h>

#include "core/JsonNumbers.h"
#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

namespace {

const char* const NAME = "alert";
const char* const KEY_GROUPS = "groups";
const char* const KEY_ALERTS = "alerts";
const char* const KEY_EVENT = "event";
const char* const KEY_ENABLED = "enabled";

// Integer is a value integralValueIn accepts within the 32-bit signed range, Text is a JSON string
// and Flag is a JSON boolean.
enum class Kind { Integer, Text, Flag };

struct Member {
    const char* key;
    Kind kind;
};

// A range rule on an integer member; the first that fails gives the message.
struct Range {
    const char* key;
    int64_t low;
    int64_t high;
    const char* message;
};

// The rules of one kind of alert event record. Value rules run after the
// member and type tests: the ranges in order, then `extra` (may be null).
struct TypeCheck {
    std::vector<Member> members;
    std::vector<Range> ranges;
    // The link failure and traffic messages start with the event's name.
    bool prefixValueMessages;
    bool (*extra)(const Json::Value& record, std::string& message);
};

bool isInteger(const Json::Value& node) {
    int64_t value = 0;
    return NRV::API::integralValueIn(node, INT32_MIN, INT32_MAX, value);
}

// Gives 0 when the node is absent or out of range. The callers below use it only after hasKind has
// accepted the member, so the value is the record's own.
int64_t integerOf(const Json::Value& node) {
    int64_t value = 0;
    NRV::API::integralValueIn(node, INT32_MIN, INT32_MAX, value);
    return value;
}

bool hasKind(const Json::Value& node, Kind kind) {
    switch (kind) {
    case Kind::Integer: return isInteger(node);
    case Kind::Text: return node.isString();
    case Kind::Flag: return node.isBool();
    }
    return false;
}

// An absent member maps to the null value, which is neither a string nor a boolean and reads as
// false.
const Json::Value& member(const Json::Value& record, const char* key) {
    const Json::Value* node = NRV::API::findMember(record, key);
    return node != nullptr ? *node : Json::Value::nullSingleton();
}

bool isOneOf(const Json::Value& node, const std::vector<std::string>& allowed) {
    if (!node.isString()) return false;
    for (const std::string& text : allowed) {
        if (node.asString() == text) return true;
    }
    return false;
}

bool checkFailover(const Json::Value& record, std::string& message) {
    // Only these three exact strings are accepted; case and spacing must match.
    if (isOneOf(member(record, "failoverEvent"), {"Always", "Interface came up", "Interface went down"})) return true;
    message = "Invalid 'Notify' value";
    return false;
}

bool checkPingThreshold(const Json::Value& record, std::string& message) {
    // The ranges have already passed at this point, so count is 4 to 20 and failThreshold is 1 to
    // 20. Count 5 with failThreshold 6 fails here; 5 with 5 passes.
    if (integerOf(member(record, "failThreshold")) <= integerOf(member(record, "count"))) return true;
    message = "Failure Threshold must be equal or less than Count";
    return false;
}

bool checkDataPlan(const Json::Value& record, std::string& message) {
    // -1 is how the web page sends an empty allowance.
    if (member(record, KEY_ENABLED).asBool() && integerOf(member(record, "dataAllowedPerMonth")) == -1) {
        message = "'Data Allowed Per Month' value may not be empty if Alert is enabled";
        return false;
    }
    if (!isOneOf(member(record, "dataPlanType"), {"Monthly", "Custom Interval"})) {
        message = "Invalid 'Data Plan Type' value";
        return false;
    }
    return true;
}

// Shared by every type except traffic, so every record of those types must carry a boolean "snmp".
const Member SNMP = {"snmp", Kind::Flag};

const TypeCheck SIGNAL_STRENGTH = {
    {{"signalStrength", Kind::Integer}, {"interval", Kind::Integer}, {"minWaitTimeAfterAlarm", Kind::Integer}, SNMP},
    {{"signalStrength", -200, -1, "Invalid 'Signal Strength' value"},
     {"interval", 5, 604800, "Invalid 'Interval' value"},
     {"minWaitTimeAfterAlarm", 1, 999, "Invalid 'Notification Frequency' value"}},
    false,
    nullptr};

// Example: an interval of 3 on "Ethernet Failure" reports "Ethernet Failure. Invalid 'Interval'
// value".
const TypeCheck LINK_FAILURE = {{{"interval", Kind::Integer}, {"minWaitTimeAfterAlarm", Kind::Integer}, SNMP},
                                {{"interval", 5, 604800, "Invalid 'Interval' value"},
                                 {"minWaitTimeAfterAlarm", 1, 999, "Invalid 'Notification Frequency' value"}},
                                true,
                                nullptr};

const TypeCheck TRAFFIC = {{{"periodicInterval", Kind::Integer}},
                           {{"periodicInterval", 1, 576, "Invalid 'Notification Periodic Interval' value"}},
                           true,
                           nullptr};

const TypeCheck WAN_FAILOVER = {{{"minWaitTimeAfterStart", Kind::Integer}, {"failoverEvent", Kind::Text}, SNMP},
                                {{"minWaitTimeAfterStart", 60, 3600, "Invalid 'Timeout' value"}},
                                false,
                                &checkFailover};

// The ranges run in the listed order, so count 2 together with pingInterval 0 reports the count
// message.
const TypeCheck PING_FAILURE = {
    {SNMP,
     {"pingInterval", Kind::Integer},
     {"netIface", Kind::Text},
     {"ipAddress", Kind::Text},
     {"count", Kind::Integer},
     {"failThreshold", Kind::Integer}},
    {{"count", 4, 20, "Invalid Count value. Range is 4-20"},
     {"pingInterval", 1, 1440, "Invalid Ping interval. Range is 1 - 1440 ( 1 minute - 24 hours)"},
     {"failThreshold", 1, 20,
      "Invalid Failure Threshold value.  Failure Threshold must be equal or less than Count. Range is 1-20"}},
    false,
    &checkPingThreshold};

// "dataAllowedPerMonth" has no range here; only checkDataPlan tests it. The interval bound
// INT32_MAX is the most isInteger accepts, so that rule only requires at least 1.
const TypeCheck DATA_USAGE = {{{"dataAllowedPerMonth", Kind::Integer},
                               {"dataPlanType", Kind::Text},
                               {"dataPlanStartDate", Kind::Integer},
                               {"interval", Kind::Integer},
                               {"alertOn", Kind::Integer},
                               {"intervalStartDate", Kind::Text},
                               SNMP},
                              {{"dataPlanStartDate", 1, 31, "Invalid 'Data Plan Start Date' value"},
                               {"alertOn", 1, 100, "Invalid 'Alert on' value"},
                               {"interval", 1, INT32_MAX, "Invalid 'Interval' value"}},
                              false,
                              &checkDataPlan};

// Device reboot and the violation and overuse events need only the boolean "snmp" beyond the
// common members.
const TypeCheck SNMP_FLAG = {{SNMP}, {}, false, nullptr};

struct EventType {
    const char* event;
    const TypeCheck* check;
};

// In the order of the presence check.
const EventType EVENT_TYPES[] = {
    {"Data Usage", &DATA_USAGE},
    {"Signal Strength", &SIGNAL_STRENGTH},
    {"Device Reboot", &SNMP_FLAG},
    {"Ethernet Failure", &LINK_FAILURE},
    {"WifiWan Failure", &LINK_FAILURE},
    {"Cellular Failure", &LINK_FAILURE},
    {"Ethernet Traffic", &TRAFFIC},
    {"Wifi Traffic", &TRAFFIC},
    {"Cellular Traffic", &TRAFFIC},
    {"WAN Failover", &WAN_FAILOVER},
    {"Ping Failure", &PING_FAILURE},
    {"Security Violation", &SNMP_FLAG},
    {"Resources Overuse", &SNMP_FLAG},
    {"Flash Memory Violation", &SNMP_FLAG},
};

// When report is false the caller's string is left as it was; the result is false either way.
bool failWith(std::string& error, bool report, const std::string& message) {
    if (report) error = message;
    return false;
}

// Presence is tested for every member before any type is tested. A record that lacks one member
// and mistypes another therefore reports the missing member.
bool runTypeCheck(const TypeCheck& check, const Json::Value& record, const std::string& event, std::string& message) {
    const std::string objectMessage = "Invalid '" + event + "' Alert Event object";
    for (const Member& rule : check.members) {
        if (NRV::API::findMember(record, rule.key) == nullptr) {
            message = objectMessage;
            return false;
        }
    }
    for (const Member& rule : check.members) {
        if (!hasKind(member(record, rule.key), rule.kind)) {
            message = objectMessage + " value types";
            return false;
        }
    }
    const std::string prefix = check.prefixValueMessages ? event + ". " : "";
    for (const Range& range : check.ranges) {
        const int64_t value = integerOf(member(record, range.key));
        if (value < range.low || value > range.high) {
            message = prefix + range.message;
            return false;
        }
    }
    // extra runs only after every range has passed, and it writes its own message.
    return check.extra == nullptr || check.extra(record, message);
}

}  // namespace

Alert::Alert() : Model(Builder(NAME, NAME).resolveDefaults()) {}

Alert::Alert(const Json::Value& data) : Model(Builder(NAME, NAME).setDefaults(data)) {}

Alert::~Alert() = default;

const std::vector<std::string>& Alert::eventTypes() {
    // Built once, on the first call, from EVENT_TYPES in table order; a function-local static is
    // initialised only once even with concurrent callers.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const EventType& type : EVENT_TYPES) list.emplace_back(type.event);
        return list;
    }();
    return names;
}

bool Alert::doValidate() {
    const Json::Value& data = *this;
    if (!validateArray(KEY_GROUPS)) return fail("groups is not array");
    const Json::Value& groups = member(data, KEY_GROUPS);
    for (Json::ArrayIndex i = 0; i < groups.size(); ++i) {
        const std::string index = std::to_string(i);
        if (!groups[i].isObject()) return fail("notification group : " + index + " - is not object.");
        std::string groupError;
        if (!validateRecipientGroup(groups[i], groupError, true)) {
            // A group failure appends the index and the group's own message to errorText and sets
            // code 400 directly.
            errorText += "notification group : " + index + " - check failed. " + groupError;
            errorCode = 400;
            return false;
        }
    }

    if (!validateArray(KEY_ALERTS)) return fail("alerts is not array.");
    const Json::Value& alerts = member(data, KEY_ALERTS);
    // Records are validated before their event names are collected, so only supported names enter
    // the set, and a type may appear more than once.
    std::set<std::string> present;
    for (Json::ArrayIndex i = 0; i < alerts.size(); ++i) {
        const std::string index = std::to_string(i);
        if (!alerts[i].isObject()) return fail("alert : " + index + " - is not object.");
        std::string alertError;
        if (!validateAlertEvent(alerts[i], alertError, true)) {
            errorText += "alert : " + index + " - check failed. " + alertError;
            errorCode = 400;
            return false;
        }
        present.insert(alerts[i][KEY_EVENT].asString());
    }
    // Each table type must be present. A missing one only logs its name and sets 400, and the
    // first missing type in table order stops the check.
    for (const std::string& event : eventTypes()) {
        if (present.count(event) == 0) {
            NRV_LOG_ERROR("[ALERT][VALIDATE] event %s not found", event.c_str());
            errorCode = 400;
            return false;
        }
    }
    return true;
}

bool validateAlertEvent(const Json::Value& record, std::string& error, bool report) {
    static const Member COMMON[] = {{KEY_EVENT, Kind::Text},
                                    {KEY_ENABLED, Kind::Flag},
                                    {"email", Kind::Flag},
                                    {"sms", Kind::Flag},
                                    {"notifyGroup", Kind::Text}};
    if (!record.isObject()) return failWith(error, report, "Invalid Alert Event object");
    for (const Member& rule : COMMON) {
        if (!record.isMember(rule.key)) return failWith(error, report, "Invalid Alert Event object");
    }
    for (const Member& rule : COMMON) {
        if (!hasKind(record[rule.key], rule.kind)) {
            return failWith(error, report, "Invalid Alert Event object value types");
        }
    }
    // The first table entry whose name equals the event exactly decides the rules.
    const std::string event = record[KEY_EVENT].asString();
    for (const EventType& type : EVENT_TYPES) {
        if (event != type.event) continue;
        std::string message;
        if (runTypeCheck(*type.check, record, event, message)) return true;
        return failWith(error, report, message);
    }
    return failWith(error, report, "Unsupported alert event type [" + event + "]");
}

bool validateNamedEntries(const Json::Value& entries, const std::string& nameKey, const std::string& valueKey,
                          std::string& error, bool report) {
    // A non-array list, including an absent one, passes.
    if (!entries.isArray()) return true;
    for (Json::ArrayIndex i = 0; i < entries.size(); ++i) {
        const Json::Value& entry = entries[i];
        // Example: entry 2 with a non-string phone gives "[ 2 ] - invalid value", which
        // validateRecipientGroup turns into "phone[ 2 ] - invalid value".
        const std::string index = "[ " + std::to_string(i) + " ]";
        if (!entry.isObject() || !member(entry, nameKey.c_str()).isString()) {
            return failWith(error, report, index + " - invalid name");
        }
        if (!member(entry, valueKey.c_str()).isString()) return failWith(error, report, index + " - invalid value");
    }
    return true;
}

bool validateRecipientGroup(const Json::Value& group, std::string& error, bool report) {
    // phones and emails are optional and are checked only when they are arrays. Their messages
    // always go into the local string first, then pass through failWith according to report.
    if (!member(group, "name").isString()) return failWith(error, report, "Invalid group name");
    std::string message;
    const Json::Value& phones = member(group, "phones");
    if (phones.isArray() && !validateNamedEntries(phones, "name", "phone", message, true)) {
        return failWith(error, report, "phone" + message);
    }
    const Json::Value& emails = member(group, "emails");
    if (emails.isArray() && !validateNamedEntries(emails, "name", "email", message, true)) {
        return failWith(error, report, "email" + message);
    }
    return true;
}

}  // namespace GWX
}  // namespace NRV
