// The end_devices table: joined and provisioned devices, their information
// texts and profile links, look-ups, counts and deletes. Every outside value
// travels as a bound value.
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>

#include "Database/BoundStatement.h"
#include "Database/JsonText.h"
#include "Database/LoraDatabase.h"
#include "Device/ProfileLists.h"
#include "Database/SchemaLookup.h"
#include "Database/SkippedStatements.h"
#include "Util/TimeRecord.h"
#include "nrv/Logger.h"
#include "nrv/Text.h"

namespace {

// The address saveJoinedDevice refuses; it is the same value NodeRow uses as NO_ROW.
const uint32_t INVALID_DEV_ADDR = 0xFFFFFFFFu;

// The JSON members that addDevice writes into end_devices ("deveui" goes to
// device_eui).
const std::vector<std::string> deviceColumnNames = {
    "deveui", "device_eui", "serial_number", "product_id", "hardware_version", "firmware_version", "name",
    "tags", "device_profile_id", "network_profile_id", "rejoin_count", "last_seen", "last_nonce"};

// Device information kept as text, whatever JSON type it arrives in.
const std::set<std::string> deviceTextColumns = {"serial_number",    "product_id", "hardware_version",
                                                 "firmware_version", "name",       "tags"};

// Tail for statements that reach a device through its session. Its one placeholder takes the
// session's dev_addr, so that value must be bound last.
const char* const BY_SESSION_ADDRESS = " WHERE end_devices.id = (SELECT device_id FROM sessions WHERE dev_addr = ?);";

// Linear search over the short list; addDevice ignores names that are not in it.
bool isListedDeviceColumn(const std::string& name) {
    for (const std::string& listed : deviceColumnNames) {
        if (listed == name) return true;
    }
    return false;
}

// Each run uses a fresh client on the connection and passes false, as every write here does; the
// answer is whether the query call succeeded.
bool run(SqlDb::Connection& connection, const BoundStatement& statement) {
    SqlDb::Client client(&connection);
    return client.query(statement.sql, statement.values, false);
}

bool run(SqlDb::Connection& connection, const std::string& sql, const std::vector<SqlDb::Value>& values) {
    SqlDb::Client client(&connection);
    return client.query(sql, values, false);
}

// The row id of the listed profile with this id; -1 when there is none. The
// profile is read under its own lock, taken before the list lock is released.
template <typename List>
int32_t profileRowId(List& list, const std::string& profileId) {
    // The profile's lock is taken while the list lock is still held, so the locks are always taken
    // list first, then profile.
    std::unique_lock<std::mutex> listLock(list.mutex());
    auto profile = list.list().find(profileId);
    // An unknown id gives -1.
    if (!profile) return -1;
    std::lock_guard<std::mutex> profileLock(profile->mutex());
    listLock.unlock();
    return profile->id;
}

// The row id of a profile named by a text member; `found` stays true when
// the member is not a text.
template <typename List>
int32_t profileRowIdOf(const Json::Value& member, List& list, bool& found) {
    // A non-text member, null or absent included, returns -1 without touching found.
    if (!member.isString()) return -1;
    const int32_t rowId = profileRowId(list, member.asString());
    // Example: a text naming the profile in row 7 gives 7 with found true; a text naming no
    // profile gives -1 with found false.
    found = rowId >= 0;
    return rowId;
}

}  // namespace

DeviceRow LoraDatabase::getDeviceByAddress(uint32_t devAddr) {
    // The columns of DeviceRow in reading order; this look-up leaves class,
    // rejoin count and nonces at their defaults.
    DeviceClient client(
        &m_connection,
        "SELECT end_devices.id, device_eui, serial_number, product_id, hardware_version, firmware_version,"
        " name, tags, device_profile_id, device_profile_updated_at, network_profile_id,"
        " network_profile_updated_at, NULL, NULL, end_devices.created_at,"
        " (SELECT uplink_packets.created_at FROM uplink_packets WHERE end_devices.id = uplink_packets.device_id"
        " ORDER BY uplink_packets.created_at DESC LIMIT 1) as last_seen, NULL, NULL"
        " FROM end_devices WHERE end_devices.id = (SELECT device_id FROM sessions WHERE sessions.dev_addr = ?);",
        {devAddr});
    // Zero rows, or more than one, give a default DeviceRow rather than an arbitrary match.
    return client.rowCount() == 1 ? client.readRow() : DeviceRow();
}

