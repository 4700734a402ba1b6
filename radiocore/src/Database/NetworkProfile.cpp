/*
 * Builds network profiles from network_profiles rows and turns JSON updates into lists of field
 * changes that are applied later. fromColumns reads the SELECT_FROM result by position, so that
 * column list and the indexes 0 to 24 must change together. A profile whose stored rx2 frequency
 * is null takes the channel plan's default when there is one, and the frequency change rules
 * receive the same default. Update members are matched through a fixed name-to-rule table, and
 * members with no rule are ignored. The memory list of profiles loads through its row source, and
 * does so at construction only when asked.
 */
#include "Database/NetworkProfile.h"

#include <map>

#include "Database/ColumnText.h"
#include "Database/RecordChanges.h"
#include "Util/NetworkServerConfig.h"

namespace {

using Changes = RecordChanges::Changes<NetworkProfile>;
using MemberRule = std::function<void(Changes&, const Json::Value&)>;

// Each rule binds one field pointer; the RecordChanges helper decides how a value is checked and
// turned into a change.
template <typename T>
MemberRule unsignedRule(Nullable<T> NetworkProfileFields::*field) {
    return [field](Changes& changes, const Json::Value& value) { RecordChanges::addUnsigned(changes, value, field); };
}

MemberRule frequencyRule(Nullable<float> NetworkProfileFields::*field) {
    return [field](Changes& changes, const Json::Value& value) {
        // The plan default is looked up each time a rule runs, so it follows the configuration in
        // force when the update is read.
        RecordChanges::addFloat(changes, value, field, NetworkProfile::planDefaultRx2Frequency());
    };
}

MemberRule textRule(std::string NetworkProfileFields::*field) {
    return [field](Changes& changes, const Json::Value& value) { RecordChanges::addText(changes, value, field); };
}

// The members an update may carry; each is named like its field.
const std::map<std::string, MemberRule>& memberRules() {
    // Built once on the first call and shared by every later update; id, uuid and time stamps have
    // no rule, so an update cannot change them.
    static const std::map<std::string, MemberRule> rules = {
        {"rx1_delay", unsignedRule(&NetworkProfileFields::rx1_delay)},
        {"rx1_datarate_offset", unsignedRule(&NetworkProfileFields::rx1_datarate_offset)},
        {"rx2_datarate_index", unsignedRule(&NetworkProfileFields::rx2_datarate_index)},
        {"redundancy", unsignedRule(&NetworkProfileFields::redundancy)},
        {"max_duty_cycle", unsignedRule(&NetworkProfileFields::max_duty_cycle)},
        {"downlink_dwell_time", unsignedRule(&NetworkProfileFields::downlink_dwell_time)},
        {"uplink_dwell_time", unsignedRule(&NetworkProfileFields::uplink_dwell_time)},
        {"max_eirp", unsignedRule(&NetworkProfileFields::max_eirp)},
        {"adr_ack_limit", unsignedRule(&NetworkProfileFields::adr_ack_limit)},
        {"adr_ack_delay", unsignedRule(&NetworkProfileFields::adr_ack_delay)},
        {"ping_slot_periodicity", unsignedRule(&NetworkProfileFields::ping_slot_periodicity)},
        {"ping_slot_datarate", unsignedRule(&NetworkProfileFields::ping_slot_datarate)},
        {"class_b_timeout", unsignedRule(&NetworkProfileFields::class_b_timeout)},
        {"class_c_timeout", unsignedRule(&NetworkProfileFields::class_c_timeout)},
        {"rx2_frequency", frequencyRule(&NetworkProfileFields::rx2_frequency)},
        {"ping_slot_frequency", frequencyRule(&NetworkProfileFields::ping_slot_frequency)},
        {"channel_mask", textRule(&NetworkProfileFields::channel_mask)},
        {"uplink_channels", textRule(&NetworkProfileFields::uplink_channels)},
        {"downlink_channels", textRule(&NetworkProfileFields::downlink_channels)},
        {"device_class", textRule(&NetworkProfileFields::device_class)},
    };
    return rules;
}

}  // namespace

