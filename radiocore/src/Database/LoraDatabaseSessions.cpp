// The sessions table: sessions of joined and console-added devices, their
// keys, counters and MAC settings, look-ups and deletes. Every outside value
// travels as a bound value.
#include <set>

#include "Database/BoundStatement.h"
#include "Database/DeviceStatements.h"
#include "Database/JsonText.h"
#include "Database/LoraDatabase.h"
#include "Database/SchemaLookup.h"
#include "Util/HexText.h"
#include "Util/TimeRecord.h"
#include "nrv/Logger.h"

namespace {

// Suffix that picks a session through its device: the subquery turns the bound device EUI into
// end_devices.id, and an EUI with no device yields NULL, which matches no row.
const char* const BY_DEVICE_EUI = " WHERE device_id = (SELECT id FROM end_devices WHERE device_eui = ?);";

// Session columns that updateSession writes from text members.
const std::set<std::string> sessionTextColumns = {
    "app_senc_key", "fnwk_sint_key",  "snwk_sint_key",   "nwk_senc_key",     "js_enc_key",
    "js_int_key",   "channel_mask",   "uplink_channels", "downlink_channels"};
// Session columns that updateSession also writes from floating-point members.
const std::set<std::string> sessionFrequencyColumns = {"ping_slot_frequency", "rx2_frequency", "beacon_frequency"};

// One-off client over the shared connection; each caller chooses whether a false result is logged,
// returned or ignored.
bool run(SqlDb::Connection& connection, const std::string& sql, const std::vector<SqlDb::Value>& values) {
    SqlDb::Client client(&connection);
    return client.query(sql, values, false);
}

// The one row of a single-row look-up; the empty record for none or several.
template <typename Client>
auto readSingleRow(SqlDb::Connection& connection, const std::string& sql, const SqlDb::Value& key) {
    Client client(&connection, sql, {key});
    // Only exactly one row counts: two sessions sharing a key give the same empty record as none,
    // so callers cannot tell the two cases apart.
    return client.rowCount() == 1 ? client.readRow() : decltype(client.readRow())();
}

// The value updateSession stores for a member; false when the member is not
// written. Any other integer member goes to the column of its name, when the
// table has one (`tableColumns`): names never reach the statement unchecked.
bool sessionValue(const std::string& name, const Json::Value& value, const std::set<std::string>& tableColumns,
                  std::string& column, SqlDb::Value& stored) {
    // Members from the fixed sets use their own name as the column, unquoted; only names taken
    // from the schema are quoted below.
    column = name;
    // The EUI members are renamed to their columns; a non-string value is skipped, not stored.
    if (name == "joineui" || name == "appeui") {
        if (!value.isString()) return false;
        column = name == "joineui" ? "join_eui" : "app_eui";
        // The short form: no leading zero bytes.
        stored = uint64ToHex(Lora::EUI(value.asString()).value(), 0);
    } else if (name == "dev_addr" || name == "net_id") {
        // dev_addr and net_id accept hex text cut to 32 bits or an unsigned JSON number; other
        // types are skipped.
        if (value.isString()) {
            stored = static_cast<uint32_t>(hexToUint64(value.asString(), 4));
        } else if (value.isUInt()) {
            stored = value.asUInt();
        } else {
            return false;
        }
    } else if (sessionTextColumns.count(name) != 0) {
        // A value failing isPlainJson is skipped; JSON null clears the column to empty text.
        if (!isPlainJson(value)) return false;
        stored = value.isNull() ? std::string() : value.asString();
    } else if (sessionFrequencyColumns.count(name) != 0 && value.type() == Json::realValue) {
        stored = value.asDouble();
    } else if (tableColumns.count(name) == 0) {
        return false;
    } else if (value.isInt64()) {
        column = SchemaLookup::quoteIdentifier(name);
        stored = value.asInt64();
    } else if (value.isUInt64()) {
        column = SchemaLookup::quoteIdentifier(name);
        stored = value.asUInt64();
    } else {
        return false;
    }
    return true;
}

}  // namespace

SessionRow LoraDatabase::getDeviceSessionByEui(const Lora::EUI& deviceEui) {
    // Filters on end_devices.device_eui, so the EUI must be in the same plain text form stored
    // there.
    return readSingleRow<DeviceSessionClient>(
        m_connection, std::string(DeviceStatements::SELECT_DEVICE_SESSIONS) + " WHERE end_devices.device_eui = ?;",
        deviceEui.plainText());
}

SessionRow LoraDatabase::getDeviceSessionByAddress(uint32_t devAddr) {
    return readSingleRow<DeviceSessionClient>(
        m_connection, std::string(DeviceStatements::SELECT_DEVICE_SESSIONS) + " WHERE dev_addr = ?;", devAddr);
}

SessionDetailRow LoraDatabase::getSessionByAddress(uint32_t devAddr) {
    return readSingleRow<SessionClient>(
        m_connection, std::string(DeviceStatements::SELECT_SESSION_DETAILS) + " WHERE dev_addr = ?;", devAddr);
}

