/*
 * Loads the single stored row of network_statistics into the running counters and builds the
 * UPDATE that writes them back. Both directions walk STORED_COLUMNS and map each column name to a
 * NetworkStatistics member through the COUNTERS table, so that list and that table must name the
 * same columns. Loading also fills the reported set from a JSON rendering of the loaded counters.
 */
#include "Database/StatsClient.h"

#include <sstream>

#include "Database/NetworkStatistics.h"
#include "Database/NumberText.h"
#include "nrv/Logger.h"

namespace {

// The stored counters in the column order of network_statistics, after id.
const char* const STORED_COLUMNS[] = {
    "mic_fails",          "crc_errors",  "join_requests", "join_requests_ok", "join_requests_nok_mic",
    "join_requests_nok_unknown", "join_dups", "join_1st_wnd", "join_2nd_wnd", "join_dropped",
    "pkt_down",           "pkt_up",      "pkt_dup",       "pkt_1st_wnd",      "pkt_2nd_wnd",
    "pkt_ping_slot",      "pkt_dropped", "tx_1st_wnd",    "tx_2nd_wnd",       "tx_ping_slot",
    "tx_ack_pkts",        "tx_ack_dups"};

// Linear search of COUNTERS by column name; entries without a column are passed over, and a name
// that matches none gives null.
uint32_t NetworkStatistics::*memberOfColumn(const char* column) {
    for (const NetworkStatistics::Counter& counter : NetworkStatistics::COUNTERS) {
        if (counter.column != nullptr && std::string(counter.column) == column) return counter.member;
    }
    return nullptr;
}

}  // namespace

LoraDatabase::StatsClient::StatsClient(SqlDb::Connection* connection)
    : LoraDatabase::Client(connection, "SELECT * FROM network_statistics;") {
    loadStatistics();
}

void LoraDatabase::StatsClient::loadStatistics() {
    if (!next()) {
        NRV_LOG_WARNING("Failed to retrieve statistics from DB");
        return;
    }
    NetworkStatistics& counters = networkStatistics();
    // Column 0 is the id, so the counters are read from index 1 onward in STORED_COLUMNS order.
    int index = 1;
    for (const char* column : STORED_COLUMNS) {
        counters.*memberOfColumn(column) = parseNumberText(this->column(index++));
    }
    // The reported set is filled from the JSON form of the counters, not member by member.
    const Json::Value json = NetworkStatistics::toJson(counters);
    NetworkStatistics::fromJson(reportedNetworkStatistics(), json);
    if (NRV::Logger::isPrintable(NRV::Logger::DEBUG_LEVEL)) {
        NRV_LOG_DEBUG("%s", json.toStyledString().c_str());
    }
}

void LoraDatabase::StatsClient::saveStatistics() {
    if (!query(saveStatement(networkStatistics()), false)) {
        NRV_LOG_ERROR("SQL Query failed to update statistics");
    }
}

std::string LoraDatabase::StatsClient::saveStatement(const NetworkStatistics& record) {
    std::ostringstream sql;
    sql << "UPDATE network_statistics SET ";
    const std::size_t count = sizeof STORED_COLUMNS / sizeof STORED_COLUMNS[0];
    // Pairs are joined by commas and the last ends with a semicolon, e.g. two columns give "UPDATE
    // network_statistics SET a = 1,b = 2;"; with no WHERE clause every row is updated.
    for (std::size_t index = 0; index < count; ++index) {
        sql << STORED_COLUMNS[index] << " = " << record.*memberOfColumn(STORED_COLUMNS[index])
            << (index + 1 < count ? "," : ";");
    }
    return sql.str();
}
