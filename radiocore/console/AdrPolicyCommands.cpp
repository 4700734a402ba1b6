/*
 * Describes ADR policies to the shared record-command machinery: how rows are shown, found, added,
 * deleted and updated, and how the in-memory list follows the database. AdrCommand hands every
 * "adr" line to RecordCommands::dispatch with ADR_POLICIES. The registration object adds the word
 * "adr" to the command table during static initialisation. An update first finds the stored row by
 * UUID and writes it by row id. The listed policy is then rebuilt from the row as the database
 * holds it after the write.
 */
#include "AdrPolicyCommands.h"

#include "Streamed.h"

#include <sstream>

#include "CommandTable.h"
#include "Process/RecordLists.h"
#include "RecordCommands.h"

namespace {

// Gives "null" for an unset value and the decimal number otherwise; a step of 2 shows as "2".
template <typename T>
std::string nullableText(const Nullable<T>& value) {
    return value.isNull() ? std::string("null") : std::to_string(value.value());
}

// Gives JSON null for an unset value; otherwise the value is cast to int so the JSON holds a plain
// integer.
template <typename T>
Json::Value nullableJson(const Nullable<T>& value) {
    return value.isNull() ? Json::Value() : Json::Value(static_cast<int>(value.value()));
}

// The step and data-rate columns are wider in the rows than in the header.
const TableWriter ADR_HEADER({{"Adr Policy ID", 25}, {"ADR Policy UUID", 12}, {"Limit Type", 12}, {"Values", 12},
                              {"ADR ACK Type", 12}, {"ADR ACK Limit", 12}, {"ADR Step", 12}, {"ADR Min", 12},
                              {"ADR Max", 12}, {"Created", 22}});
// Has the same names and order as ADR_HEADER; only the widths of the step and data-rate columns
// differ.
const TableWriter ADR_ROWS({{"Adr Policy ID", 25}, {"ADR Policy UUID", 12}, {"Limit Type", 12}, {"Values", 12},
                            {"ADR ACK Type", 12}, {"ADR ACK Limit", 12}, {"ADR Step", 20}, {"ADR Min", 20},
                            {"ADR Max", 20}, {"Created", 22}});

// The cell order must match the column order of both tables, or values land under the wrong
// headings.
std::vector<std::string> adrCells(const AdrPolicyRow& row) {
    return {row.adr_policy_id,
            row.adr_policy_uuid,
            row.limit_type,
            streamed(row.limit_values),
            row.adr_ack_limit_type,
            std::to_string(row.adr_ack_limit_value),
            nullableText(row.adr_step),
            nullableText(row.adr_min_dr),
            nullableText(row.adr_max_dr),
            row.created_at};
}

// The listed policy takes what the database now holds: the list's record
// keeps the limits as objects and names the data-rate bounds differently
// from the table's columns.
void updateListedPolicy(ILoraDatabase& database, const Json::Value&, const std::string& key) {
    const AdrPolicyRow row = database.getAdrPolicy(key);
    // A row id of -1 means no stored policy has this key, and the list is left as it is.
    if (row.id == -1) return;
    Json::Value changes(Json::objectValue);
    // The list finds the record to change by this member, using the same key that found the row.
    changes[AdrPolicy::UPDATE_KEY_MEMBER] = key;
    changes["type"] = row.type;
    changes["datarate_limits"]["type"] = row.limit_type;
    changes["datarate_limits"]["values"] = row.limit_values;
    changes["link_adr_req_limit"]["type"] = row.adr_ack_limit_type;
    changes["link_adr_req_limit"]["value"] = row.adr_ack_limit_value;
    changes["adr_step"] = nullableJson(row.adr_step);
    changes["adr_min"] = nullableJson(row.adr_min_dr);
    changes["adr_max"] = nullableJson(row.adr_max_dr);
    adrPolicyList().updateFromJson(changes);
}

// The row the request's UUID names. The table's own update looks rows up by
// adr_policy_id, which the request need not carry and which several policies
// may share; the row id names exactly one.
bool updateStoredPolicy(ILoraDatabase& database, Json::Value& request) {
    const AdrPolicyRow row = database.getAdrPolicy(request["adr_policy_uuid"].asString());
    if (row.id == -1) return false;
    // Works on a copy, so the caller's request never gains the "id" member that the database
    // update keys on.
    Json::Value byRowId = request;
    byRowId["id"] = row.id;
    return database.updateAdrPolicyById(byRowId);
}

// The entries bind to RecordKind's members by position, so moving or dropping one shifts every
// later one, the two flags included.
const RecordKind<AdrPolicy, LoraDatabase::AdrPolicyClient> ADR_POLICIES{
    []() -> MemoryList<AdrPolicy>& { return adrPolicyList(); },
    ADR_HEADER,
    ADR_ROWS,
    adrCells,
    "usage: adr delete <ADR-POLICY-UUID>",
    "Adr Policy ",
    [](ILoraDatabase& database, const std::string& key) { return database.getAdrPolicyRowIdByUuid(key); },
    [](ILoraDatabase& database, const std::string& key) { database.deleteAdrPolicy(key); },
    false,
    "adr_policy_uuid",
    "Invalid json adr policy configuration, object expected",
    true,
    [](const Json::Value& request) {
        // Creating needs both ids; checkRequiredFields answers the first one missing itself, so
        // the lambda only passes on its result.
        return CommandParser::checkRequiredFields(request, {"adr_policy_id", "adr_policy_uuid"});
    },
    "Failed to create adr policy, adr_policy with ID ",
    [](ILoraDatabase& database, Json::Value& request) { return database.addAdrPolicy(request); },
    [](ILoraDatabase& database, const std::string& key) { return database.getAdrPolicy(key); },
    "Failed to create adr policy",
    [](const Json::Value& request) {
        return RecordCommands::requireMember(request, "adr_policy_uuid",
                                             "'adr_policy_uuid' required to update adr policy");
    },
    [](const std::string&) { return std::string("adr policy not found"); },
    updateStoredPolicy,
    "failed to update adr policy",
    updateListedPolicy,
};

// Built during static initialisation, so "adr" is in the table before any console line is read.
const ConsoleCommands adrRegistration(CommandOrder::ADR, {"adr"}, AdrCommand);

}  // namespace

void AdrCommand(CommandParser& parser) { RecordCommands::dispatch(parser, ADR_POLICIES); }
