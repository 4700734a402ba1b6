// Row readers of the device and session statements.
#include <cstdio>

#include "Database/ColumnText.h"
#include "Database/DeviceLoadClient.h"
#include "Database/DeviceStatements.h"
#include "Database/Exception.h"
#include "Database/LoraDatabase.h"
#include "Database/NumberText.h"
#include "Database/RowColumns.h"

using namespace RowColumns;

namespace {

// A counter column of at most ten decimal digits; false when it does not
// read as one.
bool readCounter(const std::string& text, uint32_t& counter) {
    // An empty or non-numeric column makes sscanf match nothing, so the function returns false and
    // leaves `counter` untouched.
    unsigned long value = 0;
    if (std::sscanf(text.c_str(), "%10lu", &value) != 1) return false;
    counter = static_cast<uint32_t>(value);
    return true;
}

// The SessionRow columns that start at `first`.
SessionRow sessionColumns(const SqlDb::Client& client, int first) {
    // Offsets every index by `first`, so the same reader serves statements whose SessionRow
    // columns start at 0 and those where they start later.
    const auto column = [&client, first](int index) { return client.column(first + index); };
    SessionRow row;
    row.dev_addr = unsignedNumber(column(0));
    row.device_eui = eui(column(1));
    row.join_eui = eui(column(2));
    row.app_eui = eui(column(3));
    row.net_id = static_cast<int32_t>(parseNumberText(column(4)));
    row.app_senc_key = Lora::CypherKey(column(5));
    row.fnwk_sint_key = Lora::CypherKey(column(6));
    // A guessed downlink counter would make the device drop our downlinks.
    if (!readCounter(column(7), row.nwk_down_counter)) THROW_EXCEPTION("", -1);
    // Unlike the downlink counter, an unreadable uplink counter is not fatal: it restarts at 0.
    if (!readCounter(column(8), row.up_counter)) row.up_counter = 0;
    parseIsoTime(row.created_at, column(9));
    parseIsoTime(row.last_seen, column(10));
    row.last_gateway_eui = eui(column(11));
    row.device_profile_id = column(12);
    row.network_profile_id = column(13);
    row.last_nonce = signedNumber(column(14));
    row.last_app_nonce = signedNumber(column(15));
    row.multicast = signedNumber(column(16));
    row.name = column(17);
    row.product_id = column(18);
    row.serial_number = column(19);
    row.hardware_version = column(20);
    row.firmware_version = column(21);
    return row;
}

// The SessionDetailRow columns that start at `first`.
SessionDetailRow sessionDetailColumns(const SqlDb::Client& client, int first) {
    const auto column = [&client, first](int index) { return client.column(first + index); };
    // Keeps the low eight bits of the number, e.g. 260 becomes 4.
    const auto small = [&column](int index) { return static_cast<uint8_t>(unsignedNumber(column(index))); };
    SessionDetailRow row;
    // Indexes 0 to 41 follow the column order of SELECT_SESSION_DETAILS; index 41 is its
    // newest-uplink subquery.
    row.id = unsignedNumber(column(0));
    row.device_eui = eui(column(1));
    row.join_eui = eui(column(2));
    row.app_eui = eui(column(3));
    row.dev_addr = unsignedNumber(column(4));
    row.net_id = unsignedNumber(column(5));
    row.app_senc_key = Lora::CypherKey(column(6));
    row.fnwk_sint_key = Lora::CypherKey(column(7));
    row.snwk_sint_key = Lora::CypherKey(column(8));
    row.nwk_senc_key = Lora::CypherKey(column(9));
    row.js_enc_key = Lora::CypherKey(column(10));
    row.js_int_key = Lora::CypherKey(column(11));
    row.up_counter = unsignedNumber(column(12));
    row.nwk_down_counter = unsignedNumber(column(13));
    row.app_down_counter = unsignedNumber(column(14));
    row.tx_power = unsignedNumber(column(15));
    row.tx_datarate = small(16);
    row.rx1_delay = small(17);
    row.rx1_datarate_offset = small(18);
    row.rx2_datarate_index = small(19);
    row.rx2_frequency = real(column(20));
    row.channel_mask = column(21);
    row.redundancy = small(22);
    row.max_duty_cycle = small(23);
    row.downlink_dwell_time = small(24);
    row.uplink_dwell_time = small(25);
    row.max_eirp = small(26);
    row.uplink_channels = column(27);
    row.downlink_channels = column(28);
    row.adr_ack_limit = small(29);
    row.adr_ack_delay = small(30);
    row.ping_slot_periodicity = small(31);
    row.ping_slot_datarate = small(32);
    row.ping_slot_frequency = real(column(33));
    row.beacon_frequency = real(column(34));
    row.status_battery = static_cast<uint16_t>(unsignedNumber(column(35)));
    row.status_snr = static_cast<int16_t>(signedNumber(column(36)));
    // Any nonzero value counts as a remote join.
    row.remote_join = signedNumber(column(37)) != 0;
    row.created_at = column(38);
    row.is_class_b = small(39);
    row.multicast = small(40);
    row.last_seen = column(41);
    return row;
}

}  // namespace

