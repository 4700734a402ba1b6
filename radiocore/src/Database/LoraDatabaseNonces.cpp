// The nonces of each device's last join and the device address ranges.
#include <cstdio>

#include "Database/Exception.h"
#include "Database/LoraDatabase.h"
#include "Database/SchemaLookup.h"
#include "Util/HexText.h"
#include "nrv/Logger.h"

namespace {

// Range bounds are stored as 8 lower-case hex digits.
std::string rangeText(uint32_t value) { return uint64ToHex(value, 8); }

bool readRangeNumber(const std::string& text, uint32_t& number) {
    unsigned long value = 0;
    if (std::sscanf(text.c_str(), "%8lx", &value) != 1) return false;
    number = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

bool LoraDatabase::saveNonce(const Lora::EUI& deviceEui, uint32_t nonce, uint32_t appNonce) {
    const std::string eui = deviceEui.plainText();
    SqlDb::Client client(&m_connection);
    // The update changes the device's row; the insert adds it when there is
    // none (device_id is unique). A device without a row gets no nonces.
    const bool ok = client.query(
        "UPDATE OR IGNORE nonces SET nonce = ?, app_nonce = ?"
        " WHERE device_id = (SELECT id FROM end_devices WHERE device_eui = ?);"
        "INSERT OR IGNORE INTO nonces (device_id, nonce, app_nonce)"
        " SELECT id, ?, ? FROM end_devices WHERE device_eui = ?;",
        {nonce, appNonce, eui, nonce, appNonce, eui}, false);
    if (!ok) NRV_LOG_ERROR("SQL Query failed to add nonce for %s", deviceEui.text().c_str());
    return ok;
}

bool LoraDatabase::addAddressRange(uint32_t start, uint32_t size) {
    const char* const insert = "INSERT INTO ranges (start, size) VALUES (?, ?);";
    if (!SchemaLookup::requireTable(m_connection, "ranges", insert)) return false;
    SqlDb::Client client(&m_connection);
    if (client.query("SELECT start FROM ranges where start = ?", {rangeText(start)}, true) && client.rowCount() > 0)
        return false;
    return client.query(insert, {rangeText(start), rangeText(size)}, false);
}

void LoraDatabase::deleteAddressRange(uint32_t start) {
    const char* const sql = "DELETE FROM ranges WHERE start = ?;";
    if (!SchemaLookup::requireTable(m_connection, "ranges", sql)) return;
    SqlDb::Client client(&m_connection);
    if (!client.query(sql, {rangeText(start)}, false)) NRV_LOG_ERROR("SQL Query failed to delete range");
}

AddressRangeList::RangeRow LoraDatabase::RangeClient::readRow() {
    AddressRangeList::RangeRow row;
    if (!next()) return row;
    if (!readRangeNumber(column(0), row.start) || !readRangeNumber(column(1), row.size)) THROW_EXCEPTION("", -1);
    return row;
}
