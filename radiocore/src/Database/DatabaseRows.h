#pragma once
// Row records of the device, session, packet, queue and gateway statements.
// Each is filled by the row reader of its client (LoraDatabase.h); a record
// that was not filled keeps the "no row" id, unset EUIs, zero keys, zero
// numbers and empty texts.
#include <json/json.h>

#include <cstdint>
#include <string>

#include "Database/Nullable.h"
#include "Lora/CypherKey.h"
#include "Lora/EUI.h"
#include "Util/TimeRecord.h"

// One end_devices row with its derived columns.
struct DeviceRow {
    static constexpr uint32_t NO_ROW = 0xFFFFFFFFu;

    uint32_t id = NO_ROW;
    Lora::EUI device_eui;
    std::string serial_number;
    std::string product_id;
    std::string hardware_version;
    std::string firmware_version;
    std::string tags;
    std::string name;
    Nullable<int32_t> device_profile_id;  // row id of the device profile
    std::string device_profile_updated_at;
    Nullable<int32_t> network_profile_id;  // row id of the network profile
    std::string network_profile_updated_at;
    std::string device_class = "A";
    int32_t rejoin_count = 0;
    std::string created_at;
    std::string last_seen;
    int32_t last_nonce = 0;
    int32_t last_app_nonce = 0;

    // The console's JSON form of the row (console/RowJson.cpp).
    Json::Value toJson() const;
    // The text jsoncpp's stream writer prints for toJson() with that
    // indentation, written without building the object.
    std::string jsonText(const char* indent) const;
};

// One row of the device-and-session statement.
struct SessionRow {
    static constexpr uint32_t NO_ROW = 0xFFFFFFFFu;

    uint32_t dev_addr = NO_ROW;
    Lora::EUI device_eui;
    Lora::EUI join_eui;
    Lora::EUI app_eui;
    int32_t net_id = 0;
    Lora::CypherKey app_senc_key;
    Lora::CypherKey fnwk_sint_key;
    uint32_t nwk_down_counter = 0;
    uint32_t up_counter = 0;
    TimeRecord created_at;
    TimeRecord last_seen;
    Lora::EUI last_gateway_eui;
    std::string device_profile_id;
    std::string network_profile_id;
    int32_t last_nonce = 0;
    int32_t last_app_nonce = 0;
    int32_t multicast = 0;
    std::string name;
    std::string product_id;
    std::string serial_number;
    std::string hardware_version;
    std::string firmware_version;
};

// One whole sessions row.
struct SessionDetailRow {
    static constexpr uint32_t NO_ROW = 0xFFFFFFFFu;

    uint32_t id = NO_ROW;
    Lora::EUI device_eui;
    Lora::EUI join_eui;
    Lora::EUI app_eui;
    uint32_t dev_addr = 0;
    uint32_t net_id = 0;
    Lora::CypherKey app_senc_key;
    Lora::CypherKey fnwk_sint_key;
    Lora::CypherKey snwk_sint_key;
    Lora::CypherKey nwk_senc_key;
    Lora::CypherKey js_enc_key;
    Lora::CypherKey js_int_key;
    uint32_t up_counter = 0;
    uint32_t nwk_down_counter = 0;
    uint32_t app_down_counter = 0;
    uint32_t tx_power = 0;
    uint8_t tx_datarate = 0;
    uint8_t rx1_delay = 0;
    uint8_t rx1_datarate_offset = 0;
    uint8_t rx2_datarate_index = 0;
    float rx2_frequency = 0.0f;
    std::string channel_mask;
    uint8_t redundancy = 0;
    uint8_t max_duty_cycle = 0;
    uint8_t downlink_dwell_time = 0;
    uint8_t uplink_dwell_time = 0;
    uint8_t max_eirp = 0;
    std::string uplink_channels;
    std::string downlink_channels;
    uint8_t adr_ack_limit = 0;
    uint8_t adr_ack_delay = 0;
    uint8_t ping_slot_periodicity = 0;
    uint8_t ping_slot_datarate = 0;
    float ping_slot_frequency = 0.0f;
    float beacon_frequency = 0.0f;
    uint16_t status_battery = 0;
    int16_t status_snr = 0;
    bool remote_join = false;
    std::string created_at;
    uint8_t is_class_b = 0;
    uint8_t multicast = 0;
    std::string last_seen;

    // The console's JSON form of the row (console/RowJson.cpp).
    Json::Value toJson() const;
};

// One row of the combined uplink and downlink list.
struct PacketRow {
    static constexpr int32_t NO_ROW = -1;

