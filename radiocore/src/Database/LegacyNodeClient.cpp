/*
 * Reads rows of the older node table through a LoraDatabase client and turns each row's eleven
 * text columns into a NodeRow, using two helpers that read fixed-width hex or decimal numbers with
 * sscanf.
 */
#include "Database/LegacyNodeClient.h"

#include <cstdio>

#include "Database/Exception.h"

namespace {

bool scanHex32(const std::string& text, uint32_t& value) {
    unsigned long scanned = 0;
    // At most eight hex digits are read, so "1A2B3C4D" gives 0x1A2B3C4D and text with no hex digit
    // fails the scan.
    if (std::sscanf(text.c_str(), "%8lx", &scanned) != 1) return false;
    value = static_cast<uint32_t>(scanned);
    return true;
}

bool scanDecimal32(const std::string& text, uint32_t& value) {
    unsigned long scanned = 0;
    if (std::sscanf(text.c_str(), "%10lu", &scanned) != 1) return false;
    value = static_cast<uint32_t>(scanned);
    return true;
}

}  // namespace

NodeRow LoraDatabase::NodeClient::readRow() {
    NodeRow row;
    // With no row left, the default NodeRow comes back, and its address is NO_ROW.
    if (!next()) return row;
    if (!scanHex32(column(0), row.address)) THROW_EXCEPTION("", -1);
    row.app_eui = Lora::EUI(column(1));
    row.device_eui = Lora::EUI(column(2));
    row.network_session_key = Lora::CypherKey(column(3));
    row.application_session_key = Lora::CypherKey(column(4));
    if (!scanDecimal32(column(5), row.last_down_counter)) THROW_EXCEPTION("", -1);
    if (!scanDecimal32(column(6), row.last_message_time)) THROW_EXCEPTION("", -1);
    // An unreadable up counter is taken as 0 rather than failing the whole row, unlike the two
    // counters before it.
    if (!scanDecimal32(column(7), row.last_up_counter)) row.last_up_counter = 0;
    parseIsoTime(row.join_time, column(8));
    row.node_class = column(9);
    row.app_key_text = column(10);
    row.app_key = Lora::CypherKey(row.app_key_text);
    return row;
}