bool LoraDatabase::getDeviceAddress(const Lora::EUI& deviceEui, uint32_t& devAddr) {
    SqlDb::Client client(&m_connection);
    // The session is found through the device's row id; on failure or with no session, devAddr is
    // left as it was.
    if (!client.query("SELECT dev_addr FROM sessions"
                      " WHERE device_id = (SELECT id FROM end_devices WHERE device_eui = ?);",
                      {deviceEui.plainText()}, true)) {
        NRV_LOG_ERROR("SQL Query failed to get address from device_eui");
        return false;
    }
    if (!client.next()) return false;
    // dev_addr is read back as base-10 text, and only the first row is used.
    devAddr = static_cast<uint32_t>(std::strtoul(client.column(0).c_str(), nullptr, 10));
    return true;
}

// Answers only whether some end_devices row has this EUI; a failed query also answers false, after
// logging.
bool LoraDatabase::getDeviceRowId(const Lora::EUI& deviceEui) {
    SqlDb::Client client(&m_connection);
    if (!client.query("SELECT id FROM end_devices WHERE device_eui = ?;", {deviceEui.plainText()}, true)) {
        NRV_LOG_ERROR("SQL Query failed to get device id from devices");
        return false;
    }
    return client.rowCount() > 0;
}

bool LoraDatabase::saveJoinedDevice(uint32_t devAddr, const Lora::EUI& deviceEui, const Lora::EUI& joinEui,
                                    const Lora::EUI& applicationEui, uint32_t netId,
                                    const Lora::CypherKey& networkSessionKey,
                                    const Lora::CypherKey& applicationSessionKey, uint32_t upCounter,
                                    uint32_t downCounter, const std::string& deviceClass,
                                    const std::string& deviceProfileId, const std::string& networkProfileId) {
    // The all-ones address is rejected before any query runs.
    if (devAddr == INVALID_DEV_ADDR) {
        NRV_LOG_ERROR("Add device called with invalid address");
        return false;
    }
    const std::string eui = deviceEui.plainText();
    {
        // A device that already has a session keeps its rows.
        SqlDb::Client client(&m_connection);
        // A failed look-up does not stop the save; only a successful query that finds a session
        // returns false here.
        if (client.query("SELECT dev_addr FROM sessions"
                         " WHERE device_id = (SELECT id FROM end_devices WHERE device_eui = ?);",
                         {eui}, true) &&
            client.rowCount() > 0)
            return false;
    }
    // One timestamp serves every created_at and updated_at that this call writes, so they match
    // exactly.
    const std::string now = currentIsoTime();

    bool deviceStored;
    if (!deviceClass.empty()) {
        // Only the import of the node tables passes a class; it runs on the
        // base layout, whose end_devices still has that column.
        const char* const insertWithClass = "INSERT INTO end_devices (device_eui, class, created_at) VALUES (?, ?, ?);";
        // When end_devices has no class column, the save is abandoned before any row is written.
        if (!SchemaLookup::requireColumn(m_connection, "end_devices", "class", insertWithClass)) return false;
        deviceStored = run(m_connection, insertWithClass, {eui, deviceClass, now});
    } else {
        // Unknown profile ids are stored as row id 0, not rejected. Example: a known device
        // profile in row 3 with an unknown network profile gives 3 and 0.
        const int32_t deviceProfileRow = profileRowId(deviceProfileList(), deviceProfileId);
        const int32_t networkProfileRow = profileRowId(networkProfileList(), networkProfileId);
        const SqlDb::Value deviceProfile(deviceProfileRow >= 0 ? deviceProfileRow : 0);
        const SqlDb::Value networkProfile(networkProfileRow >= 0 ? networkProfileRow : 0);
        // Two statements run in one call. The UPDATE refreshes the profile links of an existing
        // device, then INSERT OR IGNORE adds the row only when none exists yet. The eleven values
        // follow the placeholders in order: five for the UPDATE and six for the INSERT.
        deviceStored = run(m_connection,
                           "UPDATE OR IGNORE end_devices SET device_profile_id = ?, device_profile_updated_at = ?,"
                           " network_profile_id = ?, network_profile_updated_at = ? WHERE device_eui = ?;"
                           "INSERT OR IGNORE INTO end_devices (device_eui, device_profile_id,"
                           " device_profile_updated_at, network_profile_id, network_profile_updated_at, created_at)"
                           " VALUES (?, ?, ?, ?, ?, ?);",
                           {deviceProfile, now, networkProfile, now, eui, eui, deviceProfile, now, networkProfile,
                            now, now});
    }
    if (!deviceStored) {
        NRV_LOG_ERROR("SQL Query failed to add device %s", deviceEui.text().c_str());
        return false;
    }

    // The session is tied to the device by a subquery on its EUI, so the device row must already
    // exist. The application session key goes to app_senc_key and the network session key to
    // fnwk_sint_key.
    if (!run(m_connection,
             "INSERT INTO sessions (device_id, join_eui, app_eui, dev_addr, net_id, app_senc_key, fnwk_sint_key,"
             " up_counter, nwk_down_counter, created_at)"
             " VALUES ((SELECT id FROM end_devices WHERE device_eui = ?), ?, ?, ?, ?, ?, ?, ?, ?, ?);",
             {eui, joinEui.plainText(), applicationEui.plainText(), devAddr, netId, applicationSessionKey.text(),
              networkSessionKey.text(), upCounter, downCounter, now})) {
        // The device row written above stays in place when this insert fails.
        NRV_LOG_ERROR("SQL Query failed to add session for device %s", deviceEui.text().c_str());
        return false;
    }
    return true;
}