bool LoraDatabase::updateSession(Json::Value& session) {
    if (!session.isObject() || !session.isMember("deveui")) return false;
    const Lora::EUI deviceEui(jsonMemberText(session, "deveui"));
    // The caller's JSON is changed: deveui is the key rather than a column, and beacon_datarate is
    // never stored, even when the table has such a column.
    session.removeMember("deveui");
    session.removeMember("beacon_datarate");

    // The column set is read from the schema on every call, not cached.
    const std::set<std::string> tableColumns = SchemaLookup::columnsOf(m_connection, "sessions");
    BoundStatement statement;
    statement.text("UPDATE sessions SET ");
    bool anyColumn = false;
    for (const std::string& name : session.getMemberNames()) {
        std::string column;
        SqlDb::Value value;
        if (!sessionValue(name, session[name], tableColumns, column, value)) continue;
        // Values are bound in the order the assignments are written; jsoncpp returns member names
        // sorted, so the SET list is alphabetical.
        statement.text(column + " = ").value(value).text(", ");
        anyColumn = true;
    }
    // With nothing writable, no statement runs and false is returned, the same result as a failed
    // query.
    if (!anyColumn) {
        NRV_LOG_DEBUG("No session setting to save for %s", deviceEui.text().c_str());
        return false;
    }
    statement.dropTrailing(", ");
    statement.text(BY_DEVICE_EUI);
    // Bound last because the suffix's placeholder comes after every SET value.
    statement.values.push_back(deviceEui.plainText());
    if (!run(m_connection, statement.sql, statement.values)) {
        NRV_LOG_ERROR("SQL Query failed to update session record");
        return false;
    }
    return true;
}

bool LoraDatabase::addSession(const Json::Value& session) {
    if (!session.isObject() || !session.isMember("deveui")) return false;
    const Lora::EUI deviceEui(jsonMemberText(session, "deveui"));
    if (deviceEui.value() == 0) return false;
    const uint32_t devAddr = static_cast<uint32_t>(hexToUint64(jsonMemberText(session, "dev_addr"), 4));
    // Zero and all-ones device addresses are refused; net_id is stored without any check.
    if (devAddr == 0 || devAddr == 0xFFFFFFFFu) return false;
    const uint32_t netId = static_cast<uint32_t>(hexToUint64(jsonMemberText(session, "net_id"), 4));
    // Only these two keys are inserted; the other key columns, the counters and the MAC settings
    // keep their table defaults until updateSession or saveSessionKeys writes them.
    const Lora::CypherKey applicationSessionKey(jsonMemberText(session, "app_senc_key"));
    const Lora::CypherKey networkSessionKey(jsonMemberText(session, "fnwk_sint_key"));

    if (!run(m_connection,
             "INSERT INTO sessions (device_id, join_eui, app_eui, dev_addr, net_id, app_senc_key, fnwk_sint_key,"
             " created_at) VALUES ((SELECT id FROM end_devices WHERE device_eui = ?), ?, ?, ?, ?, ?, ?, ?);",
             {deviceEui.plainText(), Lora::EUI(jsonMemberText(session, "joineui")).plainText(),
              Lora::EUI(jsonMemberText(session, "appeui")).plainText(), devAddr, netId,
              applicationSessionKey.text(), networkSessionKey.text(), currentIsoTime()})) {
        NRV_LOG_ERROR("SQL Query failed to add session record");
        return false;
    }
    return true;
}

void LoraDatabase::saveSessionKeys(uint32_t devAddr, const Lora::CypherKey& networkSessionKey,
                                   const Lora::CypherKey& applicationSessionKey) {
    // Matches by dev_addr, so every session with this address gets the keys and a new created_at;
    // a failure is only logged.
    if (!run(m_connection,
             "UPDATE sessions SET fnwk_sint_key = ?, app_senc_key = ?, created_at = ? WHERE dev_addr = ?;",
             {networkSessionKey.text(), applicationSessionKey.text(), currentIsoTime(), devAddr})) {
        NRV_LOG_ERROR("SQL Query failed to save session keys for device %08x", devAddr);
    }
}

void LoraDatabase::updateDownCounter(uint32_t devAddr, uint32_t counter) {
    if (!run(m_connection, "UPDATE sessions SET nwk_down_counter = ? WHERE dev_addr = ?;", {counter, devAddr})) {
        NRV_LOG_ERROR("SQL Query failed to update last seq no for device %08x", devAddr);
    }
}

void LoraDatabase::updateUpCounter(uint32_t devAddr, uint32_t counter) {
    // Unlike updateDownCounter, a failure here is neither logged nor returned.
    run(m_connection, "UPDATE sessions SET up_counter = ? WHERE dev_addr = ?;", {counter, devAddr});
}

void LoraDatabase::setSessionClassB(uint32_t devAddr, int flag) {
    // The flag is stored as given; nothing limits it to 0 or 1.
    run(m_connection, "UPDATE sessions SET is_class_b = ? WHERE dev_addr = ?;", {flag, devAddr});
}

void LoraDatabase::deleteSessionByAddress(uint32_t devAddr) {
    if (!run(m_connection, "DELETE FROM sessions WHERE dev_addr = ?;", {devAddr})) {
        NRV_LOG_ERROR("SQL Query failed to delete session");
    }
}

void LoraDatabase::deleteAllSessions() {
    if (!run(m_connection, "DELETE FROM sessions;", {})) NRV_LOG_ERROR("SQL Query failed to delete devices");
}
