// Change handlers of access settings, user accounts and the serial services.
#include <nrv/SecurityEventCodes.h>

#include "session/TvkChangeHandlers.h"
#include "session/TvkChangeSupport.h"

namespace NRV {
namespace GWX {
namespace TvkChanges {

namespace {

// SNMP users and trap receivers are matched by their "label".
const Json::Value* findLabelled(const Json::Value& entry, const Json::Value& list) {
    // Linear scan that returns the first candidate whose label equals the entry's, compared as
    // JSON values. The pointer points into list and is valid only while list lives. A non-array
    // list gives nullptr, so postRemovedLabels then counts every old entry as removed.
    if (!list.isArray()) return nullptr;
    for (const Json::Value& candidate : list) {
        if (at(candidate, {"label"}) == at(entry, {"label"})) return &candidate;
    }
    return nullptr;
}

// Posts one event for each entry found in both lists by label whose other contents differ, naming
// the old entry's label. Entries only in the new list, or only in the old, post nothing here.
void postModifiedLabels(const ConfigChange& change, const Json::Value& oldList, const Json::Value& newList,
                        int32_t code) {
    if (!oldList.isArray()) return;
    for (const Json::Value& entry : oldList) {
        const Json::Value* match = findLabelled(entry, newList);
        if (match != nullptr && *match != entry) post(change, code, text(at(entry, {"label"})));
    }
}

void postRemovedLabels(const ConfigChange& change, const Json::Value& oldList, const Json::Value& newList,
                       int32_t code) {
    if (!oldList.isArray()) return;
    for (const Json::Value& entry : oldList) {
        if (findLabelled(entry, newList) == nullptr) post(change, code, text(at(entry, {"label"})));
    }
}

// Both true in one value.
bool bothTrue(const Json::Value& value, Keys first, Keys second) {
    return isTrue(at(value, first)) && isTrue(at(value, second));
}

}  // namespace

// Both values must be objects with a "name", and the old name must be "SERIAL2IP". For example,
// turning enabled from false to true with nothing else different posts SERIAL_IP_PIPE_ENABLED,
// then SERIAL_PORT_USE_CHANGED. Switching off posts no enable event.
void ipPipesEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue) {
    // Only the pipe of the serial port is audited.
    if (!oldValue.isObject() || !newValue.isObject() || !oldValue.isMember("name") || !newValue.isMember("name"))
        return;
    if (at(oldValue, {"name"}) != Json::Value("SERIAL2IP")) return;
    const bool switched = changed(oldValue, newValue, {"enabled"});
    if (switched && isTrue(at(newValue, {"enabled"}))) post(change, UserEvent::SERIAL_IP_PIPE_ENABLED);
    // A difference in the values as compared through without(..., "enabled") posts both serial
    // events. A flip of "enabled" alone posts only the port-use event.
    if (without(oldValue, "enabled") != without(newValue, "enabled")) {
        post(change, UserEvent::SERIAL_SERVICE_CHANGED);
        post(change, UserEvent::SERIAL_PORT_USE_CHANGED);
    } else if (switched) {
        post(change, UserEvent::SERIAL_PORT_USE_CHANGED);
    }
}

void policyEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue) {
    if (changed(oldValue, newValue, {"policy"})) post(change, UserEvent::POLICY_CHANGED);
}

// A single edit can post several events, in the order of these checks. Changing "host" posts
// AUTH_SETTINGS_CHANGED, then PRIMARY_SERVER_CHANGED. Changing "timeout" posts both
// AUTH_SETTINGS_CHANGED and ACCT_SETTINGS_CHANGED. Changing "secret" adds SECRET_CHANGED.
void radiusEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue) {
    // Whether the enabled or the disabled event is posted depends on the flag in the new value.
    if (changed(oldValue, newValue, {"authEnabled"}))
        post(change, isTrue(at(newValue, {"authEnabled"})) ? UserEvent::RADIUS_AUTH_ENABLED
                                                           : UserEvent::RADIUS_AUTH_DISABLED);
    if (changed(oldValue, newValue, {"acctEnabled"}))
        post(change, isTrue(at(newValue, {"acctEnabled"})) ? UserEvent::RADIUS_ACCT_ENABLED
                                                           : UserEvent::RADIUS_ACCT_DISABLED);
    if (anyChanged(oldValue, newValue,
                   {{"timeout"}, {"retries"}, {"host"}, {"authPort"}, {"secondaryHost"}, {"secondaryAuthPort"},
                    {"secret"}, {"authType"}, {"checkServer"}, {"anonymousEnabled"}, {"anonymousId"}}))
        post(change, UserEvent::RADIUS_AUTH_SETTINGS_CHANGED);
    if (changed(oldValue, newValue, {"acctPort"})) post(change, UserEvent::RADIUS_ACCT_PORT_CHANGED);
    if (anyChanged(oldValue, newValue, {{"host"}, {"authPort"}}))
        post(change, UserEvent::RADIUS_PRIMARY_SERVER_CHANGED);
    if (anyChanged(oldValue, newValue, {{"secondaryHost"}, {"secondaryAuthPort"}}))
        post(change, UserEvent::RADIUS_SECONDARY_SERVER_CHANGED);
    if (changed(oldValue, newValue, {"secret"})) post(change, UserEvent::RADIUS_SECRET_CHANGED);
    if (changed(oldValue, newValue, {"authType"})) post(change, UserEvent::RADIUS_AUTH_TYPE_CHANGED);
    if (anyChanged(oldValue, newValue,
                   {{"acctEnabled"}, {"timeout"}, {"retries"}, {"acctPort"}, {"secondaryAcctPort"}, {"checkServer"},
                    {"anonymousEnabled"}, {"anonymousId"}}))
        post(change, UserEvent::RADIUS_ACCT_SETTINGS_CHANGED);
}

void remoteAccessEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue) {
    if (changed(oldValue, newValue, {"https", "wan"}))
        post(change, isTrue(at(newValue, {"https", "wan"})) ? UserEvent::HTTPS_WAN_ENABLED
                                                            : UserEvent::HTTPS_WAN_DISABLED);
    if (changed(oldValue, newValue, {"https", "lan"})) post(change, UserEvent::HTTPS_LAN_CHANGED);

    // WAS_ON and NOW_ON follow the pair of flags, checked only when one of them changed. With ssh
    // enabled and wan going from false to true, only NOW_ON is posted. With enabled going from
    // true to false while wan stays true, only WAS_ON is posted.
    if (anyChanged(oldValue, newValue, {{"ssh", "enabled"}, {"ssh", "wan"}})) {
        if (bothTrue(oldValue, {"ssh", "enabled"}, {"ssh", "wan"})) post(change, UserEvent::SSH_WAN_WAS_ON);
        if (bothTrue(newValue, {"ssh", "enabled"}, {"ssh", "wan"})) post(change, UserEvent::SSH_WAN_NOW_ON);
    }
    // Posted after the WAN events above, for any change to the four ssh flags.
    if (anyChanged(oldValue, newValue, {{"ssh", "lan"}, {"ssh", "wan"}, {"ssh", "port"}, {"ssh", "enabled"}}))
        post(change, UserEvent::SSH_SETTINGS_CHANGED);

    // Same scheme as ssh: respondToWan and enabled must both be true for ICMP to count as on
    // towards the WAN.
    if (anyChanged(oldValue, newValue, {{"icmp", "respondToWan"}, {"icmp", "enabled"}})) {
        if (bothTrue(oldValue, {"icmp", "respondToWan"}, {"icmp", "enabled"})) post(change, UserEvent::ICMP_WAN_WAS_ON);
        if (bothTrue(newValue, {"icmp", "respondToWan"}, {"icmp", "enabled"})) post(change, UserEvent::ICMP_WAN_NOW_ON);
    }
    if (anyChanged(oldValue, newValue, {{"icmp", "respondToLan"}, {"icmp", "respondToWan"}, {"icmp", "enabled"}}))
        post(change, UserEvent::ICMP_SETTINGS_CHANGED);

    if (changed(oldValue, newValue, {"snmp", "lan"})) post(change, UserEvent::SNMP_LAN_CHANGED);
    if (changed(oldValue, newValue, {"snmp", "wan"}))
        post(change, isTrue(at(newValue, {"snmp", "wan"})) ? UserEvent::SNMP_WAN_ENABLED : UserEvent::SNMP_WAN_DISABLED);

    // Any one of these nine fields changing posts one ATTACK_PROTECTION_CHANGED.
    if (anyChanged(oldValue, newValue,
                   {{"dosAttackPrevention", "enabled"}, {"dosAttackPrevention", "limitBurst"},
                    {"dosAttackPrevention", "limitPerMinute"}, {"pingLimit", "enabled"}, {"pingLimit", "limitBurst"},
                    {"pingLimit", "limitPerSecond"}, {"bruteForcePrevention", "enabled"},
                    {"bruteForcePrevention", "lockoutSeconds"}, {"bruteForcePrevention", "failAttempts"}}))
        post(change, UserEvent::ATTACK_PROTECTION_CHANGED);
    const auto anyProtectionOn = [](const Json::Value& value) {
        return isTrue(at(value, {"dosAttackPrevention", "enabled"})) || isTrue(at(value, {"pingLimit", "enabled"})) ||
               isTrue(at(value, {"bruteForcePrevention", "enabled"}));
    };
    // Posted only when at least one of the three was on before and none is on after. For example,
    // dos on, ping off and brute force on, all turned off, posts this after
    // ATTACK_PROTECTION_CHANGED.
    if (anyProtectionOn(oldValue) && !anyProtectionOn(newValue)) post(change, UserEvent::ATTACK_PROTECTION_ALL_OFF);

    if (changed(oldValue, newValue, {"timeoutSeconds"})) post(change, UserEvent::REMOTE_ACCESS_TIMEOUT_CHANGED);
}

void secureProtocolsEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue) {
    if (newValue.isNull() || at(oldValue, {"name"}) != Json::Value("ser-cli-serial") || oldValue == newValue) return;
    post(change, UserEvent::SERIAL_SERVICE_CHANGED);
    post(change, UserEvent::SERIAL_PORT_USE_CHANGED);
}

// Turning modbus on posts MODBUS_ENABLED first. Any difference at all, including turning modbus
// off, posts PORT_USE_CHANGED.
void serialEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue) {
    if (changed(oldValue, newValue, {"modbus"}) && isTrue(at(newValue, {"modbus"})))
        post(change, UserEvent::SERIAL_MODBUS_ENABLED);
    if (oldValue != newValue) post(change, UserEvent::SERIAL_PORT_USE_CHANGED);
}

void snmpAdded(const ConfigChange& change) {
    // Sending a test trap changes nothing.
    if (lastElement(change.path) == "sendtesttrap") return;
    post(change, UserEvent::SNMP_CHANGED);
    const Json::Value& label = at(change.data, {"label"});
    if (!label.isString()) return;
    // For example, path "snmp/server/users" with label "ops" posts SNMP_CHANGED, then
    // SNMP_USER_ADDED "ops". A label that is not a string stops after SNMP_CHANGED.
    if (beginsWith(change.path, "snmp/server/users")) post(change, UserEvent::SNMP_USER_ADDED, label.asString());
    else if (beginsWith(change.path, "snmp/traps/receivers"))
        post(change, UserEvent::SNMP_RECEIVER_ADDED, label.asString());
}

// The old and new values here hold the whole snmp settings, so the lists are read under "server"
// and "traps". One event is posted per label missing from the new list.
void snmpRemoved(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue) {
    post(change, UserEvent::SNMP_CHANGED);
    if (beginsWith(change.path, "snmp/server/users")) {
        postRemovedLabels(change, at(oldValue, {"server", "users"}), at(newValue, {"server", "users"}),
                          UserEvent::SNMP_USER_REMOVED);
    } else if (beginsWith(change.path, "snmp/traps/receivers")) {
        postRemovedLabels(change, at(oldValue, {"traps", "receivers"}), at(newValue, {"traps", "receivers"}),
                          UserEvent::SNMP_RECEIVER_REMOVED);
    }
}

void snmpEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue) {
    // Posted on every edit, even one where nothing differs. Users or receivers added or removed by
    // an edit get no per-label event, because only modified labels are reported.
    post(change, UserEvent::SNMP_CHANGED);
    if (changed(oldValue, newValue, {"server", "enabled"}))
        post(change, isTrue(at(newValue, {"server", "enabled"})) ? UserEvent::SNMP_AGENT_ENABLED
                                                                 : UserEvent::SNMP_AGENT_DISABLED);
    if (changed(oldValue, newValue, {"traps", "enabled"}))
        post(change, isTrue(at(newValue, {"traps", "enabled"})) ? UserEvent::SNMP_TRAPS_ENABLED
                                                                : UserEvent::SNMP_TRAPS_DISABLED);
    if (changed(oldValue, newValue, {"traps", "engineId"})) post(change, UserEvent::SNMP_ENGINE_ID_CHANGED);
    postModifiedLabels(change, at(oldValue, {"server", "users"}), at(newValue, {"server", "users"}),
                       UserEvent::SNMP_USER_MODIFIED);
    postModifiedLabels(change, at(oldValue, {"traps", "receivers"}), at(newValue, {"traps", "receivers"}),
                       UserEvent::SNMP_RECEIVER_MODIFIED);
}

// The name comes from the added data; an entry without one is posted with whatever text() gives.
void usersAdded(const ConfigChange& change) { post(change, UserEvent::USER_ADDED, text(at(change.data, {"name"}))); }

void usersRemoved(const ConfigChange& change, const Json::Value& oldValue, const Json::Value&) {
    post(change, UserEvent::USER_REMOVED, text(at(oldValue, {"name"})));
}

void usersEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue) {
    // Only the account's personal details and its permission are audited
    // here; password changes have events of their own.
    const std::string name = text(at(oldValue, {"name"}));
    // Nothing is posted when either value is null or the old account has no name.
    if (oldValue.isNull() || newValue.isNull() || name.empty()) return;
    // Posts one event however many of these fields differ; a change to any other field posts
    // nothing here.
    if (anyChanged(oldValue, newValue,
                   {{"firstName"}, {"lastName"}, {"title"}, {"division"}, {"employeeId"}, {"address"}, {"city"},
                    {"state"}, {"postalCode"}, {"country"}, {"workPhone"}, {"mobilePhone"}, {"email"},
                    {"permission"}}))
        post(change, UserEvent::USER_EDITED, name);
}

}  // namespace TvkChanges
}  // namespace GWX
}  // namespace NRV
