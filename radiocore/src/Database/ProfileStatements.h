#pragma once
// The INSERT and UPDATE statements of the four profile-like tables (network
// and device profiles, ADR policies, application networks), built from the
// JSON objects that the console and the cloud service send.
//
// Each kind lists the JSON members that may reach its table; other members
// are ignored. Members are taken in the JSON library's member order (sorted
// by name). A member whose value has a type its column cannot take makes the
// build fail, so that no half-filled statement is ever sent.
#include <json/json.h>

#include <set>
#include <string>
#include <vector>

#include "Database/BoundStatement.h"

namespace ProfileStatements {

struct Kind {
    const char* table;
    const char* noun;  // "network profile", as the failure messages name it
    std::vector<std::string> columns;
    std::set<std::string> textColumns;
    std::set<std::string> frequencyColumns;
    std::string jsonColumn;  // stored as JSON text when of jsonType
    Json::ValueType jsonType;
    std::string euiColumn;
    // Add only: columns that take any number or boolean as unsigned, and
    // booleans are refused in every other column.
    std::set<std::string> addUnsignedColumns;
    // Select the row in updates; never written by them.
    std::set<std::string> keyColumns;
};

extern const Kind NETWORK_PROFILE;
extern const Kind DEVICE_PROFILE;
extern const Kind ADR_POLICY;
extern const Kind APPLICATION_NETWORK;

// "INSERT INTO <table> (<members>, created_at, updated_at) VALUES (...)",
// both times now. False when a member cannot be stored.
bool buildInsert(const Kind& kind, const Json::Value& object, BoundStatement& statement);
// "UPDATE <table> SET <members but the keys>, updated_at = ? " (the object's
// "updated_at" when it has one, else now); the caller appends the row
// selection. False when a member cannot be stored.
bool buildUpdate(const Kind& kind, const Json::Value& object, BoundStatement& statement);

}  // namespace ProfileStatements
