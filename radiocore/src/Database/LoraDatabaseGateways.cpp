// The gateways and gateway_statistics tables: one row each per gateway the
// server has heard from. Every outside value travels as a bound value.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <string>
#include <vector>

#include "Database/BoundStatement.h"
#include "Database/LoraDatabase.h"
#include "Database/RowColumns.h"
#include "Lora/GatewayStat.h"
#include "Util/HexText.h"
#include "Util/TimeRecord.h"
#include "nrv/Logger.h"

namespace {

// As stored: 16 lower-case hex digits without separators.
std::string storedEui(uint64_t eui) { return uint64ToHex(eui, 16); }

// The buffer starts zeroed, so if inet_ntop fails the returned string is empty rather than holding
// stray bytes.
std::string dottedAddress(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return text;
}

// The row id of the gateway, as a sub-query.
void appendGatewayId(BoundStatement& statement, const std::string& eui) {
    // The EUI is bound as a value. When no gateway has that EUI, the sub-query yields NULL.
    statement.text("(SELECT id FROM gateways WHERE gateway_eui = ").value(eui).text(")");
}

// Writes here pass false as the third argument, while the row look-ups in this code pass true.
bool run(SqlDb::Connection& connection, const BoundStatement& statement) {
    SqlDb::Client client(&connection);
    return client.query(statement.sql, statement.values, false);
}

// ", " between the assignments of the values the status carries.
template <typename T>
void assignIfPresent(BoundStatement& statement, bool& first, const char* assignment, const Nullable<T>& value) {
    // Null values add nothing. `first` stays true until an assignment is written, so the caller
    // can tell that no value was present, and the separator goes only between assignments.
    if (value.isNull()) return;
    if (!first) statement.text(", ");
    first = false;
    statement.text(assignment).value(SqlDb::Value(value.value()));
}

}  // namespace

// Both inserts go in one batch. INSERT OR IGNORE makes adding a known gateway a no-op, so its
// stored address, version and last_seen are not refreshed here.
void LoraDatabase::addGateway(uint64_t gatewayEui, int protocolVersion, const sockaddr_in& address) {
    const std::string eui = storedEui(gatewayEui);
    // One timestamp serves as both last_seen and created_at, so the two columns start out equal.
    const std::string now = currentIsoTime();
    BoundStatement statement;
    statement
        .text("INSERT OR IGNORE INTO gateways (id, gateway_eui, protocol_version, ip_address, ip_port, last_seen, "
              "created_at) VALUES (NULL, ")
        .value(eui).text(", ").value(protocolVersion).text(", ").value(dottedAddress(address)).text(", ")
        .value(static_cast<int>(ntohs(address.sin_port))).text(", ").value(now).text(", ").value(now).text(");")
        .text("INSERT OR IGNORE INTO gateway_statistics VALUES (NULL, ");
    appendGatewayId(statement, eui);
    // The statistics row is inserted positionally: a NULL id, the gateway id from the sub-query,
    // then fourteen zero counters. It must match the table's column order.
    statement.text(", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);");
    if (!run(m_connection, statement)) NRV_LOG_ERROR("SQL Query failed to add gateway");
}

void LoraDatabase::updateGateway(uint64_t gatewayEui, int protocolVersion, const GatewayStat& status) {
    const std::string eui = storedEui(gatewayEui);
    // last_seen and protocol_version change only when the status carries a valid time. Otherwise
    // only the counters below are written.
    if (status.time.valid) {
        BoundStatement seen;
        seen.text("UPDATE gateways SET last_seen = ").value(formatIsoTime(status.time))
            .text(", protocol_version = ").value(protocolVersion)
            .text(" WHERE gateway_eui = ").value(eui).text(";");
        if (!run(m_connection, seen)) NRV_LOG_ERROR("SQL Query failed to update gateway seen");
    }

    BoundStatement totals;
    totals.text("UPDATE gateway_statistics SET ");
    bool first = true;
    // Each present counter appends one assignment. A status holding only rxok and rxnb gives "SET
    // rx_ok = ?, rx_count = ?".
    assignIfPresent(totals, first, "downlink_count = ", status.dwnb);
    assignIfPresent(totals, first, "rx_ok = ", status.rxok);
    assignIfPresent(totals, first, "tx_count = ", status.txnb);
    assignIfPresent(totals, first, "ack_rate = ", status.ackr);
    assignIfPresent(totals, first, "rx_forwarded = ", status.rxfw);
    assignIfPresent(totals, first, "rx_count = ", status.rxnb);
    // A status without any value has nothing to store.
    if (first) return;
    // The row is found through the gateways table, so an unknown EUI updates nothing.
    totals.text(" WHERE gateway_statistics.gateway_id = ");
    appendGatewayId(totals, eui);
    totals.text(";");
    if (!run(m_connection, totals)) NRV_LOG_ERROR("SQL Query failed to update gateway status");
}

void LoraDatabase::updateGatewayPosition(uint64_t gatewayEui, const GatewayPosition& position) {
    // A position missing any one of the three coordinates leaves the stored position untouched.
    if (position.latitude.isNull() || position.longitude.isNull() || position.altitude.isNull()) return;
    BoundStatement statement;
    statement.text("UPDATE gateways SET latitude = ").value(position.latitude.value())
        .text(", longitude = ").value(position.longitude.value())
        .text(", altitude = ").value(position.altitude.value())
        .text(" WHERE gateway_eui = ").value(storedEui(gatewayEui)).text(";");
    if (!run(m_connection, statement)) NRV_LOG_ERROR("SQL Query failed to update gateway position");
}

void LoraDatabase::deleteGateway(uint64_t gatewayEui) {
    const std::string eui = storedEui(gatewayEui);
    BoundStatement statement;
    // Statistics go first, while the gateways row still exists for the sub-query to find. Deleting
    // the gateway first would leave its statistics row behind.
    statement.text("DELETE FROM gateway_statistics WHERE gateway_id = ");
    appendGatewayId(statement, eui);
    statement.text(";DELETE FROM gateways WHERE gateway_eui = ").value(eui).text(";");
    if (!run(m_connection, statement)) NRV_LOG_ERROR("SQL Query failed to delete gateway");
}

// With no further row, the default-constructed row is returned. Columns are read by position: EUI,
// protocol version, address and port.
GatewayRow LoraDatabase::GatewayClient::readRow() {
    GatewayRow row;
    if (!next()) return row;
    row.gateway_eui = hexToUint64(column(0), 8);
    row.protocol_version = RowColumns::signedNumber(column(1));
    row.ip_address = column(2);
    row.ip_port = RowColumns::signedNumber(column(3));
    return row;
}
