/*
 * Holds the SQL that LoraDatabase::OpenDatabase runs to bring a database to version 23: the schema
 * table with its single version row, the base tables, and a chain of migration steps, each writing
 * its own version in its final transaction. A database with no schema table, or below the minimum
 * version, gets the schema table and base layout first and then every step in turn. A newer one
 * gets only the steps above its stored version. The remaining texts create the DevNonce table,
 * purge sessions with the all-ones device address, and read and drop the legacy node tables.
 */
#include "Database/DatabaseSchema.h"

// Every script begins with a line break: a statement text that does not
// begin with DELETE, UPDATE or INSERT leaves the connection clean.
namespace DatabaseSchema {

// OpenDatabase compares the stored version to this text exactly. It has to equal the version the
// last entry of MIGRATION_STEPS writes: if a step 24 were appended with this left at "23", a
// database at 23 would return early and never run it.
const char* const LATEST_VERSION_TEXT = "23";

// The column's type name contains CHAR, so SQLite gives it text affinity and stores the inserted
// 23 as '23', the text OpenDatabase reads back. The single row gets rowid 1, the row each step's
// UPDATE targets. Dropping the table first means a rerun still leaves exactly one row.
const char* const CREATE_SCHEMA_TABLE = R"SQL(
DROP TABLE IF EXISTS schema;
CREATE TABLE schema (
  version CHAR[5] NOT NULL
);
INSERT INTO schema values(23);
)SQL";

// Every table is dropped before it is created, so running this on a filled database discards its
// rows. No transaction wraps it and the schema row is untouched; this is the layout below version
// 18 that the steps build on. network_statistics starts with one row: NULL lets the id
// autoincrement, then one zero for each of its 20 counter columns, then the current UTC time.
const char* const CREATE_BASE_LAYOUT = R"SQL(
DROP TABLE IF EXISTS gateways;
CREATE TABLE gateways (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  gateway_eui TEXT NOT NULL,
  protocol_version INTEGER NOT NULL,
  ip_address TEXT NOT NULL,
  ip_port TEXT NOT NULL,
  last_seen TEXT NOT NULL,
  device_count INTEGER,
  latitude FLOAT,
  longitude FLOAT,
  altitude FLOAT,
  created_at TEXT NOT NULL
);
CREATE UNIQUE INDEX gateway_eui ON gateways (gateway_eui);
CREATE INDEX gateway_ip_address ON gateways (ip_address);

