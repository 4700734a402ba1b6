/*
 * Holds the SQL texts of the device and session readers. Two macros share one column list and one
 * join between SELECT_DEVICE_SESSIONS and the load page, so sessionColumns reads both at the same
 * positions. The macros are undefined at the end, so nothing outside this file can use them.
 */
#include "Database/DeviceStatements.h"

namespace DeviceStatements {

// Shared by the statements below; the literal pieces join at compile time.
#define DEVICE_SESSION_COLUMNS \
    "sessions.dev_addr, end_devices.device_eui, sessions.join_eui, sessions.app_eui, net_id, app_senc_key," \
    " fnwk_sint_key, nwk_down_counter, up_counter, sessions.created_at," \
    " (SELECT uplink_packets.created_at FROM uplink_packets WHERE uplink_packets.device_id = end_devices.id" \
    " ORDER BY uplink_packets.created_at DESC LIMIT 1) as last_seen," \
    " (SELECT gateways.gateway_eui FROM uplink_packets JOIN gateways ON uplink_packets.gateway_id = gateways.id" \
    " WHERE sessions.device_id = uplink_packets.device_id" \
    " ORDER BY uplink_packets.created_at DESC, uplink_packets.snr DESC LIMIT 1) as last_gweui," \
    " device_profiles.device_profile_id, network_profiles.network_profile_id," \
    " (SELECT nonce FROM nonces WHERE end_devices.id = nonces.device_id LIMIT 1) as last_nonce," \
    " (SELECT app_nonce FROM nonces WHERE end_devices.id = nonces.device_id LIMIT 1) as last_app_nonce," \
    " sessions.multicast, name, product_id, serial_number, hardware_version, firmware_version"

// The inner join with sessions leaves out devices that have no session. The outer joins keep
// devices that have no profile, with a NULL profile id.
#define DEVICE_SESSION_TABLES \
    " FROM end_devices JOIN sessions ON sessions.device_id = end_devices.id" \
    " LEFT OUTER JOIN device_profiles ON device_profiles.id = end_devices.device_profile_id" \
    " LEFT OUTER JOIN network_profiles ON network_profiles.id = end_devices.network_profile_id"

// The last_gweui subquery takes the newest uplink and breaks ties by the highest SNR. There is no
// terminator: callers append ";" or a WHERE clause.
const char* const SELECT_DEVICE_SESSIONS = "SELECT " DEVICE_SESSION_COLUMNS DEVICE_SESSION_TABLES;

// The DevEUI comes from a subquery, so a session without a matching end_devices row reads as NULL
// rather than being dropped.
const char* const SELECT_SESSION_DETAILS =
    "SELECT sessions.id, (SELECT device_eui FROM end_devices WHERE end_devices.id = sessions.device_id),"
    " join_eui, app_eui, dev_addr, net_id, app_senc_key, fnwk_sint_key, snwk_sint_key, nwk_senc_key, js_enc_key,"
    " js_int_key, up_counter, nwk_down_counter, app_down_counter, tx_power, tx_datarate, rx1_delay,"
    " rx1_datarate_offset, rx2_datarate_index, rx2_frequency, channel_mask, redundancy, max_duty_cycle,"
    " downlink_dwell_time, uplink_dwell_time, max_eirp, uplink_channels, downlink_channels, adr_ack_limit,"
    " adr_ack_delay, ping_slot_periodicity, ping_slot_datarate, ping_slot_frequency, beacon_frequency,"
    " status_battery, status_snr, remote_join, created_at, is_class_b, multicast,"
    " (SELECT uplink_packets.created_at FROM uplink_packets WHERE sessions.device_id = uplink_packets.device_id"
    " ORDER BY uplink_packets.created_at DESC LIMIT 1)"
    " FROM sessions";

// The NULL columns hold positions, so sessionDetailColumns can read the detail block from column
// 22 with its usual indexes. Ordering by id and keeping only ids above the first parameter lets
// each page carry on where the last one ended.
const char* const SELECT_DEVICE_LOAD_PAGE =
    "SELECT " DEVICE_SESSION_COLUMNS ","
    " sessions.id, NULL, NULL, NULL, NULL, NULL, NULL, NULL, sessions.snwk_sint_key, sessions.nwk_senc_key,"
    " sessions.js_enc_key, sessions.js_int_key, NULL, NULL,"
    " sessions.app_down_counter, sessions.tx_power, sessions.tx_datarate, sessions.rx1_delay,"
    " sessions.rx1_datarate_offset, sessions.rx2_datarate_index, sessions.rx2_frequency, sessions.channel_mask,"
    " sessions.redundancy, sessions.max_duty_cycle, sessions.downlink_dwell_time, sessions.uplink_dwell_time,"
    " sessions.max_eirp, sessions.uplink_channels, sessions.downlink_channels, sessions.adr_ack_limit,"
    " sessions.adr_ack_delay, sessions.ping_slot_periodicity, sessions.ping_slot_datarate,"
    " sessions.ping_slot_frequency, sessions.beacon_frequency, sessions.status_battery, sessions.status_snr,"
    " sessions.remote_join, sessions.created_at, sessions.is_class_b, sessions.multicast, NULL,"
    " (SELECT count(*) FROM sessions AS twin WHERE twin.dev_addr = sessions.dev_addr)"
    DEVICE_SESSION_TABLES
    " WHERE sessions.id > ? ORDER BY sessions.id LIMIT ?;";

#undef DEVICE_SESSION_COLUMNS
#undef DEVICE_SESSION_TABLES

}  // namespace DeviceStatements