// Twenty-five columns, read by index in fromColumns: id is 0, rx2_frequency is 6, device_class is
// 20 and updated_at is 24.
const char* const NetworkProfileRow::SELECT_FROM =
    "SELECT  id, network_profile_id, network_profile_uuid, rx1_delay, rx1_datarate_offset, rx2_datarate_index,  "
    "rx2_frequency, channel_mask, redundancy, max_duty_cycle, downlink_dwell_time, uplink_dwell_time,  "
    "max_eirp, uplink_channels, downlink_channels, adr_ack_limit, adr_ack_delay,  "
    "ping_slot_periodicity, ping_slot_datarate, ping_slot_frequency, device_class,  "
    "class_b_timeout, class_c_timeout, created_at, updated_at  FROM network_profiles";
// The same member keys both updates and reloads, matching the key the constructor gives the sorted
// vector.
const char* const NetworkProfile::UPDATE_KEY_MEMBER = "network_profile_id";
const char* const NetworkProfile::RELOAD_KEY_MEMBER = "network_profile_id";

NetworkProfileRow NetworkProfileRow::fromColumns(const ColumnReader& column) {
    using ColumnText::readNullable;
    NetworkProfileRow row;
    row.id = ColumnText::rowId(column(0));
    row.network_profile_id = column(1);
    row.network_profile_uuid = column(2);
    readNullable(row.rx1_delay, column(3));
    readNullable(row.rx1_datarate_offset, column(4));
    readNullable(row.rx2_datarate_index, column(5));
    readNullable(row.rx2_frequency, column(6));
    row.channel_mask = column(7);
    readNullable(row.redundancy, column(8));
    readNullable(row.max_duty_cycle, column(9));
    readNullable(row.downlink_dwell_time, column(10));
    readNullable(row.uplink_dwell_time, column(11));
    readNullable(row.max_eirp, column(12));
    row.uplink_channels = column(13);
    row.downlink_channels = column(14);
    readNullable(row.adr_ack_limit, column(15));
    readNullable(row.adr_ack_delay, column(16));
    readNullable(row.ping_slot_periodicity, column(17));
    readNullable(row.ping_slot_datarate, column(18));
    readNullable(row.ping_slot_frequency, column(19));
    row.device_class = column(20);
    readNullable(row.class_b_timeout, column(21));
    readNullable(row.class_c_timeout, column(22));
    row.created_at = column(23);
    row.updated_at = column(24);
    return row;
}

// The sorted vector is keyed by network_profile_id, the same member that update and reload
// messages use as their key.
NetworkProfile::NetworkProfile(const NetworkProfileRow& row)
    : BinarySearchVector::ElementTemplate<std::string>(row.network_profile_id), NetworkProfileFields(row) {
    // A stored frequency always wins; the default fills only a null one, and the field stays null
    // when the plan gives no default.
    if (rx2_frequency.isNull()) {
        Nullable<float> planDefault = planDefaultRx2Frequency();
        if (!planDefault.isNull()) rx2_frequency = planDefault;
    }
}

Nullable<float> NetworkProfile::planDefaultRx2Frequency() {
    Nullable<float> frequency;
    // Only channel plan AS923-4 with country ISRAEL has a default, 919.1; every other
    // configuration gives null.
    if (configText("lora", "channelPlan") == "AS923-4" && configText("lora", "country") == "ISRAEL")
        frequency.setValue(919.1f);
    return frequency;
}

std::vector<std::function<void(NetworkProfile&)>> NetworkProfile::changesFromJson(const Json::Value& object) {
    Changes changes;
    // A non-object yields an empty list; for an object, each member with a rule runs that rule
    // once.
    if (!object.isObject()) return changes;
    const std::map<std::string, MemberRule>& rules = memberRules();
    for (const std::string& name : object.getMemberNames()) {
        auto rule = rules.find(name);
        if (rule != rules.end()) rule->second(changes, object[name]);
    }
    return changes;
}

NetworkProfileMemoryList::NetworkProfileMemoryList(bool loadNow, RowSource<NetworkProfileRow> source)
    : MemoryList<NetworkProfile>(std::move(source)) {
    // With loadNow false the list stays empty until load is called.
    if (loadNow) load();
}
