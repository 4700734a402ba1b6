/*
 * Describes four profile-like tables as Kind records and turns a JSON object into a bound INSERT
 * or UPDATE for one of them. Each member name is first checked against the kind's column list.
 * storedValue then maps the member's value through the kind's text, frequency, JSON, EUI and
 * unsigned-on-add rules. A value that no rule accepts makes the whole build return false. Both
 * builders stamp updated_at with the current time unless an update carries its own value.
 */
#include "Database/ProfileStatements.h"

#include <optional>

#include "Database/JsonText.h"
#include "Lora/EUI.h"
#include "Util/TimeRecord.h"

namespace ProfileStatements {

// The fields, in order, are: table, noun, allowed columns, text columns, frequency columns, JSON
// column and type, EUI column, unsigned-on-add columns and key columns. Network profiles have no
// JSON, EUI or unsigned-on-add column, so every other member must be an integer, a boolean or
// null.
const Kind NETWORK_PROFILE = {
    "network_profiles",
    "network profile",
    {"network_profile_uuid", "network_profile_id", "rx1_delay", "rx1_datarate_offset", "rx2_datarate_index",
     "rx2_frequency", "channel_mask", "redundancy", "max_duty_cycle", "downlink_dwell_time", "uplink_dwell_time",
     "max_eirp", "uplink_channels", "downlink_channels", "adr_ack_limit", "adr_ack_delay", "ping_slot_periodicity",
     "ping_slot_datarate", "ping_slot_frequency", "device_class", "class_b_timeout", "class_c_timeout"},
    {"network_profile_id", "network_profile_uuid", "device_class", "channel_mask", "uplink_channels",
     "downlink_channels"},
    {"ping_slot_frequency", "rx2_frequency"},
    "",
    Json::nullValue,
    "",
    {},
    {"network_profile_id"},
};

// The four supports_* flags are the unsigned-on-add columns. An add therefore turns true into 1
// and 2.9 into 2, and refuses a boolean sent for any other device-profile column.
const Kind DEVICE_PROFILE = {
    "device_profiles",
    "device profile",
    {"device_profile_uuid", "device_profile_id", "rx1_delay", "rx1_datarate_offset", "rx2_datarate_index",
     "rx2_frequency", "supports_join", "factory_preset_freqs", "max_duty_cycle", "rf_region", "max_eirp",
     "supports_32bit_f_cnt", "mac_version", "reg_params_revision", "supports_class_b", "class_b_timeout",
     "ping_slot_periodicity", "ping_slot_datarate", "ping_slot_frequency", "supports_class_c", "class_c_timeout"},
    {"device_profile_id", "device_profile_uuid", "mac_version", "reg_params_revision", "factory_preset_freqs",
     "rf_region"},
    {"ping_slot_frequency", "rx2_frequency"},
    "",
    Json::nullValue,
    "",
    {"supports_join", "supports_32bit_f_cnt", "supports_class_b", "supports_class_c"},
    {"device_profile_id"},
};

// limit_values is stored as JSON text only when it is an array, and updates select the row by both
// the id and the uuid.
const Kind ADR_POLICY = {
    "adr_policies",
    "adr policy",
    {"adr_policy_id", "adr_policy_uuid", "type", "limit_type", "limit_values", "adr_ack_limit_type",
     "adr_ack_limit_value", "adr_step", "adr_min_dr", "adr_max_dr"},
    {"adr_policy_id", "adr_policy_uuid", "type", "limit_type", "adr_ack_limit_type"},
    {},
    "limit_values",
    Json::arrayValue,
    "",
    {},
    {"adr_policy_id", "adr_policy_uuid"},
};

// options is stored as JSON text when it is an object, and eui is rewritten through Lora::EUI into
// its plain-text form.
const Kind APPLICATION_NETWORK = {
    "application_networks",
    "application network",
    {"app_net_id", "app_net_uuid", "eui", "url", "options"},
    {"app_net_id", "app_net_uuid", "url"},
    {},
    "options",
    Json::objectValue,
    "eui",
    {},
    {"app_net_id", "app_net_uuid"},
};

namespace {

enum Use { ADD, UPDATE };

bool isInteger(const Json::Value& value) {
    return value.type() == Json::intValue || value.type() == Json::uintValue;
}

// The value a member stores in its column; none when the column cannot take
// a value of this type.
std::optional<SqlDb::Value> storedValue(const Kind& kind, const std::string& name, const Json::Value& value,
                                        Use use) {
    // Null is accepted for every column, key and text columns included, and binds SQL NULL.
    if (value.isNull()) return SqlDb::Value::null();
    if (kind.textColumns.count(name) != 0) {
        // A text column takes only values that pass isPlainJson; any other value fails here
        // instead of falling through to the number rules.
        if (!isPlainJson(value)) return std::nullopt;
        return SqlDb::Value(value.asString());
    }
    // Each special rule applies only to a matching type; a frequency sent as text, for instance,
    // falls through and fails below.
    if (kind.frequencyColumns.count(name) != 0 && value.isNumeric()) return SqlDb::Value(value.asDouble());
    if (name == kind.jsonColumn && value.type() == kind.jsonType) return SqlDb::Value(jsonToString(value));
    if (name == kind.euiColumn && value.isString()) return SqlDb::Value(Lora::EUI(value.asString()).plainText());

    // Worked case for supports_join on add: true gives 1, 7.8 gives 7, and -1 or text fails. On
    // update the same column takes only integers and booleans, so 7.8 fails.
    const bool addUnsigned = use == ADD && kind.addUnsignedColumns.count(name) != 0;
    if (addUnsigned && !isInteger(value)) {
        if (value.isBool()) return SqlDb::Value(value.asBool() ? 1 : 0);
        if (value.isNumeric() && value.asDouble() >= 0.0 && value.asDouble() < 4294967296.0)
            return SqlDb::Value(static_cast<unsigned>(value.asDouble()));
        return std::nullopt;
    }
    // Integers keep their sign and full 64-bit range; a fractional number outside a frequency
    // column fails.
    if (value.type() == Json::intValue) return SqlDb::Value(value.asLargestInt());
    if (value.type() == Json::uintValue) return SqlDb::Value(value.asLargestUInt());
    if (value.isBool()) {
        // On an add to a kind that has unsigned-on-add columns, a boolean in any other column
        // fails; updates and the other kinds store it as 1 or 0.
        if (use == ADD && !kind.addUnsignedColumns.empty() && !addUnsigned) return std::nullopt;
        return SqlDb::Value(value.asBool() ? 1 : 0);
    }
    return std::nullopt;
}

// Scans the kind's column list in order; both builders ignore member names that are not in it.
bool isListed(const Kind& kind, const std::string& name) {
    for (const std::string& column : kind.columns) {
        if (column == name) return true;
    }
    return false;
}

}  // namespace

// statement is written only after every member has converted, so a false result leaves it as it
// was passed in. An empty object still yields an insert of just created_at and updated_at, both
// with the same time.
bool buildInsert(const Kind& kind, const Json::Value& object, BoundStatement& statement) {
    if (!object.isObject()) return false;
    std::string columns;
    BoundStatement values;
    for (const std::string& name : object.getMemberNames()) {
        if (!isListed(kind, name)) continue;
        std::optional<SqlDb::Value> value = storedValue(kind, name, object[name], ADD);
        if (!value) return false;
        // The trailing ", " after each column and value lets created_at and updated_at follow
        // directly.
        columns += name + ", ";
        values.value(*value).text(", ");
    }
    const std::string now = currentIsoTime();
    values.value(now).text(", ").value(now);
    statement.text("INSERT INTO ").text(kind.table).text(" (").text(columns).text("created_at, updated_at) VALUES (");
    statement.text(values.sql).text(");");
    // The values collected separately are appended after any values statement already holds, in
    // the same order as their columns.
    statement.values.insert(statement.values.end(), values.values.begin(), values.values.end());
    return true;
}

// Unlike buildInsert, this writes into statement as it goes, so a false result leaves it partly
// built and it must be discarded. Key columns are skipped because the caller uses them to select
// the row.
bool buildUpdate(const Kind& kind, const Json::Value& object, BoundStatement& statement) {
    if (!object.isObject()) return false;
    statement.text("UPDATE ").text(kind.table).text(" SET ");
    for (const std::string& name : object.getMemberNames()) {
        if (!isListed(kind, name) || kind.keyColumns.count(name) != 0) continue;
        std::optional<SqlDb::Value> value = storedValue(kind, name, object[name], UPDATE);
        if (!value) return false;
        statement.text(name).text(" = ").value(*value).text(", ");
    }
    std::string updatedAt = currentIsoTime();
    // updated_at is in no column list, so the loop never writes it. An object's own updated_at
    // must pass isPlainJson, or the whole build fails.
    if (object.isMember("updated_at")) {
        if (!isPlainJson(object["updated_at"])) return false;
        updatedAt = object["updated_at"].asString();
    }
    // The trailing space lets the caller append its row selection directly.
    statement.text("updated_at = ").value(updatedAt).text(" ");
    return true;
}

}  // namespace ProfileStatements
