// The downlink queue and the packet tables: queued downlinks, trimming and
// deletes. The rows of each received and sent frame are written by
// PacketStatements.
#include "Database/LoraDatabase.h"
#include "Util/TimeRecord.h"
#include "nrv/Logger.h"

namespace {

const int DEFAULT_TRIM_ROWS = 100;
const unsigned DEFAULT_ACK_RETRIES = 8;

bool run(SqlDb::Connection& connection, const std::string& sql, const std::vector<SqlDb::Value>& values) {
    SqlDb::Client client(&connection);
    return client.query(sql, values, false);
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
    // One text: packet inserts wait until the trim and the vacuum are done.
    if (!run(m_connection,
             "DELETE FROM uplink_packets WHERE id NOT IN (SELECT id FROM uplink_packets ORDER BY id DESC LIMIT ?);"
             "DELETE FROM downlink_packets WHERE id NOT IN"
             " (SELECT id FROM downlink_packets ORDER BY id DESC LIMIT ?);"
             "REINDEX; VACUUM;",
             {rows, rows})) {
        NRV_LOG_ERROR("SQL Query failed to trim Packet tables");
    }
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
