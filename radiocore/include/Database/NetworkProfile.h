#pragma once
// Network profiles: the radio and MAC settings applied to the devices linked
// to them. Keyed by network_profile_id (not by UUID).
#include <json/json.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Database/BinarySearchVector.h"
#include "Database/MemoryList.h"
#include "Database/Nullable.h"
#include "Database/RowSource.h"

// The settings of a network profile, shared by its row and its record.
struct NetworkProfileFields {
    int32_t id = -1;
    std::string network_profile_id;
    std::string network_profile_uuid;
    Nullable<uint8_t> rx1_delay;
    Nullable<uint8_t> rx1_datarate_offset;
    Nullable<uint8_t> rx2_datarate_index;
    Nullable<float> rx2_frequency;
    std::string channel_mask;
    Nullable<uint8_t> redundancy;
    Nullable<uint8_t> max_duty_cycle;
    Nullable<uint8_t> downlink_dwell_time;
    Nullable<uint8_t> uplink_dwell_time;
    Nullable<uint8_t> max_eirp;
    std::string uplink_channels;
    std::string downlink_channels;
    Nullable<uint8_t> adr_ack_limit;
    Nullable<uint8_t> adr_ack_delay;
    Nullable<uint8_t> ping_slot_periodicity;
    Nullable<uint8_t> ping_slot_datarate;
    Nullable<float> ping_slot_frequency;
    std::string device_class;
    Nullable<uint16_t> class_b_timeout;
    Nullable<uint16_t> class_c_timeout;
    std::string created_at;
    std::string updated_at;
};

// One row of network_profiles.
struct NetworkProfileRow : NetworkProfileFields {
    // "SELECT <every column in reading order> FROM <table>": the full-table
    // query adds ";", a look-up its WHERE clause.
    static const char* const SELECT_FROM;

    // Not selected by the table query; printed absent by the console.
    Nullable<int16_t> adr_step;
    Nullable<uint8_t> adr_min_dr;
    Nullable<uint8_t> adr_max_dr;

    // The row from the current result row of SELECT_FROM.
    static NetworkProfileRow fromColumns(const ColumnReader& column);

    // The console's JSON form of the row (console/RowJson.cpp).
    Json::Value toJson() const;
};

class NetworkProfile : public BinarySearchVector::ElementTemplate<std::string>, public NetworkProfileFields {
public:
    using Row = NetworkProfileRow;
    static const char* const UPDATE_KEY_MEMBER;
    static const char* const RELOAD_KEY_MEMBER;

    // Every field from the row; a missing RX2 frequency takes the plan
    // default (see planDefaultRx2Frequency).
    explicit NetworkProfile(const NetworkProfileRow& row);

    static std::vector<std::function<void(NetworkProfile&)>> changesFromJson(const Json::Value& object);

    // 919.1 MHz under channel plan "AS923-4" with country "ISRAEL" (read from
    // the configuration now); null otherwise.
    static Nullable<float> planDefaultRx2Frequency();

    std::mutex& mutex() const { return m_mutex; }

private:
    mutable std::mutex m_mutex;
};

class NetworkProfileMemoryList : public MemoryList<NetworkProfile> {
public:
    explicit NetworkProfileMemoryList(bool loadNow = false, RowSource<NetworkProfileRow> source = databaseRows());

    static RowSource<NetworkProfileRow> databaseRows();
};