// When next() finds no row, a default DeviceRow is returned, so the caller must tell the end from
// a real row by its fields.
DeviceRow LoraDatabase::DeviceClient::readRow() {
    DeviceRow row;
    if (!next()) return row;
    row.id = unsignedNumber(column(0));
    row.device_eui = eui(column(1));
    row.serial_number = column(2);
    row.product_id = column(3);
    row.hardware_version = column(4);
    row.firmware_version = column(5);
    row.name = column(6);
    row.tags = column(7);
    ColumnText::readNullable(row.device_profile_id, column(8));
    row.device_profile_updated_at = column(9);
    ColumnText::readNullable(row.network_profile_id, column(10));
    row.network_profile_updated_at = column(11);
    // An empty column keeps DeviceRow's default device class instead of storing "".
    if (!column(12).empty()) row.device_class = column(12);
    row.rejoin_count = signedNumber(column(13));
    row.created_at = column(14);
    row.last_seen = column(15);
    row.last_nonce = signedNumber(column(16));
    row.last_app_nonce = signedNumber(column(17));
    return row;
}

// As in DeviceClient::readRow, a default row is returned once the rows run out.
SessionRow LoraDatabase::DeviceSessionClient::readRow() {
    return next() ? sessionColumns(*this, 0) : SessionRow();
}

SessionDetailRow LoraDatabase::SessionClient::readRow() {
    return next() ? sessionDetailColumns(*this, 0) : SessionDetailRow();
}

// The two values fill the statement's two placeholders in order: sessions.id > afterSessionId,
// then LIMIT rows. For the next page the caller passes the last sessionId it read.
DeviceLoadClient::DeviceLoadClient(SqlDb::Connection* connection, uint32_t afterSessionId, uint32_t rows)
    : Client(connection, DeviceStatements::SELECT_DEVICE_LOAD_PAGE, {afterSessionId, rows}) {}

bool DeviceLoadClient::readRow(DeviceLoadRow& row) {
    if (!next()) return false;
    // The SessionRow columns take indexes 0 to 21. The 42 detail columns follow from 22, starting
    // with sessions.id, so the twin count sits at 22 + 42 = 64.
    constexpr int DETAIL_FIRST = 22;
    constexpr int TWIN_COUNT = DETAIL_FIRST + 42;
    // Known before anything that may throw: the caller goes on after it.
    row.sessionId = unsignedNumber(column(DETAIL_FIRST));
    row.device = sessionColumns(*this, 0);
    // The identity, key and counter detail columns come back NULL; the header says these fields
    // are left empty in `session`.
    row.session = sessionDetailColumns(*this, DETAIL_FIRST);
    // The page's detail last_seen slot is NULL, so the text of the SessionRow's last_seen subquery
    // (column 10) is copied in its place.
    row.session.last_seen = column(10);
    // The count includes this session itself, so 1 means no other session shares the DevAddr.
    row.soleSession = unsignedNumber(column(TWIN_COUNT)) == 1;
    return true;
}