bool LoraDatabase::addDevice(const Json::Value& device) {
    // Anything other than an object with deveui returns false without logging.
    if (!device.isObject() || !device.isMember("deveui")) return false;

    // Profile ids given as texts must name known profiles; their row ids are
    // what end_devices links to.
    bool networkProfileFound = true;
    bool deviceProfileFound = true;
    // Example: a network_profile_id given as the number 5 skips the look-up and is later bound as
    // 5 unchanged, while one given as a text must name a listed profile or the add fails.
    const int32_t networkProfileRow =
        profileRowIdOf(device["network_profile_id"], networkProfileList(), networkProfileFound);
    if (!networkProfileFound) {
        NRV_LOG_ERROR("Failed to add device record, network profile not found");
        return false;
    }
    const int32_t deviceProfileRow = profileRowIdOf(device["device_profile_id"], deviceProfileList(), deviceProfileFound);
    if (!deviceProfileFound) {
        NRV_LOG_ERROR("Failed to add device record, device profile not found");
        return false;
    }

    // Listed members that the table lacks are noted through noteSkippedStatement and left out,
    // rather than failing the insert.
    const std::set<std::string> tableColumns = SchemaLookup::columnsOf(m_connection, "end_devices");
    std::string columns;
    BoundStatement values;
    bool complete = true;
    // Columns and placeholders are built together. Each accepted member adds "column, " to one
    // list and a placeholder plus ", " to the other, so created_at closes both. Example: deveui
    // and name give columns "device_eui, name, created_at" against three placeholders.
    for (const std::string& name : device.getMemberNames()) {
        if (!isListedDeviceColumn(name)) continue;
        const std::string column = name == "deveui" ? "device_eui" : name;
        if (tableColumns.count(column) == 0) {
            noteSkippedStatement("INSERT INTO end_devices (" + column + ")", "table end_devices has no column " + column);
            continue;
        }
        const Json::Value& value = device[name];
        // deveui must be a text; it is read as a Lora::EUI and bound in its plainText form.
        if (name == "deveui") {
            if (!value.isString()) {
                complete = false;
                break;
            }
            values.value(Lora::EUI(value.asString()).plainText());
        } else if (deviceTextColumns.count(name) != 0 && isPlainJson(value)) {
            // A null text member is stored as an empty text.
            values.value(value.isNull() ? std::string() : value.asString());
        } else if (name == "network_profile_id" && value.isString()) {
            values.value(networkProfileRow);
        } else if (name == "device_profile_id" && value.isString()) {
            values.value(deviceProfileRow);
        } else if (value.type() == Json::intValue || value.type() == Json::uintValue) {
            values.value(value.asLargestInt());
        } else {
            complete = false;
            break;
        }
        columns += column + ", ";
        values.text(", ");
    }
    values.value(currentIsoTime());

    SqlDb::Client client(&m_connection);
    // The statement runs only when every member was accepted; both failures log the same message.
    if (!complete || !client.query("INSERT INTO end_devices (" + columns + "created_at) VALUES (" + values.sql + ");",
                                   values.values, false)) {
        NRV_LOG_ERROR("SQL Query failed to add device record");
        return false;
    }
    return true;
}

