#pragma once
// The session of one activated end device: identity, keys, frame counters
// and the MAC settings the device was told to use. Stored in the sessions
// table; the JSON form carries the table's column names.
#include <json/json.h>

#include <cstdint>
#include <string>

#include "Lora/CypherKey.h"
#include "Lora/EUI.h"

struct SessionRow;

class DeviceSession {
public:
    // A counter at this value marks an expired session.
    static constexpr uint32_t EXPIRED_COUNTER = 0xFFFFFFFFu;

    DeviceSession() = default;
    ~DeviceSession() = default;

    // The session keeps frequencies in MHz; the MAC layer counts in Hz.
    static float hzToMhz(uint64_t hz);
    // 0 for a frequency that is not positive.
    static uint32_t mhzToHz(float mhz);

    // Takes the columns of a device-and-session row. The beacon datarate is
    // not stored per session; it comes from the current channel plan.
    void assignFromRow(const SessionRow& row);

    // Every field under its column name: EUIs and keys as their texts,
    // dev_addr as 8 and net_id as 6 lower-case hex digits, counters as
    // unsigned numbers, frequencies (MHz) as doubles.
    Json::Value toJson() const;

    Lora::EUI deveui;
    Lora::EUI joineui;
    Lora::EUI appeui;
    uint32_t dev_addr = 0;
    uint32_t net_id = 0;  // 24 bits
    Lora::CypherKey app_senc_key;
    Lora::CypherKey fnwk_sint_key;  // protects uplinks and FPort 0 payloads
    // Kept and stored for the join server's sake only.
    Lora::CypherKey snwk_sint_key;
    Lora::CypherKey nwk_senc_key;
    Lora::CypherKey js_enc_key;
    Lora::CypherKey js_int_key;
    uint32_t up_counter = 0;  // last accepted uplink counter
    uint32_t nwk_down_counter = 0;
    uint32_t app_down_counter = 0;
    int16_t tx_power = 0;
    uint8_t tx_datarate = 0;
    uint8_t rx1_delay = 1;  // s
    uint8_t rx1_datarate_offset = 0;
    uint8_t rx2_datarate_index = 0;
    float rx2_frequency = 0.0f;  // MHz
    std::string channel_mask;
    uint8_t redundancy = 1;  // NbTrans
    uint8_t max_duty_cycle = 0;
    uint8_t downlink_dwell_time = 0;
    uint8_t uplink_dwell_time = 0;
    uint8_t max_eirp = 0;  // dBm
    std::string uplink_channels;
    std::string downlink_channels;
    uint8_t adr_ack_limit = 64;
    uint8_t adr_ack_delay = 32;
    uint8_t ping_slot_periodicity = 0;
    uint8_t ping_slot_datarate = 0;
    float ping_slot_frequency = 0.0f;  // MHz, 0 = hopping
    float beacon_frequency = 0.0f;     // MHz, 0 = hopping
    uint8_t beacon_datarate = 0;
    uint8_t status_battery = 255;
    int16_t status_snr = 0;  // tenths of a dB
    bool remote_join = false;
    std::string created_at;
    uint8_t is_class_b = 0;
    std::string last_seen;
    uint8_t multicast = 0;  // 0 none, 1 class B group, 2 class C group
};
