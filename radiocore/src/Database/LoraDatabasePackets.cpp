// The downlink queue and the packet tables: queued downlinks, trimming and
// deletes. The rows of each received and sent frame are written by
// PacketStatements.
#include <cstdlib>

#include "Database/LoraDatabase.h"
#include "Util/TimeRecord.h"
#include "nrv/Logger.h"

namespace {

const int DEFAULT_TRIM_ROWS = 100;
const unsigned DEFAULT_ACK_RETRIES = 8;
// Rows deleted by one statement of a trim: about a millisecond of work.
const int TRIM_CHUNK_ROWS = 500;

bool run(SqlDb::Connection& connection, const std::string& sql, const std::vector<SqlDb::Value>& values) {
    SqlDb::Client client(&connection);
    return client.query(sql, values, false);
}

// Deletes the rows of a packet table older than its `rows` newest, a few
// hundred at a time: each delete is one short statement among the packet
// writes, so the packet path never waits for a whole trim. Rows written
// while the trim runs are newer and stay.
bool trimPacketTable(SqlDb::Connection& connection, const std::string& table, int rows) {
    SqlDb::Client client(&connection);
    if (!client.query("SELECT id FROM " + table + " ORDER BY id DESC LIMIT 1 OFFSET ?;", {rows - 1}, true))
        return false;
    if (!client.next()) return true;  // no more rows than are kept
    const long long oldestKept = std::strtoll(client.column(0).c_str(), nullptr, 10);
    client.clearRows();
    const std::string deleteChunk = "DELETE FROM " + table + " WHERE id IN (SELECT id FROM " + table +
                                    " WHERE id < ? ORDER BY id LIMIT ?);";
    do {
        if (!client.query(deleteChunk, {oldestKept, TRIM_CHUNK_ROWS}, false)) return false;
    } while (client.changes() >= TRIM_CHUNK_ROWS);
    return true;
}

// An optional integer member of a downlink request; members of another type
// are ignored.
long long integerMember(const Json::Value& request, const char* name, long long fallback) {
    const Json::Value& value = request[name];
    return value.isInt64() ? value.asInt64() : fallback;
}

}  // namespace

int64_t LoraDatabase::queueDownlink(const Json::Value& request) {
    if (!request.isObject()) {
        NRV_LOG_ERROR("SQL Query failed to queue downlink missing 'deveui'");
        return -1;
    }
    const long long port = integerMember(request, "port", 1);
    const long long priority = integerMember(request, "priority", 0);
    const long long receiveWindow = integerMember(request, "rx_wnd", 0);
    const bool ack = request["ack"].isBool() && request["ack"].asBool();
    long long retryMax = ack ? DEFAULT_ACK_RETRIES : 0;
    retryMax = integerMember(request, "ack_retries", retryMax);

    if (!request["deveui"].isString()) {
        NRV_LOG_ERROR("SQL Query failed to queue downlink missing 'deveui'");
        return -1;
    }
    if (!request["data_size"].isInt64()) {
        NRV_LOG_ERROR("SQL Query failed to queue downlink missing 'data_size'");
        return -1;
    }
    if (!request["data"].isString()) {
        NRV_LOG_ERROR("SQL Query failed to queue downlink missing 'data'");
        return -1;
    }
    const std::string deviceEuiText = request["deveui"].asString();
    const std::string eui = Lora::EUI(deviceEuiText).plainText();

    SqlDb::Client client(&m_connection);
    const int64_t id = client.insert(
        "INSERT INTO downlink_queue (device_id, device_eui, data_size, port, data, priority, ack, rx_window,"
        " retry_max, retry_count, created_at) VALUES ((SELECT end_devices.id FROM end_devices WHERE device_eui = ?),"
        " ?, ?, ?, ?, ?, ?, ?, ?, 0, ?);",
        {eui, eui, request["data_size"].asInt64(), port, request["data"].asString(), priority, ack ? 1 : 0,
         receiveWindow, retryMax, currentIsoTime()});
    if (id == -1) NRV_LOG_ERROR("SQL Query failed to queue downlink packet for device %s", deviceEuiText.c_str());
    return id;
}

void LoraDatabase::deleteQueuedDownlink(int32_t entryId, const Lora::EUI& deviceEui) {
    const bool ok =
        entryId == -1
            ? run(m_connection, "DELETE FROM downlink_queue WHERE device_eui = ?;", {deviceEui.plainText()})
            : run(m_connection, "DELETE FROM downlink_queue WHERE id = ? AND device_eui = ?;",
                  {static_cast<uint32_t>(entryId), deviceEui.plainText()});
    if (!ok) NRV_LOG_ERROR("SQL Query failed to delete devices");
}

void LoraDatabase::trimPackets(int rowsToKeep) {
    const int rows = rowsToKeep > 0 ? rowsToKeep : DEFAULT_TRIM_ROWS;
    if (!trimPacketTable(m_connection, "uplink_packets", rows) || !trimPacketTable(m_connection, "downlink_packets", rows))
        NRV_LOG_ERROR("SQL Query failed to trim Packet tables");
}

void LoraDatabase::deleteJoinRequests() {
    if (!run(m_connection, "DELETE FROM uplink_packets WHERE message_type = 0;", {}))
        NRV_LOG_ERROR("SQL Query failed to delete join requests");
}

void LoraDatabase::deleteUplinkPackets() {
    if (!run(m_connection, "DELETE FROM uplink_packets WHERE message_type != 0;", {}))
        NRV_LOG_ERROR("SQL Query failed to delete devices");
}

void LoraDatabase::deleteDownlinkPackets() {
    if (!run(m_connection, "DELETE FROM downlink_packets;", {})) NRV_LOG_ERROR("SQL Query failed to delete devices");
}
