// What the partner edition's change notifier reports for each kind of
// change: the events, in order, with their details.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../../core/tests/JsonFixture.h"
#include "SecurityEventQueueReader.h"
#include "session/TvkNotifiers.h"

using NRV::GWX::ConfigChange;
using NRV::GWX::TvkChangeNotifier;
using NRV::Testing::parseJson;
using NRV::Testing::SecurityEventQueueReader;

namespace {

// Selects which notifier method run() calls; only REMOVED and EDITED pass the parsed old and new
// values on.
enum Action { ADDED, REMOVED, EDITED };

// One table row. controller, path and data build the ConfigChange, and data, oldValue and newValue
// are JSON text for parseJson, with "null" wherever the action ignores them.
struct Case {
    // Label printed beside a failing comparison, so a table failure names its row.
    const char* what;
    const char* controller;
    Action action;
    const char* path;
    const char* data;
    const char* oldValue;
    const char* newValue;
    // "code" or "code:detail", in posting order.
    std::vector<std::string> events;
};

// Request attached to every change: its session user and address reach each record, as the first
// test checks byte for byte against expectedRecord.
const char* const REQUEST = R"({"session": {"user": "admin", "address": "192.0.2.10"}})";

// "code" or "code:detail" of a user event record.
std::string describe(const std::string& record) {
    // Record layout read here: a 32-bit kind at offset 0, a 32-bit code at offset 4, and a
    // NUL-terminated detail from offset 200, so every drained record must be longer than 200
    // bytes.
    int32_t kind = 0;
    int32_t code = 0;
    // memcpy reads the integers without assuming the string buffer is aligned for int32_t.
    std::memcpy(&kind, record.data(), 4);
    std::memcpy(&code, record.data() + 4, 4);
    // The detail stops at its first NUL; an empty detail gives the bare code, so a removed remote
    // server with alias "" reads "47" and one with alias "b" reads "47:b".
    const std::string detail(record.c_str() + 200);
    std::string text = std::to_string(code);
    // Kind 17 is the kind the first test expects for user events; any other kind is spelled out in
    // front, so a record of a different kind cannot compare equal to an expected "code" string.
    if (kind != 17) text = "kind " + std::to_string(kind) + " " + text;
    return detail.empty() ? text : text + ":" + detail;
}

// Builds a fresh reader and notifier for each case, makes the one call the row asks for, and
// returns the drained records as "code" or "code:detail" strings in drain order.
std::vector<std::string> run(const Case& c) {
    SecurityEventQueueReader reader;
    TvkChangeNotifier notifier;
    // The path, the data and the request travel in the ConfigChange, while the old and new values
    // go to the call as separate arguments.
    const ConfigChange change(c.path, parseJson(c.data), parseJson(REQUEST));
    const Json::Value oldValue = parseJson(c.oldValue);
    const Json::Value newValue = parseJson(c.newValue);
    // ADDED ignores the row's oldValue and newValue, so those rows use "null" there.
    switch (c.action) {
        case ADDED: notifier.notifyAdded(c.controller, change); break;
        case REMOVED: notifier.notifyRemoved(c.controller, change, oldValue, newValue); break;
        case EDITED: notifier.notifyEdited(c.controller, change, oldValue, newValue); break;
    }
    std::vector<std::string> events;
    for (const std::string& record : reader.drain()) events.push_back(describe(record));
    return events;
}

// EXPECT_EQ rather than ASSERT keeps checking the later rows after one fails, and c.what tells
// which row it was.
void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(c.events, run(c)) << c.what;
}

// Compares the whole record, not just its code: kind 17, code 4, the REQUEST's user and address,
// and the added entry's name as detail.
TEST(TvkChangeNotifier, EventsCarryTheCallerOfTheChange) {
    SecurityEventQueueReader reader;
    TvkChangeNotifier notifier;
    notifier.notifyAdded("users", ConfigChange("users", parseJson(R"({"name": "bob"})"), parseJson(REQUEST)));
    const auto records = reader.drain();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(NRV::Testing::expectedRecord(17, 4, "admin", "192.0.2.10", "bob"), records[0]);
}

