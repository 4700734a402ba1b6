// Change handlers of system settings, time, logs, statistics and
// notifications.
#include <nrv/SecurityEventCodes.h>

#include "session/SecurityEventPosting.h"
#include "session/TvkChangeHandlers.h"
#include "session/TvkChangeSupport.h"

namespace NRV {
namespace GWX {
namespace TvkChanges {

// Only additions under eventlog/remote that carry a string alias post, with the alias as the
// detail.
void eventlogAdded(const ConfigChange& change) {
    const Json::Value& alias = at(change.data, {"alias"});
    if (beginsWith(change.path, "eventlog/remote") && alias.isString())
        post(change, UserEvent::EVENTLOG_SERVER_ADDED, alias.asString());
}

// Posts only for a path eventlog/remote/<i> that names an existing old entry. The alias is read
// from that old entry.
void eventlogRemoved(const ConfigChange& change, const Json::Value& oldValue, const Json::Value&) {
    Json::ArrayIndex index = 0;
    if (isIndexedPath(change.path, "eventlog", "remote", oldValue, index))
        post(change, UserEvent::EVENTLOG_SERVER_REMOVED, text(at(entry(at(oldValue, {"remote"}), index), {"alias"})));
}

void eventlogEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue) {
    // The selection event posts whenever the path ends in "events", without comparing values.
    // Severity and remote are compared, so one edit may post several events.
    if (lastElement(change.path) == "events") post(change, UserEvent::EVENTLOG_SELECTION_CHANGED);
    if (changed(oldValue, newValue, {"severityLevel"})) post(change, UserEvent::EVENTLOG_SEVERITY_CHANGED);
    if (changed(oldValue, newValue, {"remote"})) post(change, UserEvent::EVENTLOG_REMOTE_CHANGED);
}

void notificationEventGroupAdded(const ConfigChange& change) {
    const Json::Value& name = at(change.data, {"name"});
    // Only additions under notificationEventGroup/groups with a string name post.
    if (beginsWith(change.path, "notificationEventGroup/groups") && name.isString())
        post(change, UserEvent::NOTIFICATION_GROUP_ADDED, name.asString());
}

void notificationEventGroupRemoved(const ConfigChange& change, const Json::Value& oldValue, const Json::Value&) {
    Json::ArrayIndex index = 0;
    if (isIndexedPath(change.path, "notificationEventGroup", "groups", oldValue, index))
        post(change, UserEvent::NOTIFICATION_GROUP_REMOVED, text(at(entry(at(oldValue, {"groups"}), index), {"name"})));
}

// Handles two cases by path. If the path mentions eventsGroups, an event-group change posts for
// each old entry whose eventGroup equals the one in change.data, so duplicates post more than once
// and an unmatched group posts nothing. Otherwise, only notificationEventGroup/groups/<i> with an
// existing old entry posts, using that entry's name.
void notificationEventGroupEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value&) {
    if (contains(change.path, "eventsGroups")) {
        const std::string group = text(at(change.data, {"eventGroup"}));
        const Json::Value& groups = at(oldValue, {"eventsGroups"});
        if (group.empty() || !groups.isArray()) return;
        for (const Json::Value& eventsGroup : groups) {
            if (text(at(eventsGroup, {"eventGroup"})) == group) API::postEventGroupChanged(caller(change), group);
        }
        return;
    }
    Json::ArrayIndex index = 0;
    if (!contains(change.path, "groups") || !isIndexedPath(change.path, "notificationEventGroup", "groups", oldValue, index))
        return;
    const std::string name = text(at(entry(at(oldValue, {"groups"}), index), {"name"}));
    if (!name.empty()) post(change, UserEvent::NOTIFICATION_GROUP_MODIFIED, name);
}

void smsEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue) {
    // The on/off event follows the new flag. SMS_CHANGED posts on any difference, and
    // SMS_OTHER_CHANGED posts only when something besides enabled differs, so toggling just
    // enabled posts two events.
    if (changed(oldValue, newValue, {"enabled"}))
        post(change, isTrue(at(newValue, {"enabled"})) ? UserEvent::SMS_ENABLED : UserEvent::SMS_DISABLED);
    if (styledDiffer(oldValue, newValue)) post(change, UserEvent::SMS_CHANGED);
    if (styledDiffer(without(oldValue, "enabled"), without(newValue, "enabled")))
        post(change, UserEvent::SMS_OTHER_CHANGED);
}

void smtpEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue) {
    // Example: toggling only enabled posts the on/off event and SMTP_CHANGED. Changing the port as
    // well posts the on/off event, SMTP_SERVER_CHANGED and SMTP_CHANGED, so SMTP_CHANGED is posted
    // once either way.
    const bool switched = changed(oldValue, newValue, {"enabled"});
    if (switched) post(change, isTrue(at(newValue, {"enabled"})) ? UserEvent::SMTP_ENABLED : UserEvent::SMTP_DISABLED);
    if (anyChanged(oldValue, newValue,
                   {{"serverAddress"}, {"serverPort"}, {"sourceEmailAddress"}, {"username"}, {"password"},
                    {"maxNumberOfEntries"}})) {
        post(change, UserEvent::SMTP_SERVER_CHANGED);
        post(change, UserEvent::SMTP_CHANGED);
    } else if (switched) {
        post(change, UserEvent::SMTP_CHANGED);
    }
}

void sntpEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue) {
    // A time-zone change also counts as a system time change.
    if (changed(oldValue, newValue, {"timeZone"})) {
        post(change, UserEvent::TIME_ZONE_CHANGED);
        post(change, UserEvent::SYSTEM_TIME_CHANGED);
    }
    if (changed(oldValue, newValue, {"enabled"}))
        post(change, isTrue(at(newValue, {"enabled"})) ? UserEvent::SNTP_ENABLED : UserEvent::SNTP_DISABLED);
    if (anyChanged(oldValue, newValue, {{"pollingTime"}, {"servers"}})) post(change, UserEvent::SNTP_SETTINGS_CHANGED);
}

void statsRemoved(const ConfigChange& change, const Json::Value&, const Json::Value&) {
    // Only the two exact history paths post. Any other removal under stats is ignored.
    if (change.path == "stats/cellHistory") post(change, UserEvent::CELLULAR_HISTORY_CLEARED);
    else if (change.path == "stats/ethHistory") post(change, UserEvent::ETHERNET_HISTORY_CLEARED);
}

void syslogEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue) {
    if (anyChanged(oldValue, newValue, {{"saveDataLimit"}, {"saveTimeout"}}))
        post(change, UserEvent::SYSLOG_LIMITS_CHANGED);
}

void systemEdited(const ConfigChange& change, const Json::Value& oldValue, const Json::Value& newValue) {
    // Decided by the request data, not by a comparison: any non-null date or datetime member posts
    // both events.
    if (!at(change.data, {"date"}).isNull() || !at(change.data, {"datetime"}).isNull()) {
        post(change, UserEvent::SYSTEM_DATE_TIME_SET);
        post(change, UserEvent::SYSTEM_TIME_CHANGED);
    }
    // Either member differing posts a single shared event.
    if (anyChanged(oldValue, newValue, {{"contact"}, {"location"}}))
        post(change, UserEvent::CONTACT_OR_LOCATION_CHANGED);
}

}  // namespace TvkChanges
}  // namespace GWX
}  // namespace NRV
