/*
 * Validates a notification event group collection before it is saved. The recipient groups in
 * "groups" are checked one by one with validateRecipientGroup. Then every record of "eventsGroups"
 * must name one of six known event classes, carry a bounded "notifyGroup" text and have four
 * boolean flags. The first failure stops the check, and its message names the array and the index
 * of the bad element.
 */
#include "controllers/monitoring/NotificationEventGroup.h"

#include <string>

#include "controllers/monitoring/Alert.h"
#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

namespace {

const char* const NAME = "notificationEventGroup";
const char* const EVENT_CLASSES[] = {"Authentication", "Chassis", "Configuration", "Link", "Security", "Wan"};
const char* const FLAGS[] = {"enabled", "email", "sms", "snmp"};

// Compares the record's "eventGroup" exactly and case-sensitively with the table; a missing or
// non-string member reads as "" and matches none, so "wan" and 5 both fail.
bool isEventClass(const Json::Value& record) {
    const Json::Value* eventGroup = NRV::API::findMember(record, "eventGroup");
    const std::string text = eventGroup != nullptr && eventGroup->isString() ? eventGroup->asString() : "";
    for (const char* name : EVENT_CLASSES) {
        if (text == name) return true;
    }
    return false;
}

}  // namespace

NotificationEventGroup::NotificationEventGroup() : Model(Builder(NAME, NAME).resolveDefaults()) {}

NotificationEventGroup::NotificationEventGroup(const Json::Value& data)
    : Model(Builder(NAME, NAME).setDefaults(data)) {}

NotificationEventGroup::~NotificationEventGroup() = default;

bool NotificationEventGroup::doValidate() {
    if (!validateArray("groups")) return fail("recipient groups is not array");
    // Dereferenced only after validateArray has accepted the same member.
    const Json::Value& groups = *NRV::API::findMember(*this, "groups");
    for (Json::ArrayIndex i = 0; i < groups.size(); ++i) {
        const std::string index = std::to_string(i);
        if (!groups[i].isObject()) return fail("recipient group : " + index + " - is not object.");
        std::string groupError;
        if (!validateRecipientGroup(groups[i], groupError, true)) {
            // Set directly rather than through fail, so the group's own message follows the index
            // text, as in "recipient group : 2 - check failed. " and then the group error.
            errorText += "recipient group : " + index + " - check failed. " + groupError;
            errorCode = 400;
            return false;
        }
    }

    if (!validateArray("eventsGroups")) return fail("events groups is not array.");
    const Json::Value& records = *NRV::API::findMember(*this, "eventsGroups");
    for (Json::ArrayIndex i = 0; i < records.size(); ++i) {
        const std::string prefix = "event group : " + std::to_string(i);
        const Json::Value& record = records[i];
        if (!record.isObject()) return fail(prefix + " - is not object.");
        if (!isEventClass(record)) return fail(prefix + " - is unknown event group.");
        if (!validateStringIn(record, "notifyGroup", MAX_STRING_LENGTH)) {
            return fail(prefix + " - invalid notifyGroupfield.");
        }
        for (const char* flag : FLAGS) {
            if (!validateBoolIn(record, flag)) return fail(prefix + " - invalid " + flag + "field.");
        }
    }
    return true;
}

}  // namespace GWX
}  // namespace NRV