// The first row orders its events as removed, then modified, then added: g1 is missing from the
// new list (111:web), g2 is kept with its name changed and is reported under its old name
// (122:out), and g9 is new (109:web). Its path " nat ", padded with spaces, still counts as the
// controller's own path, while the last row's "nat/x" posts nothing for a whole list.
TEST(TvkChangeNotifier, RuleListsReportRemovedModifiedThenAdded) {
    check({
        {"a changed guid is a removal and an addition", "nat", EDITED, " nat ", "null",
         R"([{"guid": "g1", "chain": "PREROUTING", "name": "web"}, {"guid": "g2", "chain": "POSTROUTING", "name": "out"}])",
         R"([{"guid": "g9", "chain": "PREROUTING", "name": "web"}, {"guid": "g2", "chain": "POSTROUTING", "name": "out2"}])",
         {"111:web", "122:out", "109:web"}},
        {"a changed chain moves the rule", "filters", EDITED, "filters/rules/0", "null",
         R"({"name": "ssh", "chain": "INPUT"})", R"({"name": "ssh", "chain": "FORWARD"})", {"114:ssh", "115:ssh"}},
        {"chain names are case-sensitive", "filters", ADDED, "filters", R"({"name": "x", "chain": "input"})", "null",
         "null", {"118:x"}},
        {"an unchanged rule is quiet", "filters", EDITED, "filters", "null", R"([{"name": "a", "chain": "OUTPUT"}])",
         R"([{"name": "a", "chain": "OUTPUT"}])", {}},
        {"a removed postrouting rule", "nat", REMOVED, "nat/1", "null", R"({"guid": "g", "chain": "POSTROUTING", "name": "m"})",
         "null", {"123:m"}},
        {"a whole list only on the controller's own path", "nat", EDITED, "nat/x", "null",
         R"([{"guid": "g", "chain": "PREROUTING", "name": "a"}])", "[]", {}},
    });
}

// An index in the path picks the entry from the old value's list. When the index is not a number
// or lies past the list, nothing is posted. Some SNMP rows post 51 before the entry's own event.
TEST(TvkChangeNotifier, PathsPickTheEntryThatChanged) {
    check({
        {"removed remote server, empty alias", "eventlog", REMOVED, "eventlog/remote/0", "null",
         R"({"remote": [{"alias": ""}, {"alias": "b"}]})", "null", {"47"}},
        {"removed remote server by index", "eventlog", REMOVED, "eventlog/remote/1", "null",
         R"({"remote": [{"alias": "a"}, {"alias": "b"}]})", "null", {"47:b"}},
        {"an index that is no number", "eventlog", REMOVED, "eventlog/remote/x", "null",
         R"({"remote": [{"alias": "a"}]})", "null", {}},
        {"an index past the list", "eventlog", REMOVED, "eventlog/remote/1", "null", R"({"remote": [{"alias": "a"}]})",
         "null", {}},
        {"added remote server", "eventlog", ADDED, "eventlog/remote", R"({"alias": "syslog1"})", "null", "null",
         {"46:syslog1"}},
        {"event selection, severity and remote", "eventlog", EDITED, "eventlog/events", "null",
         R"({"severityLevel": 3, "remote": []})", R"({"severityLevel": 4, "remote": [{}]})", {"50", "48", "49"}},
        {"test trap changes nothing", "snmp", ADDED, "snmp/sendtesttrap", R"({"label": "t"})", "null", "null", {}},
        {"added SNMP user", "snmp", ADDED, "snmp/server/users", R"({"label": "ops"})", "null", "null", {"51", "55:ops"}},
        {"added trap receiver", "snmp", ADDED, "snmp/traps/receivers", R"({"label": "nms"})", "null", "null",
         {"51", "52:nms"}},
        {"removed receiver", "snmp", REMOVED, "snmp/traps/receivers/0", "null",
         R"({"traps": {"receivers": [{"label": "a"}, {"label": "b"}]}})",
         R"({"traps": {"receivers": [{"label": "b"}]}})", {"51", "54:a"}},
        {"SNMP switches and modified entries", "snmp", EDITED, "snmp", "null",
         R"({"server": {"enabled": false, "users": [{"label": "u", "x": 1}]}, "traps": {"enabled": true, "engineId": "e1", "receivers": [{"label": "r"}]}})",
         R"({"server": {"enabled": true, "users": [{"label": "u", "x": 2}]}, "traps": {"enabled": false, "engineId": "e2", "receivers": [{"label": "r"}]}})",
         {"51", "61", "59", "60", "56:u"}},
        {"event group of the cellular link", "notificationEventGroup", EDITED,
         "notificationEventGroup/eventsGroups/0", R"({"eventGroup": "Wan"})",
         R"({"eventsGroups": [{"eventGroup": "Wan"}, {"eventGroup": "Lan"}]})", "null", {"66:Cellular"}},
        {"modified notification group", "notificationEventGroup", EDITED, "notificationEventGroup/groups/1", "null",
         R"({"groups": [{"name": "a"}, {"name": "ops"}]})", "null", {"68:ops"}},
        {"removed notification group", "notificationEventGroup", REMOVED, "notificationEventGroup/groups/0", "null",
         R"({"groups": [{"name": "ops"}]})", "null", {"69:ops"}},
        {"cleared histories", "stats", REMOVED, "stats/ethHistory", "null", "null", "null", {"38"}},
    });
}