DROP TABLE IF EXISTS end_devices;
CREATE TABLE end_devices (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  device_eui TEXT NOT NULL,
  serial_number TEXT DEFAULT '',
  product_id TEXT DEFAULT '',
  hardware_version TEXT DEFAULT '',
  firmware_version TEXT DEFAULT '',
  name TEXT DEFAULT '',
  tags TEXT DEFAULT '',
  class TEXT NOT NULL DEFAULT 'A',
  lorawan_version TEXT NOT NULL DEFAULT '1.0',
  rejoin_count INTEGER DEFAULT 0,
  rx1_delay INTEGER DEFAULT 1,
  rx1_datarate_offset INTEGER DEFAULT 0,
  rx2_datarate_index INTEGER DEFAULT 0,
  rx2_frequency FLOAT DEFAULT 0,
  channel_mask TEXT,
  redundancy UNSIGNED SHORT INTEGER DEFAULT 1,
  max_duty_cycle UNSIGNED SHORT INTEGER DEFAULT 0,
  downlink_dwell_time UNSIGNED SHORT INTEGER DEFAULT 0,
  uplink_dwell_time UNSIGNED SHORT INTEGER DEFAULT 0,
  max_eirp UNSIGNED SHORT INTEGER,
  uplink_channels TEXT,
  downlink_channels TEXT,
  adr_ack_limit INTEGER DEFAULT 64,
  adr_ack_delay INTEGER DEFAULT 32,
  ping_slot_periodicity INTEGER DEFAULT 0,
  ping_slot_datarate INTEGER DEFAULT 0,
  ping_slot_frequency FLOAT DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE UNIQUE INDEX device_eui ON end_devices (device_eui);

DROP TABLE IF EXISTS nonces;
CREATE TABLE nonces (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  device_id INTEGER,
  nonce INTEGER,
  count_seen INTEGER,
  first_seen TEXT NOT NULL,
  last_seen TEXT NOT NULL
);
CREATE INDEX nonces_device ON nonces (device_id);

DROP TABLE IF EXISTS uplink_packets;
CREATE TABLE uplink_packets (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  device_id INTEGER,
  gateway_id INTEGER,
  session_id INTEGER,
  protocol_version UNSIGNED SHORT INTEGER,
  rx_time TEXT,
  tmst TEXT,
  frequency FLOAT,
  channel UNSIGNED SHORT INTEGER,
  rf_chain UNSIGNED SHORT INTEGER,
  modulation TEXT,
  datarate TEXT,
  coderate TEXT,
  rssi INTEGER,
  snr FLOAT,
  data_size UNSIGNED SHORT INTEGER,
  major_version UNSIGNED SHORT INTEGER,
  message_type UNSIGNED SHORT INTEGER,
  dev_addr UNSIGNED INTEGER,
  control UNSIGNED SHORT INTEGER,
  counter UNSIGNED INTEGER,
  commands TEXT,
  port UNSIGNED SHORT INTEGER,
  data TEXT,
  mic TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX uplink_packet_device ON uplink_packets (device_id);
CREATE INDEX uplink_packet_gateway ON uplink_packets (gateway_id);
CREATE INDEX uplink_packet_session ON uplink_packets (session_id);
CREATE INDEX uplink_packet_tmst ON uplink_packets (tmst);
CREATE INDEX uplink_packet_dev_addr ON uplink_packets (dev_addr);

DROP TABLE IF EXISTS downlink_queue;
CREATE TABLE downlink_queue (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  device_id INTEGER,
  device_eui TEXT,
  data_size UNSIGNED SHORT INTEGER,
  port UNSIGNED SHORT INTEGER,
  data TEXT,
  priority UNSIGNED SHORT INTEGER,
  ack UNSIGNED SHORT INTEGER,
  rx_window UNSIGNED SHORT INTEGER,
  retry_max UNSIGNED SHORT INTEGER,
  retry_count UNSIGNED SHORT INTEGER,
  created_at TEXT NOT NULL
);
CREATE INDEX downlink_queue_device_id ON downlink_queue (device_id);
CREATE INDEX downlink_queue_device_eui ON downlink_queue (device_eui);

DROP TABLE IF EXISTS downlink_packets;
CREATE TABLE downlink_packets (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  device_id INTEGER,
  gateway_id INTEGER,
  session_id INTEGER,
  protocol_version UNSIGNED SHORT INTEGER,
  tx_time TEXT,
  tmst TEXT,
  frequency FLOAT,
  tx_power INTEGER,
  rf_chain UNSIGNED SHORT INTEGER,
  modulation TEXT,
  datarate TEXT,
  coderate TEXT,
  data_size UNSIGNED SHORT INTEGER,
  major_version UNSIGNED SHORT INTEGER,
  message_type UNSIGNED SHORT INTEGER,
  dev_addr UNSIGNED INTEGER,
  control UNSIGNED SHORT INTEGER,
  counter UNSIGNED INTEGER,
  commands TEXT,
  port UNSIGNED SHORT INTEGER,
  data TEXT,
  mic TEXT,
  rx_window UNSIGNED SHORT INTEGER,
  rx_ack_received UNSIGNED SHORT INTEGER,
  tx_ack_received UNSIGNED SHORT INTEGER,
  created_at TEXT NOT NULL
);
CREATE INDEX downlink_packet_device ON downlink_packets (device_id);
CREATE INDEX downlink_packet_gateway ON downlink_packets (gateway_id);
CREATE INDEX downlink_packet_session ON downlink_packets (session_id);
CREATE INDEX downlink_packet_tmst ON downlink_packets (tmst);
CREATE INDEX downlink_packet_dev_addr ON downlink_packets (dev_addr);

DROP TABLE IF EXISTS sessions;
CREATE TABLE sessions (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  device_id INTEGER,
  join_eui TEXT,
  app_eui TEXT,
  dev_addr UNSIGNED INTEGER,
  net_id UNSIGNED INTEGER,
  app_senc_key TEXT,
  fnwk_sint_key TEXT,
  snwk_sint_key TEXT,
  nwk_senc_key TEXT,
  js_enc_key TEXT,
  js_int_key TEXT,
  up_counter INTEGER DEFAULT 0,
  nwk_down_counter INTEGER DEFAULT 0,
  app_down_counter INTEGER DEFAULT 0,
  tx_power UNSIGNED SHORT INTEGER DEFAULT 0,
  tx_datarate UNSIGNED SHORT INTEGER DEFAULT 0,
  rx1_delay UNSIGNED SHORT INTEGER DEFAULT 1,
  rx1_datarate_offset UNSIGNED SHORT INTEGER DEFAULT 0,
  rx2_datarate_index UNSIGNED SHORT INTEGER DEFAULT 0,
  rx2_frequency FLOAT,
  channel_mask TEXT,
  redundancy UNSIGNED SHORT INTEGER DEFAULT 1,
  max_duty_cycle UNSIGNED SHORT INTEGER DEFAULT 0,
  downlink_dwell_time UNSIGNED SHORT INTEGER DEFAULT 0,
  uplink_dwell_time UNSIGNED SHORT INTEGER DEFAULT 0,
  max_eirp UNSIGNED SHORT INTEGER,
  uplink_channels TEXT,
  downlink_channels TEXT,
  adr_ack_limit UNSIGNED SHORT INTEGER,
  adr_ack_delay UNSIGNED SHORT INTEGER,
  ping_slot_periodicity INTEGER DEFAULT 0,
  ping_slot_datarate INTEGER DEFAULT 0,
  ping_slot_frequency FLOAT DEFAULT 0,
  status_battery UNSIGNED SHORT INTEGER DEFAULT 0,
  status_snr SHORT INTEGER DEFAULT 0,
  remote_join SHORT INTEGER DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE INDEX session_device ON sessions (device_id);
CREATE INDEX session_dev_addr ON sessions (dev_addr);

DROP TABLE IF EXISTS groups;
CREATE TABLE groups (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  group_eui TEXT NOT NULL,
  dev_addr UNSIGNED INTEGER,
  net_id UNSIGNED SHORT INTEGER,
  app_senc_key TEXT,
  fnwk_sint_key TEXT,
  snwk_sint_key TEXT,
  nwk_senc_key TEXT,
  app_down_counter INTEGER DEFAULT 0,
  rx2_datarate_index INTEGER DEFAULT 0,
  rx2_frequency FLOAT DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE UNIQUE INDEX group_eui ON groups (group_eui);
CREATE INDEX group_dev_addr ON groups (dev_addr);

DROP TABLE IF EXISTS group_gateways;
CREATE TABLE group_gateways (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  group_id INTEGER,
  gateway_id INTEGER
);
CREATE INDEX group_gateway_group ON group_gateways (group_id);
CREATE INDEX group_gateway_gateway ON group_gateways (gateway_id);

DROP TABLE IF EXISTS network_statistics;
CREATE TABLE network_statistics (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  mic_fails UNSIGNED INTEGER,
  crc_errors UNSIGNED INTEGER,
  join_requests INTEGER,
  join_requests_ok INTEGER,
  join_requests_nok_mic INTEGER,
  join_requests_nok_unknown INTEGER,
  join_dups UNSIGNED INTEGER,
  join_1st_wnd UNSIGNED INTEGER,
  join_2nd_wnd UNSIGNED INTEGER,
  join_dropped UNSIGNED INTEGER,
  pkt_down UNSIGNED INTEGER,
  pkt_up UNSIGNED INTEGER,
  pkt_dup UNSIGNED INTEGER,
  pkt_1st_wnd UNSIGNED INTEGER,
  pkt_2nd_wnd UNSIGNED INTEGER,
  pkt_dropped UNSIGNED INTEGER,
  tx_1st_wnd UNSIGNED INTEGER,
  tx_2nd_wnd UNSIGNED INTEGER,
  tx_ack_pkts UNSIGNED INTEGER,
  tx_ack_dups UNSIGNED INTEGER,
  created_at TEXT NOT NULL
);
INSERT INTO network_statistics VALUES (NULL, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
  strftime('%Y-%m-%dT%H:%M:%SZ', 'now'));

DROP TABLE IF EXISTS gateway_statistics;
CREATE TABLE gateway_statistics (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  gateway_id INTEGER,
  uplinks INTEGER,
  uplinks_ok INTEGER,
  uplinks_nok_mic INTEGER,
  uplinks_nok_unknown INTEGER,
  uplinks_missed INTEGER,
  downlinks INTEGER,
  downlinks_ack_requested INTEGER,
  downlinks_ack_missed INTEGER,
  rx_count INTEGER,
  rx_ok INTEGER,
  rx_forwarded INTEGER,
  ack_rate FLOAT,
  downlink_count INTEGER,
  tx_count INTEGER
);
CREATE UNIQUE INDEX gateway_statistic_gateway ON gateway_statistics (gateway_id);
)SQL";

namespace {

// Runs as two transactions. The first rebuilds the profile tables, seeding six device profiles,
// one per region, and three network profiles, one per class. Its DROP TABLE IF EXISTS lets it run
// again, which happens when the second transaction fails, since only the second moves the stored
// version. The second renames end_devices, recreates it without the per-device radio columns and
// copies the rows back, turning class A, B and anything else into network profile 1, 2 and 3, the
// insertion order of the class profiles. Index device_eui is dropped first because renaming keeps
// it on the old table under the same name.
const char* const STEP_18 = R"SQL(
BEGIN TRANSACTION;
DROP TABLE IF EXISTS device_profiles;
CREATE TABLE device_profiles (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  device_profile_id TEXT NOT NULL,
  device_profile_uuid TEXT,
  supports_class_b SHORT INTEGER DEFAULT 0,
  class_b_timeout INTEGER,
  ping_slot_periodicity UNSIGNED SHORT INTEGER,
  ping_slot_datarate UNSIGNED SHORT INTEGER,
  ping_slot_frequency FLOAT,
  supports_class_c SHORT INTEGER DEFAULT 0,
  class_c_timeout INTEGER,
  mac_version TEXT NOT NULL DEFAULT '1.0.2',
  reg_params_revision TEXT NOT NULL DEFAULT '1.0.2',
  rx1_delay INTEGER,
  rx1_datarate_offset INTEGER,
  rx2_datarate_index INTEGER,
  rx2_frequency FLOAT,
  factory_preset_freqs TEXT DEFAULT '',
  max_eirp UNSIGNED SHORT INTEGER,
  max_duty_cycle UNSIGNED SHORT,
  supports_join SHORT INTEGER DEFAULT 1,
  rf_region TEXT DEFAULT '',
  supports_32bit_f_cnt SHORT INTEGER DEFAULT 1,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX device_profile_id ON device_profiles (device_profile_id);
CREATE INDEX device_profile_uuid ON device_profiles (device_profile_uuid);
INSERT INTO device_profiles (device_profile_id, rf_region, supports_class_c, created_at, updated_at) VALUES
  ('LW102-OTA-US915', 'US915', 1, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  ('LW102-OTA-AU915', 'AU915', 1, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  ('LW102-OTA-EU868', 'EU868', 1, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  ('LW102-OTA-AS923', 'AS923', 1, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  ('LW102-OTA-IN865', 'IN865', 1, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  ('LW102-OTA-KR920', 'KR920', 1, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), strftime('%Y-%m-%dT%H:%M:%SZ', 'now'));
DROP TABLE IF EXISTS network_profiles;
CREATE TABLE network_profiles (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  network_profile_id TEXT NOT NULL,
  network_profile_uuid TEXT,
  rx1_delay UNSIGNED SHORT INTEGER,
  rx1_datarate_offset UNSIGNED SHORT INTEGER,
  rx2_datarate_index UNSIGNED SHORT INTEGER,
  rx2_frequency FLOAT,
  channel_mask TEXT,
  redundancy UNSIGNED SHORT INTEGER,
  max_duty_cycle UNSIGNED SHORT INTEGER,
  downlink_dwell_time UNSIGNED SHORT INTEGER,
  uplink_dwell_time UNSIGNED SHORT INTEGER,
  max_eirp UNSIGNED SHORT INTEGER,
  uplink_channels TEXT,
  downlink_channels TEXT,
  adr_ack_limit UNSIGNED SHORT INTEGER,
  adr_ack_delay UNSIGNED SHORT INTEGER,
  ping_slot_periodicity UNSIGNED INTEGER,
  ping_slot_datarate UNSIGNED INTEGER,
  ping_slot_frequency FLOAT,
  device_class TEXT NOT NULL DEFAULT 'A',
  class_b_timeout INTEGER,
  class_c_timeout INTEGER,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX network_profile_id ON network_profiles (network_profile_id);
CREATE INDEX network_profile_uuid ON network_profiles (network_profile_uuid);
INSERT INTO network_profiles (network_profile_id, device_class, created_at, updated_at) VALUES
  ('DEFAULT-CLASS-A', 'A', strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  ('DEFAULT-CLASS-B', 'B', strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), strftime('%Y-%m-%dT%H:%M:%SZ', 'now')),
  ('DEFAULT-CLASS-C', 'C', strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), strftime('%Y-%m-%dT%H:%M:%SZ', 'now'));
COMMIT;
BEGIN TRANSACTION;
DROP INDEX device_eui;
ALTER TABLE end_devices RENAME TO _end_devices_old;
CREATE TABLE end_devices (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  device_eui TEXT NOT NULL,
  serial_number TEXT DEFAULT '',
  product_id TEXT DEFAULT '',
  hardware_version TEXT DEFAULT '',
  firmware_version TEXT DEFAULT '',
  name TEXT DEFAULT '',
  tags TEXT DEFAULT '',
  device_profile_id INTEGER,
  device_profile_updated_at TEXT,
  network_profile_id INTEGER,
  network_profile_updated_at TEXT,
  rejoin_count INTEGER DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE UNIQUE INDEX device_eui ON end_devices (device_eui);
INSERT INTO end_devices (id, device_eui, serial_number, product_id, hardware_version, firmware_version, name, tags,
    network_profile_id, network_profile_updated_at, rejoin_count, created_at)
  SELECT id, device_eui, serial_number, product_id, hardware_version, firmware_version, name, tags,
    CASE class WHEN 'A' THEN 1 WHEN 'B' THEN 2 ELSE 3 END, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'),
    rejoin_count, created_at
  FROM _end_devices_old;
DROP TABLE _end_devices_old;
UPDATE schema SET version = '18' WHERE rowid = 1;
COMMIT;
)SQL";

// Adds the class B fields is_class_b and beacon_frequency to sessions, and recreates
// network_statistics with two more counters, pkt_ping_slot and tx_ping_slot. The old counts are
// discarded: the new table is seeded with NULL, 22 zeros (one per counter column) and the current
// time. The ALTERs, drop and reseed share one transaction, so a failure leaves the old table in
// place.
const char* const STEP_19 = R"SQL(
BEGIN TRANSACTION;
ALTER TABLE sessions ADD is_class_b SHORT INTEGER DEFAULT 0;
ALTER TABLE sessions ADD beacon_frequency FLOAT DEFAULT 0;
DROP TABLE IF EXISTS network_statistics;
CREATE TABLE network_statistics (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  mic_fails UNSIGNED INTEGER,
  crc_errors UNSIGNED INTEGER,
  join_requests INTEGER,
  join_requests_ok INTEGER,
  join_requests_nok_mic INTEGER,
  join_requests_nok_unknown INTEGER,
  join_dups UNSIGNED INTEGER,
  join_1st_wnd UNSIGNED INTEGER,
  join_2nd_wnd UNSIGNED INTEGER,
  join_dropped UNSIGNED INTEGER,
  pkt_down UNSIGNED INTEGER,
  pkt_up UNSIGNED INTEGER,
  pkt_dup UNSIGNED INTEGER,
  pkt_1st_wnd UNSIGNED INTEGER,
  pkt_2nd_wnd UNSIGNED INTEGER,
  pkt_ping_slot UNSIGNED INTEGER,
  pkt_dropped UNSIGNED INTEGER,
  tx_1st_wnd UNSIGNED INTEGER,
  tx_2nd_wnd UNSIGNED INTEGER,
  tx_ping_slot UNSIGNED INTEGER,
  tx_ack_pkts UNSIGNED INTEGER,
  tx_ack_dups UNSIGNED INTEGER,
  created_at TEXT NOT NULL
);
INSERT INTO network_statistics VALUES (NULL, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
  strftime('%Y-%m-%dT%H:%M:%SZ', 'now'));
UPDATE schema SET version = '19' WHERE rowid = 1;
COMMIT;
)SQL";

// Recreates nonces with only device_id and nonce besides the id, so every stored nonce row is
// lost; the index is dropped by name first and made again on the new table. Existing sessions get
// multicast 0 from the default.
const char* const STEP_20 = R"SQL(
BEGIN TRANSACTION;
DROP INDEX nonces_device;
DROP TABLE IF EXISTS nonces;
CREATE TABLE nonces (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  device_id INTEGER,
  nonce INTEGER
);
CREATE INDEX nonces_device ON nonces (device_id);
ALTER TABLE sessions ADD multicast SHORT INTEGER DEFAULT 0;
UPDATE schema SET version = '20' WHERE rowid = 1;
COMMIT;
)SQL";

// Existing nonce rows get app_nonce 0. After this step nonces has the columns id, device_id, nonce
// and app_nonce in that order, which step 22 relies on when it copies with SELECT *.
const char* const STEP_21 = R"SQL(
BEGIN TRANSACTION;
ALTER TABLE nonces ADD app_nonce INTEGER DEFAULT 0;
UPDATE schema SET version = '21' WHERE rowid = 1;
COMMIT;
)SQL";

const char* const STEP_22 = R"SQL(
PRAGMA foreign_keys=off;
BEGIN TRANSACTION;
DROP INDEX nonces_device;
ALTER TABLE nonces RENAME TO old_nonces;
CREATE TABLE nonces (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  device_id INTEGER UNIQUE,
  nonce INTEGER,
  app_nonce INTEGER
);
CREATE INDEX nonces_device ON nonces (device_id);
INSERT OR IGNORE INTO nonces SELECT * FROM old_nonces;
DROP TABLE old_nonces;
UPDATE schema SET version = '22' WHERE rowid = 1;
COMMIT;
PRAGMA foreign_keys=on;
)SQL";

// Adds three ADR columns to network_profiles, NULL for existing rows, plus the
// application_networks and adr_policies tables. These CREATE statements have no IF NOT EXISTS, so
// a table of either name already present makes the step fail and roll back.
const char* const STEP_23 = R"SQL(
BEGIN TRANSACTION;
ALTER TABLE network_profiles ADD adr_step INTEGER DEFAULT NULL;
ALTER TABLE network_profiles ADD adr_min_dr INTEGER DEFAULT NULL;
ALTER TABLE network_profiles ADD adr_max_dr INTEGER DEFAULT NULL;
CREATE TABLE application_networks (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  app_net_id TEXT,
  app_net_uuid TEXT,
  eui TEXT NOT NULL,
  url TEXT,
  options TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE TABLE adr_policies (
  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
  adr_policy_id TEXT NOT NULL,
  adr_policy_uuid TEXT,
  type TEXT,
  limit_type TEXT,
  limit_values TEXT,
  adr_ack_limit_type TEXT,
  adr_ack_limit_value INTEGER,
  adr_step INTEGER,
  adr_min_dr INTEGER,
  adr_max_dr INTEGER,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
UPDATE schema SET version = '23' WHERE rowid = 1;
COMMIT;
)SQL";

}  // namespace

// Kept in ascending version order. OpenDatabase walks the array from the start and runs every step
// whose version exceeds the stored one. At the first failure it rolls back, runs afterFailure when
// it is set, and stops. Each script ends by writing its own version to the schema row, which is
// how a later open knows where to resume.
const MigrationStep MIGRATION_STEPS[] = {
    {18, STEP_18, nullptr},
    {19, STEP_19, nullptr},
    {20, STEP_20, nullptr},
    {21, STEP_21, nullptr},
    {22, STEP_22, "PRAGMA foreign_keys=on;"},
    {23, STEP_23, nullptr},
};
// Derived from the array, so appending a step needs no change here.
const std::size_t MIGRATION_STEP_COUNT = sizeof MIGRATION_STEPS / sizeof MIGRATION_STEPS[0];

// IF NOT EXISTS lets OpenDatabase run this on every open. The primary key over both columns
// rejects a second insert of the same nonce for the same device: inserting nonce 7 twice for one
// EUI fails the second time.
const char* const CREATE_USED_DEV_NONCES =
    "CREATE TABLE IF NOT EXISTS used_dev_nonces (device_eui TEXT NOT NULL, nonce INTEGER NOT NULL,"
    " PRIMARY KEY (device_eui, nonce));";

// Two statements in one text. Devices go first because their subquery finds them through the
// sessions that the second statement then deletes. 4294967295 is the all-ones 32-bit dev_addr,
// equal to SessionRow::NO_ROW.
const char* const DELETE_BAD_DEVICES =
    "DELETE FROM end_devices WHERE end_devices.id IN ( SELECT device_id FROM sessions WHERE dev_addr = 4294967295);"
    "DELETE FROM sessions where dev_addr = 4294967295;";

// The inner JOIN leaves out nodes without a packets row and repeats a node once per matching
// packets row. The LEFT JOIN keeps nodes without an application key, whose appkey column is then
// NULL. The packet sequence number comes back as lastupseqno.
const char* const SELECT_LEGACY_NODES =
    "SELECT address, nodes.appeui, nodes.deveui, authenticationkey, encryptionkey, lastdownmsgseqno, lastmessagems,"
    " packets.seqno as lastupseqno, jointime, class, appkeys.appkey as appkey FROM nodes"
    " JOIN packets ON packets.node = nodes.address"
    " LEFT JOIN appkeys ON appkeys.deveui == nodes.deveui AND appkeys.appeui == nodes.appeui;";

// IF EXISTS on each table lets the drop succeed when only some legacy tables are present;
// importLegacyNodes runs it only after the allow list is written.
const char* const DROP_LEGACY_TABLES =
    "DROP TABLE IF EXISTS nodes; DROP TABLE IF EXISTS appkeys; DROP TABLE IF EXISTS network; "
    "DROP TABLE IF EXISTS packets; DROP TABLE IF EXISTS statistics; ";

}  // namespace DatabaseSchema
