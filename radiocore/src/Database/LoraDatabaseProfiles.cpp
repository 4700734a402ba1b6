// Network profiles, device profiles, ADR policies and application networks:
// look-ups, existence tests, adds, updates and deletes. Keys travel as bound
// values, so a key text matches only itself.
#include "Database/JsonText.h"
#include "Database/LoraDatabase.h"
#include "Database/ProfileStatements.h"
#include "nrv/Logger.h"
#include "nrv/Text.h"

using ProfileStatements::Kind;

namespace {

// The first row of a look-up, or the reader's "no row" record.
template <typename Client>
auto lookUp(SqlDb::Connection& connection, const char* selectFrom, const std::string& whereColumn,
            const std::string& key) {
    // The WHERE column is joined into the SQL as text, so it must come from this code. The key is
    // bound. readRow gives the first row, or the reader's "no row" record when nothing matches.
    Client client(&connection, std::string(selectFrom) + " WHERE " + whereColumn + " = ?;", {key});
    return client.readRow();
}

// True only when the query succeeds and returns at least one row. A failed query therefore reads
// the same as "not stored".
bool anyRow(SqlDb::Connection& connection, const std::string& sql, const SqlDb::Value& key) {
    SqlDb::Client client(&connection);
    return client.query(sql, {key}, true) && client.rowCount() > 0;
}

// If building the insert fails, the query is skipped by short-circuit. Both failures log the same
// message and return false.
bool runAdd(SqlDb::Connection& connection, const Kind& kind, const Json::Value& object) {
    BoundStatement statement;
    SqlDb::Client client(&connection);
    if (!ProfileStatements::buildInsert(kind, object, statement) ||
        !client.query(statement.sql, statement.values, false)) {
        NRV_LOG_ERROR("SQL Query failed to add %s record", kind.noun);
        return false;
    }
    return true;
}

// The update of the row whose `whereColumn` holds `key`.
bool runUpdate(SqlDb::Connection& connection, const Kind& kind, const Json::Value& object,
               const std::string& whereColumn, const SqlDb::Value& key) {
    BoundStatement statement;
    SqlDb::Client client(&connection);
    // The WHERE clause is appended even when the build fails, but the statement runs only if the
    // build succeeded.
    const bool built = ProfileStatements::buildUpdate(kind, object, statement);
    statement.text("WHERE " + whereColumn + " = ").value(key).text(";");
    if (!built || !client.query(statement.sql, statement.values, false)) {
        NRV_LOG_ERROR("SQL Query failed to update %s record", kind.noun);
        return false;
    }
    return true;
}

bool runUpdateById(SqlDb::Connection& connection, const Kind& kind, const Json::Value& object) {
    // A non-object request is treated like one without an id.
    const Json::Value id = object.isObject() ? object["id"] : Json::Value();
    // The id must be null or a number in [0, 2^32). An id of 12.7 passes, while -1 and 4294967296
    // are refused before any SQL is built.
    if (!id.isNull() && !(id.isNumeric() && id.asDouble() >= 0.0 && id.asDouble() < 4294967296.0)) {
        NRV_LOG_ERROR("SQL Query failed to update %s record", kind.noun);
        return false;
    }
    // The cast truncates, so 12.7 updates row 12. A null id reads as 0.0 through asDouble, so it
    // targets id 0.
    return runUpdate(connection, kind, object, "id", static_cast<unsigned>(id.asDouble()));
}

void runDelete(SqlDb::Connection& connection, const Kind& kind, const std::string& whereColumn,
               const std::string& key) {
    SqlDb::Client client(&connection);
    // The table comes from the kind and the key is bound. A delete that matches no row still
    // succeeds and logs nothing.
    if (!client.query(std::string("DELETE FROM ") + kind.table + " WHERE " + whereColumn + " = ?;", {key}, false)) {
        NRV_LOG_ERROR("SQL Query failed to delete %s %s", kind.noun, NRV::Text::forLog(key).c_str());
    }
}

}  // namespace

NetworkProfileRow LoraDatabase::getNetworkProfile(const std::string& profileId) {
    return lookUp<NetworkProfileClient>(m_connection, NetworkProfileRow::SELECT_FROM, "network_profile_id",
                                        profileId);
}

// Despite the name, this returns only whether a row with that profile id exists.
bool LoraDatabase::getNetworkProfileRowId(const std::string& profileId) {
    return anyRow(m_connection, "SELECT id FROM network_profiles where network_profile_id = ?;", profileId);
}

bool LoraDatabase::addNetworkProfile(const Json::Value& profile) {
    // An existing row with the same network_profile_id makes the add return false without writing
    // anything.
    if (getNetworkProfileRowId(jsonMemberText(profile, "network_profile_id"))) return false;
    return runAdd(m_connection, ProfileStatements::NETWORK_PROFILE, profile);
}

// Matches the row by its numeric "id" member, whereas updateNetworkProfile matches by
// network_profile_id.
bool LoraDatabase::updateNetworkProfileById(const Json::Value& profile) {
    return runUpdateById(m_connection, ProfileStatements::NETWORK_PROFILE, profile);
}

bool LoraDatabase::updateNetworkProfile(const Json::Value& profile) {
    return runUpdate(m_connection, ProfileStatements::NETWORK_PROFILE, profile, "network_profile_id",
                     jsonMemberText(profile, "network_profile_id"));
}

