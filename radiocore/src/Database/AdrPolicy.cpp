/*
 * Maps rows of the adr_policies table to AdrPolicy records and turns a JSON update object into a
 * list of changes for one. fromColumns reads the columns by position in the order of SELECT_FROM,
 * and the constructor folds the flat limit columns into two JSON objects. changesFromJson builds
 * closures that each set one field, so a record is only touched when they are run. The memory list
 * loads its records from a row source, either at construction or later.
 */
#include "Database/AdrPolicy.h"

#include "Database/ColumnText.h"

namespace {

// An integer member sets the field, null clears it; other types are ignored.
template <typename T>
void addNullableChange(std::vector<std::function<void(AdrPolicy&)>>& changes, const Json::Value& value,
                       Nullable<T> AdrPolicy::*field) {
    if (value.isNull()) {
        changes.push_back([field](AdrPolicy& record) { (record.*field).setNull(); });
    } else if (value.type() == Json::intValue || value.type() == Json::uintValue) {
        // Each kind of JSON integer is read through its own accessor before the cast to T.
        T number = value.type() == Json::uintValue ? static_cast<T>(value.asLargestUInt())
                                                   : static_cast<T>(value.asLargestInt());
        changes.push_back([field, number](AdrPolicy& record) { (record.*field).setValue(number); });
    }
}

}  // namespace

// This column order fixes the indices fromColumns reads: column 0 is id and column 12 is
// updated_at.
const char* const AdrPolicyRow::SELECT_FROM =
    "SELECT  id, adr_policy_id, adr_policy_uuid, type, limit_type, limit_values, adr_ack_limit_type, "
    "adr_ack_limit_value, adr_step, adr_min_dr, adr_max_dr, created_at, updated_at  FROM adr_policies";
const char* const AdrPolicy::UPDATE_KEY_MEMBER = "adr_policy_uuid";
const char* const AdrPolicy::RELOAD_KEY_MEMBER = "adr_policy_uuid";

AdrPolicyRow AdrPolicyRow::fromColumns(const ColumnReader& column) {
    AdrPolicyRow row;
    row.id = ColumnText::rowId(column(0));
    row.adr_policy_id = column(1);
    row.adr_policy_uuid = column(2);
    row.type = column(3);
    row.limit_type = column(4);
    row.limit_values = ColumnText::json(column(5));
    row.adr_ack_limit_type = column(6);
    std::string ackLimitValue = column(7);
    // An empty column gives 0; otherwise its number is cut to 32 bits, so "7" gives 7.
    row.adr_ack_limit_value = ackLimitValue.empty() ? 0 : static_cast<int32_t>(ColumnText::integer(ackLimitValue));
    // Each Nullable is set only for non-empty text, so an empty column leaves it as it was.
    ColumnText::readNullable(row.adr_step, column(8));
    ColumnText::readNullable(row.adr_min_dr, column(9));
    ColumnText::readNullable(row.adr_max_dr, column(10));
    row.created_at = column(11);
    row.updated_at = column(12);
    return row;
}

// The record's key in the binary-search vector is its uuid.
AdrPolicy::AdrPolicy(const AdrPolicyRow& row)
    : BinarySearchVector::ElementTemplate<std::string>(row.adr_policy_uuid),
      id(row.id),
      adr_policy_id(row.adr_policy_id),
      adr_policy_uuid(row.adr_policy_uuid),
      type(row.type),
      limit(Json::objectValue),
      adr_ack_limit(Json::objectValue),
      adr_step(row.adr_step),
      adr_min_dr(row.adr_min_dr),
      adr_max_dr(row.adr_max_dr),
      created_at(row.created_at),
      updated_at(row.updated_at) {
    // The flat columns become objects with type and values, and with type and value, which
    // changesFromJson replaces whole with whatever value it is given.
    limit["type"] = row.limit_type;
    limit["values"] = row.limit_values;
    adr_ack_limit["type"] = row.adr_ack_limit_type;
    adr_ack_limit["value"] = row.adr_ack_limit_value;
}

// A non-object gives no changes and unrecognised members are skipped; the JSON names differ from
// the field names, as adr_min sets adr_min_dr.
std::vector<std::function<void(AdrPolicy&)>> AdrPolicy::changesFromJson(const Json::Value& object) {
    std::vector<std::function<void(AdrPolicy&)>> changes;
    if (!object.isObject()) return changes;
    for (const std::string& name : object.getMemberNames()) {
        const Json::Value& value = object[name];
        if (name == "type") {
            std::string type = value.asString();
            changes.push_back([type](AdrPolicy& record) { record.type = type; });
        } else if (name == "datarate_limits") {
            changes.push_back([value](AdrPolicy& record) { record.limit = value; });
        } else if (name == "link_adr_req_limit") {
            changes.push_back([value](AdrPolicy& record) { record.adr_ack_limit = value; });
        } else if (name == "adr_step") {
            addNullableChange(changes, value, &AdrPolicy::adr_step);
        } else if (name == "adr_min") {
            addNullableChange(changes, value, &AdrPolicy::adr_min_dr);
        } else if (name == "adr_max") {
            addNullableChange(changes, value, &AdrPolicy::adr_max_dr);
        }
    }
    return changes;
}

AdrPolicyMemoryList::AdrPolicyMemoryList(bool loadNow, RowSource<AdrPolicyRow> source)
    : MemoryList<AdrPolicy>(std::move(source)) {
    if (loadNow) load();
}
