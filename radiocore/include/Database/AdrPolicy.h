#pragma once
// ADR policies: named sets of adaptive-data-rate limits. The limit values are
// kept as the JSON that was stored and are not interpreted here.
#include <json/json.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Database/BinarySearchVector.h"
#include "Database/MemoryList.h"
#include "Database/Nullable.h"
#include "Database/RowSource.h"

// One row of adr_policies.
struct AdrPolicyRow {
    // "SELECT <every column in reading order> FROM <table>": the full-table
    // query adds ";", a look-up its WHERE clause.
    static const char* const SELECT_FROM;

    int32_t id = -1;
    std::string adr_policy_uuid;
    std::string adr_policy_id;
    std::string type;
    std::string limit_type;
    Json::Value limit_values;
    std::string adr_ack_limit_type;
    int32_t adr_ack_limit_value = 0;
    Nullable<int16_t> adr_step;
    Nullable<uint8_t> adr_min_dr;
    Nullable<uint8_t> adr_max_dr;
    std::string created_at;
    std::string updated_at;

    // The row from the current result row of SELECT_FROM.
    static AdrPolicyRow fromColumns(const ColumnReader& column);

    // The console's JSON form of the row (console/RowJson.cpp).
    Json::Value toJson() const;
};

class AdrPolicy : public BinarySearchVector::ElementTemplate<std::string> {
public:
    using Row = AdrPolicyRow;
    static const char* const UPDATE_KEY_MEMBER;
    static const char* const RELOAD_KEY_MEMBER;

    // limit = {"type", "values"} and adr_ack_limit = {"type", "value"} are
    // built from the row's columns.
    explicit AdrPolicy(const AdrPolicyRow& row);

    // The changes of "type", "datarate_limits", "link_adr_req_limit",
    // "adr_step", "adr_min" and "adr_max".
    static std::vector<std::function<void(AdrPolicy&)>> changesFromJson(const Json::Value& object);

    std::mutex& mutex() const { return m_mutex; }

    int32_t id = -1;
    std::string adr_policy_id;
    std::string adr_policy_uuid;
    std::string type;
    Json::Value limit;
    Json::Value adr_ack_limit;
    Nullable<int16_t> adr_step;
    Nullable<uint8_t> adr_min_dr;
    Nullable<uint8_t> adr_max_dr;
    std::string created_at;
    std::string updated_at;

private:
    mutable std::mutex m_mutex;
};

class AdrPolicyMemoryList : public MemoryList<AdrPolicy> {
public:
    explicit AdrPolicyMemoryList(bool loadNow = false, RowSource<AdrPolicyRow> source = databaseRows());

    static RowSource<AdrPolicyRow> databaseRows();
};
