#pragma once
// Device profiles: what a device supports (join, 32-bit counters, classes B
// and C, MAC version) and its own receive-window settings. Keyed by
// device_profile_id.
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

// The settings of a device profile, shared by its row and its record.
struct DeviceProfileFields {
    int32_t id = -1;
    std::string device_profile_uuid;
    std::string device_profile_id;
    Nullable<uint8_t> rx1_delay;
    Nullable<uint8_t> rx1_datarate_offset;
    Nullable<uint8_t> rx2_datarate_index;
    Nullable<float> rx2_frequency;
    bool supports_join = true;
    std::string factory_preset_freqs;
    Nullable<uint8_t> max_duty_cycle;
    std::string rf_region;
    Nullable<uint8_t> max_eirp;
    bool supports_32bit_f_cnt = true;
    std::string mac_version = "1.0";
    std::string reg_params_revision = "1.0.2";
    bool supports_class_b = false;
    Nullable<uint32_t> class_b_timeout;
    Nullable<uint8_t> ping_slot_periodicity;
    Nullable<uint8_t> ping_slot_datarate;
    Nullable<float> ping_slot_frequency;
    bool supports_class_c = false;
    Nullable<uint32_t> class_c_timeout;
    std::string created_at;
    std::string updated_at;
};

// One row of device_profiles.
struct DeviceProfileRow : DeviceProfileFields {
    // "SELECT <every column in reading order> FROM <table>": the full-table
    // query adds ";", a look-up its WHERE clause.
    static const char* const SELECT_FROM;

    // The row from the current result row of SELECT_FROM.
    static DeviceProfileRow fromColumns(const ColumnReader& column);

    // The console's JSON form of the row (console/RowJson.cpp).
    Json::Value toJson() const;
};

class DeviceProfile : public BinarySearchVector::ElementTemplate<std::string>, public DeviceProfileFields {
public:
    using Row = DeviceProfileRow;
    static const char* const UPDATE_KEY_MEMBER;
    static const char* const RELOAD_KEY_MEMBER;

    // Every field copied from the row.
    explicit DeviceProfile(const DeviceProfileRow& row);

    static std::vector<std::function<void(DeviceProfile&)>> changesFromJson(const Json::Value& object);

    std::mutex& mutex() const { return m_mutex; }

private:
    mutable std::mutex m_mutex;
};

class DeviceProfileMemoryList : public MemoryList<DeviceProfile> {
public:
    explicit DeviceProfileMemoryList(bool loadNow = false, RowSource<DeviceProfileRow> source = databaseRows());

    static RowSource<DeviceProfileRow> databaseRows();
};