void LoraDatabase::deleteNetworkProfile(const std::string& profileId) {
    runDelete(m_connection, ProfileStatements::NETWORK_PROFILE, "network_profile_id", profileId);
}

// Policies are looked up and deleted by uuid but updated by adr_policy_id.
AdrPolicyRow LoraDatabase::getAdrPolicy(const std::string& policyUuid) {
    return lookUp<AdrPolicyClient>(m_connection, AdrPolicyRow::SELECT_FROM, "adr_policy_uuid", policyUuid);
}

bool LoraDatabase::getAdrPolicyRowId(const std::string& policyId) {
    return anyRow(m_connection, "SELECT id FROM adr_policies where adr_policy_id = ?;", policyId);
}

bool LoraDatabase::getAdrPolicyRowIdByUuid(const std::string& policyUuid) {
    return anyRow(m_connection, "SELECT id FROM adr_policies where adr_policy_uuid = ?;", policyUuid);
}

bool LoraDatabase::addAdrPolicy(const Json::Value& policy) {
    // A policy is known by its uuid (the list key) and updated by its id:
    // either one already stored makes it a duplicate.
    if (getAdrPolicyRowIdByUuid(jsonMemberText(policy, "adr_policy_uuid")) ||
        getAdrPolicyRowId(jsonMemberText(policy, "adr_policy_id")))
        return false;
    // Reached only when neither the uuid nor the id is already stored.
    return runAdd(m_connection, ProfileStatements::ADR_POLICY, policy);
}

bool LoraDatabase::updateAdrPolicyById(const Json::Value& policy) {
    return runUpdateById(m_connection, ProfileStatements::ADR_POLICY, policy);
}

// Matches on adr_policy_id, not on the uuid that get and delete use.
bool LoraDatabase::updateAdrPolicy(const Json::Value& policy) {
    return runUpdate(m_connection, ProfileStatements::ADR_POLICY, policy, "adr_policy_id",
                     jsonMemberText(policy, "adr_policy_id"));
}

void LoraDatabase::deleteAdrPolicy(const std::string& policyUuid) {
    runDelete(m_connection, ProfileStatements::ADR_POLICY, "adr_policy_uuid", policyUuid);
}

ApplicationNetworkRow LoraDatabase::getApplicationNetwork(const std::string& networkUuid) {
    return lookUp<ApplicationNetworkClient>(m_connection, ApplicationNetworkRow::SELECT_FROM, "app_net_uuid",
                                            networkUuid);
}

// The EUI is compared in its plain-text form.
bool LoraDatabase::getApplicationNetworkRowIdByEui(const Lora::EUI& eui) {
    return anyRow(m_connection, "SELECT id FROM application_networks where eui = ?;", eui.plainText());
}

bool LoraDatabase::getApplicationNetworkRowId(const std::string& networkUuid) {
    return anyRow(m_connection, "SELECT id FROM application_networks where app_net_uuid = ?;", networkUuid);
}

// Duplicates are checked by app_net_uuid only. An EUI already stored under another uuid is not
// caught here.
bool LoraDatabase::addApplicationNetwork(Json::Value& network) {
    if (getApplicationNetworkRowId(jsonMemberText(network, "app_net_uuid"))) return false;
    return runAdd(m_connection, ProfileStatements::APPLICATION_NETWORK, network);
}

bool LoraDatabase::updateApplicationNetworkById(Json::Value& network) {
    return runUpdateById(m_connection, ProfileStatements::APPLICATION_NETWORK, network);
}

bool LoraDatabase::updateApplicationNetwork(Json::Value& network) {
    return runUpdate(m_connection, ProfileStatements::APPLICATION_NETWORK, network, "app_net_uuid",
                     jsonMemberText(network, "app_net_uuid"));
}

void LoraDatabase::deleteApplicationNetwork(const std::string& networkUuid) {
    runDelete(m_connection, ProfileStatements::APPLICATION_NETWORK, "app_net_uuid", networkUuid);
}

DeviceProfileRow LoraDatabase::getDeviceProfile(const std::string& profileId) {
    return lookUp<DeviceProfileClient>(m_connection, DeviceProfileRow::SELECT_FROM, "device_profile_id", profileId);
}

bool LoraDatabase::getDeviceProfileRowId(const std::string& profileId) {
    return anyRow(m_connection, "SELECT id FROM device_profiles where device_profile_id = ?;", profileId);
}

// Unlike the other adds, there is no existence check first, so a repeated device_profile_id is
// refused only if the insert itself fails.
bool LoraDatabase::addDeviceProfile(const Json::Value& profile) {
    return runAdd(m_connection, ProfileStatements::DEVICE_PROFILE, profile);
}

bool LoraDatabase::updateDeviceProfileById(const Json::Value& profile) {
    return runUpdateById(m_connection, ProfileStatements::DEVICE_PROFILE, profile);
}

// Matches the row by device_profile_id taken from the request, so the request must carry that
// member to target an existing row.
bool LoraDatabase::updateDeviceProfile(const Json::Value& profile) {
    return runUpdate(m_connection, ProfileStatements::DEVICE_PROFILE, profile, "device_profile_id",
                     jsonMemberText(profile, "device_profile_id"));
}

// Deletes by device_profile_id, the same key that getDeviceProfile uses.
void LoraDatabase::deleteDeviceProfile(const std::string& profileId) {
    runDelete(m_connection, ProfileStatements::DEVICE_PROFILE, "device_profile_id", profileId);
}