// Each row lists every event one edit posts, in posting order. The last rows show that an unknown
// controller, or an operation the controller does not audit, posts nothing, and that a change to
// the password hash alone also posts nothing.
TEST(TvkChangeNotifier, SettingsReportWhatChangedInOrder) {
    check({
        {"PPP: only the receive check turned on", "ppp", EDITED, "ppp", "null",
         R"({"enabled": true, "keepAlive": {"dataRecv": {"enabled": false}}})",
         R"({"enabled": true, "keepAlive": {"dataRecv": {"enabled": true}}})", {"83"}},
        {"PPP: receive check where there was no keep-alive", "ppp", EDITED, "ppp", "null", R"({"enabled": true})",
         R"({"enabled": true, "keepAlive": {"dataRecv": {"enabled": false}}})", {"84"}},
        {"PPP: switch, APN, PIN and the rest", "ppp", EDITED, "ppp", "null",
         R"({"enabled": true, "modem": {"apnString": "a", "simPin": "1"}, "mtu": 1500})",
         R"({"enabled": false, "modem": {"apnString": "b", "simPin": "2"}, "mtu": 1400})", {"77", "80", "79", "78"}},
        {"PPP: wake-up-on-call", "ppp", EDITED, "ppp", "null",
         R"({"wakeUpOnCall": {"enabled": false, "fromLan": false, "x": 1}})",
         R"({"wakeUpOnCall": {"enabled": true, "fromLan": true, "x": 2}})", {"85", "86", "87"}},
        {"SMS switched off only", "sms", EDITED, "sms", "null", R"({"enabled": true, "x": 1})",
         R"({"enabled": false, "x": 1})", {"132", "134"}},
        {"SMTP server change", "smtp", EDITED, "smtp", "null", R"({"enabled": false, "serverPort": 25})",
         R"({"enabled": true, "serverPort": 587})", {"135", "137", "138"}},
        {"SMTP switch only", "smtp", EDITED, "smtp", "null", R"({"enabled": true})", R"({"enabled": false})",
         {"136", "138"}},
        {"date and time set", "system", EDITED, "system", R"({"datetime": "2024-01-01T00:00:00"})", "{}", "{}",
         {"40", "39"}},
        {"SNTP", "sntp", EDITED, "sntp", "null", R"({"timeZone": "UTC", "enabled": true, "servers": ["a"]})",
         R"({"timeZone": "CET", "enabled": false, "servers": ["b"]})", {"41", "39", "44", "42"}},
        {"SSH with WAN access switched off", "remoteAccess", EDITED, "remoteAccess", "null",
         R"({"ssh": {"enabled": true, "wan": true}})", R"({"ssh": {"enabled": true, "wan": false}})", {"26", "24"}},
        {"HTTPS, ICMP and SNMP from WAN, timeout", "remoteAccess", EDITED, "remoteAccess", "null",
         R"({"https": {"wan": false}, "icmp": {"enabled": true, "respondToWan": false}, "snmp": {"wan": true}, "timeoutSeconds": 60})",
         R"({"https": {"wan": true}, "icmp": {"enabled": true, "respondToWan": true}, "snmp": {"wan": false}, "timeoutSeconds": 90})",
         {"21", "28", "27", "65", "35"}},
        {"every attack protection off", "remoteAccess", EDITED, "remoteAccess", "null",
         R"({"dosAttackPrevention": {"enabled": true}, "pingLimit": {"enabled": false}, "bruteForcePrevention": {"enabled": false}})",
         R"({"dosAttackPrevention": {"enabled": false}, "pingLimit": {"enabled": false}, "bruteForcePrevention": {"enabled": false}})",
         {"30", "31"}},
        {"RADIUS primary server and accounting", "radius", EDITED, "radius", "null",
         R"({"authEnabled": false, "host": "a", "acctPort": 1813})",
         R"({"authEnabled": true, "host": "b", "acctPort": 1814})", {"10", "14", "15", "17", "16"}},
        {"IPsec key", "ipsecTunnels", EDITED, "ipsecTunnels/0", "null", R"({"name": "t1", "psk": "a"})",
         R"({"name": "t1", "psk": "b"})", {"101:t1", "93:t1"}},
        {"GRE routes", "greTunnels", EDITED, "greTunnels/0", "null", R"({"name": "g", "routes": []})",
         R"({"name": "g", "routes": ["10.0.0.0/8"]})", {"98:g", "89:g"}},
        {"serial pipe switched on", "ipPipes", EDITED, "ipPipes/0", "null", R"({"name": "SERIAL2IP", "enabled": false})",
         R"({"name": "SERIAL2IP", "enabled": true})", {"124", "127"}},
        {"eth0 changed", "ni", EDITED, "ni", "null", R"({"nis": [{"name": "br0"}, {"name": "eth0", "mtu": 1500}]})",
         R"({"nis": [{"name": "br0"}, {"name": "eth0", "mtu": 1400}]})", {"72"}},
        {"account details", "users", EDITED, "users/0", "null", R"({"name": "bob", "email": "a@x", "hash": "1"})",
         R"({"name": "bob", "email": "b@x", "hash": "1"})", {"1:bob"}},
        {"account password hash only", "users", EDITED, "users/0", "null", R"({"name": "bob", "hash": "1"})",
         R"({"name": "bob", "hash": "2"})", {}},
        {"unknown controller", "lora", EDITED, "lora", "null", R"({"a": 1})", R"({"a": 2})", {}},
        {"operation the controller does not audit", "dns", ADDED, "dns", R"({"a": 1})", "null", "null", {}},
    });
}

// Values of an unexpected shape must not throw. They usually post nothing, but the last two rows
// show what still does: non-object rules give a modified event with no detail (122), and plain
// values under "dns" give 73.
TEST(TvkChangeNotifier, OddValuesPostNothingAndNeverThrow) {
    check({
        {"members below a number", "remoteAccess", EDITED, "remoteAccess", "null", R"({"ssh": 5})", R"({"ssh": 5})", {}},
        {"PPP parts that are not objects", "ppp", EDITED, "ppp", "null", R"({"keepAlive": 3})", R"({"keepAlive": 3})",
         {}},
        // Without identities every rule matches the first new one.
        {"rules that are not objects", "nat", EDITED, "nat", "null", "[1, 2]", "[1]", {"122"}},
        {"plain values", "dns", EDITED, "dns", "null", "1", "2", {"73"}},
    });
}

}  // namespace