bool LoraDatabase::updateDeviceInfo(Json::Value& device) {
    if (!device.isObject() || !device.isMember("deveui")) return false;
    // The EUI is read before deveui is removed from the caller's object, and it stays removed even
    // when nothing is saved.
    const Lora::EUI deviceEui(jsonMemberText(device, "deveui"));
    device.removeMember("deveui");

    // Unlike addDevice, this update may also set the two updated_at texts directly.
    static const std::set<std::string> textColumns = {
        "serial_number", "product_id", "hardware_version", "firmware_version", "name", "tags",
        "device_profile_updated_at", "network_profile_updated_at"};
    BoundStatement statement;
    statement.text("UPDATE end_devices SET ");
    bool anyColumn = false;
    for (const std::string& name : device.getMemberNames()) {
        const Json::Value& value = device[name];
        // Members outside these rules are skipped silently rather than rejected.
        if (textColumns.count(name) != 0 && isPlainJson(value)) {
            statement.text(name + " = ").value(value.isNull() ? std::string() : value.asString()).text(", ");
        } else if ((name == "device_profile_id" || name == "network_profile_id") && value.isUInt()) {
            statement.text(name + " = ").value(value.asUInt()).text(", ");
        } else {
            continue;
        }
        anyColumn = true;
    }
    // With no usable member, no statement runs and false comes back, logged only at debug level.
    if (!anyColumn) {
        NRV_LOG_DEBUG("No device information to save for %s", deviceEui.text().c_str());
        return false;
    }
    // Example: name and tags give "UPDATE end_devices SET name = ?, tags = ? WHERE device_eui =
    // ?;" once the last ", " is dropped.
    statement.dropTrailing(", ");
    statement.text(" WHERE device_eui = ").value(deviceEui.plainText()).text(";");
    if (!run(m_connection, statement)) {
        NRV_LOG_ERROR("SQL Query failed to save device record");
        return false;
    }
    return true;
}

void LoraDatabase::updateDeviceFrequency(uint32_t devAddr, const std::string& column, const std::string& value) {
    BoundStatement statement;
    // The two frequency columns are written only when the table has them. The text is parsed as a
    // float, so the stored double carries float precision, and text that is not a number gives 0.
    if (column == "rx2_frequency" || column == "ping_slot_frequency") {
        const std::string head = "UPDATE end_devices SET " + column;
        if (!SchemaLookup::requireColumn(m_connection, "end_devices", column, head)) return;
        const float frequency = std::strtof(value.c_str(), nullptr);
        statement.text(head + " = ").value(static_cast<double>(frequency));
    } else if (column == "network_profile_id" || column == "device_profile_id") {
        // Changing a profile link also stamps the matching updated_at column; the id text is read
        // as base-10, giving 0 when it is not a number.
        const std::string prefix = column == "network_profile_id" ? "network_profile" : "device_profile";
        statement.text("UPDATE end_devices SET " + prefix + "_updated_at = ").value(currentIsoTime());
        statement.text(", " + column + " = ").value(std::strtoll(value.c_str(), nullptr, 10));
    } else if (deviceTextColumns.count(column) != 0) {
        // Information texts are stored as given, not read as numbers.
        statement.text("UPDATE end_devices SET " + column + " = ").value(value);
    } else if (SchemaLookup::hasColumn(m_connection, "end_devices", column)) {
        // Any other existing column is written as an integer under a quoted name.
        statement.text("UPDATE end_devices SET " + SchemaLookup::quoteIdentifier(column) + " = ")
            .value(std::strtoll(value.c_str(), nullptr, 10));
    } else {
        // Not a column of the table: the name never reaches the SQL.
        NRV_LOG_ERROR("SQL Query failed to update device field '%s' using '%s'", NRV::Text::forLog(column).c_str(),
                      NRV::Text::forLog(value).c_str());
        return;
    }
    // Each branch above leaves the SET clause open for this tail; devAddr is pushed last because
    // the tail's placeholder is the last in the statement.
    statement.text(BY_SESSION_ADDRESS);
    statement.values.push_back(devAddr);
    if (!run(m_connection, statement)) {
        NRV_LOG_ERROR("SQL Query failed to update device field '%s' using '%s'", NRV::Text::forLog(column).c_str(),
                      NRV::Text::forLog(value).c_str());
    }
}