    int32_t id = NO_ROW;
    int32_t device_id = 0;
    int32_t gateway_id = 0;
    int32_t session_id = 0;
    Lora::EUI device_eui;
    Lora::EUI gateway_eui;
    Lora::EUI app_eui;
    int32_t protocol_version = 0;
    std::string rx_time;
    uint64_t tmst = 0;
    float frequency = 0.0f;
    std::string modulation;
    std::string datarate;
    std::string coderate;
    uint8_t data_size = 0;
    uint8_t major_version = 0;
    uint8_t message_type = 0;
    uint32_t dev_addr = 0;
    int32_t control = 0;
    int32_t counter = 0;
    float snr = 0.0f;
    int32_t rssi = 0;
    std::string commands;
    int32_t port = 0;
    std::string data;
    std::string mic;
    std::string created_at;
    std::string direction;  // "up" or "down"

    // The console's JSON form of the row (console/RowJson.cpp).
    Json::Value toJson() const;
};

// One row of the uplink list.
struct UplinkPacketRow {
    static constexpr int32_t NO_ROW = -1;

    int32_t id = NO_ROW;
    int32_t device_id = 0;
    int32_t gateway_id = 0;
    int32_t session_id = 0;
    Lora::EUI device_eui;
    Lora::EUI gateway_eui;
    Lora::EUI app_eui;
    int32_t protocol_version = 0;
    std::string rx_time;
    uint64_t tmst = 0;
    float frequency = 0.0f;
    uint8_t channel = 0;
    uint8_t rf_chain = 0;
    std::string modulation;
    std::string datarate;
    std::string coderate;
    int32_t rssi = 0;
    float snr = 0.0f;
    uint8_t data_size = 0;
    uint8_t major_version = 0;
    uint8_t message_type = 0;
    uint32_t dev_addr = 0;
    int32_t control = 0;
    int32_t counter = 0;
    std::string commands;
    int32_t port = 0;
    std::string data;
    std::string mic;
    std::string created_at;

    // The console's JSON form of the row (console/RowJson.cpp).
    Json::Value toJson() const;
};

// One row of the downlink list.
struct DownlinkPacketRow {
    static constexpr int32_t NO_ROW = -1;

    int32_t id = NO_ROW;
    int32_t device_id = 0;
    int32_t gateway_id = 0;
    int32_t session_id = 0;
    Lora::EUI device_eui;
    Lora::EUI gateway_eui;
    Lora::EUI app_eui;
    int32_t protocol_version = 0;
    std::string tx_time;
    uint64_t tmst = 0;
    float frequency = 0.0f;
    uint8_t tx_power = 0;
    uint8_t rf_chain = 0;
    std::string modulation;
    std::string datarate;
    std::string coderate;
    uint8_t data_size = 0;
    uint8_t major_version = 0;
    uint8_t message_type = 0;
    uint32_t dev_addr = 0;
    int32_t control = 0;
    int32_t counter = 0;
    std::string commands;
    int32_t port = 0;
    std::string data;
    std::string mic;
    uint8_t rx_window = 0;
    bool rx_ack_received = false;
    bool tx_ack_received = false;
    std::string created_at;

    // The console's JSON form of the row (console/RowJson.cpp).
    Json::Value toJson() const;
};

// One row of the join list (join requests and join accepts).
struct JoinRequestRow {
    static constexpr int32_t NO_ROW = -1;

    int32_t id = NO_ROW;
    Lora::EUI device_eui;
    Lora::EUI gateway_eui;
    std::string rx_time;
    uint64_t tmst = 0;
    float frequency = 0.0f;
    std::string datarate;
    int32_t rssi = 0;
    float snr = 0.0f;
    Lora::EUI join_eui;     // from the decoded message
    uint16_t dev_nonce = 0;  // from the decoded message
    std::string data;        // the decoded message as lower-case hex
    std::string mic;
    std::string direction;

    // The console's JSON form of the row (console/RowJson.cpp).
    Json::Value toJson() const;
};

// One downlink_queue row.
struct DownlinkQueueEntry {
    static constexpr int32_t NO_ROW = -1;

    int32_t id = NO_ROW;
    int32_t device_id = 0;
    Lora::EUI device_eui;
    uint8_t data_size = 0;
    uint8_t port = 0;
    std::string data;  // base64 payload as stored
    uint8_t priority = 0;
    bool ack = false;
    uint8_t rx_window = 0;
    uint8_t retry_max = 0;
    uint8_t retry_count = 0;
    std::string created_at;
};

// One gateways row of the gateway list query.
struct GatewayRow {
    static constexpr uint64_t NO_ROW = 0xFFFFFFFFFFFFFFFFull;

    uint64_t gateway_eui = NO_ROW;
    int protocol_version = 0;
    std::string ip_address;
    int ip_port = 0;
};

// A gateway's reported position; each value may be missing.
struct GatewayPosition {
    Nullable<double> latitude;
    Nullable<double> longitude;
    Nullable<double> altitude;
};
