/*
 * Holds the free functions that TvkChangeNotifier's three tables map controller names to, grouped
 * by the area of settings they audit. Each declaration here is registered exactly once, under one
 * controller name, in the table of its operation. Every handler gets the ConfigChange, whose path,
 * data and caller it may read. Removed and edited handlers also get the value before and after the
 * change. A handler compares these values and posts UserEvent codes through post(). An exception
 * thrown by a handler is caught and logged by the notifier, so the request still gets its answer.
 */
#pragma once
// The partner edition's change handlers, one per controller and operation.
// Each works out what a change did and posts the matching security events,
// in a fixed order, on behalf of the caller; a handler whose guard fails
// posts nothing.
#include <json/json.h>

#include "core/ChangeNotifier.h"

namespace NRV {
namespace GWX {
namespace TvkChanges {

// Network settings.
void ddnsEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue);
// Added handlers get no old or new value, because notifyAdded passes only the change. They read
// what was added from change.data and change.path, as usersAdded and snmpAdded do.
void dhcpAdded(const ConfigChange& change);
// A removed handler gets the values from before and after the removal. It can find what went by
// comparing them, as snmpRemoved does by label, or read it from the old value alone, as
// usersRemoved does.
void dhcpRemoved(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue);
void dhcpEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue);
void dnsEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue);
void natAdded(const ConfigChange& change);
void natRemoved(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue);
void natEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue);
void filtersAdded(const ConfigChange& change);
void filtersRemoved(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue);
void filtersEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue);
void greTunnelsAdded(const ConfigChange& change);
void greTunnelsRemoved(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue);
void greTunnelsEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue);
void ipsecTunnelsAdded(const ConfigChange& change);
void ipsecTunnelsRemoved(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue);
void ipsecTunnelsEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue);
// Registered under the controller name "ni" in the edited table only.
void niEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue);
void pppAdded(const ConfigChange& change);
void pppRemoved(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue);
void pppEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue);
void routesAdded(const ConfigChange& change);
void routesRemoved(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue);
void routesEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue);

// Access, accounts and serial services.
void ipPipesEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue);
void policyEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue);
void radiusEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue);
void remoteAccessEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue);
// Posts only for the entry whose old "name" is "ser-cli-serial", only when the new value is not
// null, and only when the two values differ.
void secureProtocolsEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue);
void serialEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue);
// A path ending in "sendtesttrap" posts nothing. Every other add posts SNMP_CHANGED, plus a
// per-label event when the path and a string label allow it.
void snmpAdded(const ConfigChange& change);
void snmpRemoved(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue);
void snmpEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue);
void usersAdded(const ConfigChange& change);
// Takes the removed account's name from the old value and ignores the new value.
void usersRemoved(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue);
// Posts at most one USER_EDITED per change, named by the old account name.
void usersEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue);

// System, time, logs and notifications.
void eventlogAdded(const ConfigChange& change);
void eventlogRemoved(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue);
void eventlogEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue);
void notificationEventGroupAdded(const ConfigChange& change);
void notificationEventGroupRemoved(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue);
void notificationEventGroupEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue);
void smsEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue);
void smtpEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue);
void sntpEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue);
// "stats" has a handler only in the removed table, so added and edited changes to it are only
// logged.
void statsRemoved(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue);
void syslogEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue);
void systemEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue);

}  // namespace TvkChanges
}  // namespace GWX
}  // namespace NRV