void LoraDatabase::updateDeviceClass(uint32_t devAddr, const std::string& deviceClass) {
    const char* const sql = "UPDATE end_devices SET class = ? WHERE id = (SELECT device_id FROM sessions WHERE dev_addr = ?);";
    // On a layout without the class column, the function returns without writing.
    if (!SchemaLookup::requireColumn(m_connection, "end_devices", "class", sql)) return;
    if (!run(m_connection, sql, {deviceClass, devAddr})) {
        NRV_LOG_ERROR("SQL Query failed to update device class for device %08x", devAddr);
    }
}

void LoraDatabase::updateJoinTime(uint32_t devAddr) {
    const char* const sql = "UPDATE end_devices SET jointime = ? WHERE id = (SELECT device_id FROM sessions WHERE dev_addr = ?);";
    // jointime receives the current ISO time, never a value from the caller.
    if (!SchemaLookup::requireColumn(m_connection, "end_devices", "jointime", sql)) return;
    if (!run(m_connection, sql, {currentIsoTime(), devAddr})) {
        NRV_LOG_ERROR("SQL Query failed to update join time no for device %08x", devAddr);
    }
}

uint32_t LoraDatabase::countDevices() {
    DeviceCountClient client(&m_connection, "SELECT count(*) as total from end_devices");
    // 0 also when the count query yields no row.
    return client.readCount();
}

uint32_t LoraDatabase::countSessions() {
    DeviceSessionCountClient client(&m_connection, "SELECT count(*) as total from sessions");
    return client.readCount();
}

void LoraDatabase::deleteDeviceByEui(const Lora::EUI& deviceEui) {
    const std::string eui = deviceEui.plainText();
    // The session goes first and the device row last, since the other deletes reach rows through
    // end_devices or the EUI itself; all five placeholders take the same EUI.
    if (!run(m_connection,
             "DELETE FROM sessions WHERE device_id = (SELECT id FROM end_devices WHERE device_eui = ?);"
             "DELETE FROM downlink_queue WHERE device_eui = ?;"
             "DELETE FROM downlink_packets WHERE device_id = (SELECT id FROM end_devices WHERE device_eui = ?);"
             "DELETE FROM uplink_packets WHERE device_id = (SELECT id FROM end_devices WHERE device_eui = ?);"
             "DELETE FROM end_devices WHERE device_eui = ?;",
             {eui, eui, eui, eui, eui})) {
        NRV_LOG_ERROR("SQL Query failed to delete device %s", eui.c_str());
    }
}

void LoraDatabase::deleteDeviceByAddress(uint32_t devAddr) {
    // The session row goes last: the other statements find their rows
    // through it.
    if (!run(m_connection,
             "DELETE FROM end_devices WHERE id = (SELECT device_id FROM sessions WHERE dev_addr = ?);"
             "DELETE FROM downlink_queue WHERE device_id = (SELECT device_id FROM sessions WHERE dev_addr = ?);"
             "DELETE FROM downlink_packets WHERE session_id = (SELECT id FROM sessions WHERE dev_addr = ?);"
             "DELETE FROM uplink_packets WHERE session_id = (SELECT id FROM sessions WHERE dev_addr = ?);"
             "DELETE FROM sessions WHERE dev_addr = ?;",
             {devAddr, devAddr, devAddr, devAddr, devAddr})) {
        // All five statements run in one call and share one failure message.
        NRV_LOG_ERROR("SQL Query failed to delete device %08x", devAddr);
    }
}

void LoraDatabase::deleteAllDevices() {
    std::string sql =
        "DELETE FROM end_devices;DELETE FROM sessions;DELETE FROM downlink_queue;DELETE FROM downlink_packets;"
        "DELETE FROM uplink_packets;";
    const char* const deleteStatistics = "DELETE FROM device_statistics;";
    // device_statistics is cleared only when that table exists; otherwise the other five deletes
    // still run.
    if (SchemaLookup::requireTable(m_connection, "device_statistics", deleteStatistics)) sql += deleteStatistics;
    if (!run(m_connection, sql, {})) NRV_LOG_ERROR("SQL Query failed to delete devices");
}
