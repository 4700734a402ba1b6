// Profiles and application networks sent by the cloud service: each answer
// becomes a database record, stored by its id, and the list is kept in step
// with the stored row.
#include <algorithm>
#include <mutex>

#include "Cloud/CloudAnswers.h"
#include "Database/LoraDatabase.h"
#include "Device/DeviceMemoryList.h"
#include "Device/ProfileLists.h"
#include "Lora/EUI.h"
#include "Lora/RadioHelpers.h"
#include "Process/RecordLists.h"
#include "nrv/Logger.h"
#include "nrv/Text.h"

namespace {

// Says how an answer value is checked and converted before it enters the record.
enum class Type { TEXT, BOOL, NUMBER, REAL, DUTY_CYCLE };

struct Field {
    // The key in the cloud answer.
    const char* answerKey;
    // The key in the database record.
    const char* recordKey;
    Type type;
};

// Device profile mapping. device_profile_timestamp becomes updated_at, which the check-in reports
// back.
const Field DEVICE_PROFILE_FIELDS[] = {
    {"supports_class_b", "supports_class_b", Type::BOOL},
    {"class_b_timeout", "class_b_timeout", Type::NUMBER},
    {"ping_slot_period", "ping_slot_periodicity", Type::NUMBER},
    {"ping_slot_dr", "ping_slot_datarate", Type::NUMBER},
    {"ping_slot_freq", "ping_slot_frequency", Type::REAL},
    {"supports_class_c", "supports_class_c", Type::BOOL},
    {"class_c_timeout", "class_c_timeout", Type::NUMBER},
    {"mac_version", "mac_version", Type::TEXT},
    {"reg_params_revision", "reg_params_revision", Type::TEXT},
    {"rx_delay_1", "rx1_delay", Type::NUMBER},
    {"rx_dr_offset_1", "rx1_datarate_offset", Type::NUMBER},
    {"rx_data_rate_2", "rx2_datarate_index", Type::NUMBER},
    {"rx_freq_2", "rx2_frequency", Type::REAL},
    {"factory_preset_freqs", "factory_preset_freqs", Type::TEXT},
    {"max_eirp", "max_eirp", Type::NUMBER},
    {"max_duty_cycle", "max_duty_cycle", Type::DUTY_CYCLE},
    {"supports_join", "supports_join", Type::NUMBER},
    {"rf_region", "rf_region", Type::TEXT},
    {"supports_32_bit_f_cnt", "supports_32bit_f_cnt", Type::NUMBER},
    {"device_profile_timestamp", "updated_at", Type::TEXT},
};

// Network profile mapping. class_type becomes device_class, and network_profile_timestamp becomes
// updated_at.
const Field NETWORK_PROFILE_FIELDS[] = {
    {"class_b_timeout", "class_b_timeout", Type::NUMBER},
    {"ping_slot_period", "ping_slot_periodicity", Type::NUMBER},
    {"ping_slot_dr", "ping_slot_datarate", Type::NUMBER},
    {"ping_slot_freq", "ping_slot_frequency", Type::REAL},
    {"class_c_timeout", "class_c_timeout", Type::NUMBER},
    {"channel_mask", "channel_mask", Type::TEXT},
    {"uplink_channels", "uplink_channels", Type::TEXT},
    {"downlink_channels", "downlink_channels", Type::TEXT},
    {"uplink_dwell_time", "uplink_dwell_time", Type::NUMBER},
    {"downlink_dwell_time", "downlink_dwell_time", Type::NUMBER},
    {"adr_ack_limit", "adr_ack_limit", Type::NUMBER},
    {"adr_ack_delay", "adr_ack_delay", Type::NUMBER},
    {"redundancy", "redundancy", Type::NUMBER},
    {"rx_delay_1", "rx1_delay", Type::NUMBER},
    {"rx_dr_offset_1", "rx1_datarate_offset", Type::NUMBER},
    {"rx_data_rate_2", "rx2_datarate_index", Type::NUMBER},
    {"rx_freq_2", "rx2_frequency", Type::REAL},
    {"max_eirp", "max_eirp", Type::NUMBER},
    {"max_duty_cycle", "max_duty_cycle", Type::DUTY_CYCLE},
    {"class_type", "device_class", Type::TEXT},
    {"network_profile_timestamp", "updated_at", Type::TEXT},
};

// Accepts both the wrapped {"data":{"attributes":...}} form and the bare object, and returns a
// reference into `answer`.
const Json::Value& attributesOrSelf(const Json::Value& answer) {
    if (answer.isObject() && answer["data"].isObject() && answer["data"].isMember("attributes"))
        return answer["data"]["attributes"];
    return answer;
}

std::string withoutDoubleQuotes(std::string text) {
    // Removes every '"' character, so "\"abc\"" becomes abc.
    text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
    return text;
}

// Copies the fields of the listed types; null stays null (a null revision
// becomes ""). `unsignedNumbers`: device profiles take only unsigned
// numbers, network profiles any integral one.
Json::Value recordFrom(const Json::Value& source, const Field* fields, std::size_t count, const char* idKey,
                       const char* uuidKey, bool unsignedNumbers) {
    Json::Value record(Json::objectValue);
    // The cloud's own "id" becomes the uuid column, while `idKey` keeps its name with the quotes
    // removed.
    if (source[idKey].isString()) record[idKey] = withoutDoubleQuotes(source[idKey].asString());
    if (source["id"].isString()) record[uuidKey] = source["id"];
    for (std::size_t index = 0; index < count; ++index) {
        const Field& field = fields[index];
        // Keys absent from the answer are left out of the record. Values of the wrong type are
        // dropped by the switch below without a log entry.
        if (!source.isMember(field.answerKey)) continue;
        const Json::Value& value = source[field.answerKey];
        if (value.isNull()) {
            record[field.recordKey] =
                std::string(field.recordKey) == "reg_params_revision" ? Json::Value("") : Json::Value();
            continue;
        }
        switch (field.type) {
        case Type::TEXT:
            if (value.isString()) record[field.recordKey] = value;
            break;
        case Type::BOOL:
            if (value.isBool()) record[field.recordKey] = value;
            break;
        case Type::NUMBER:
            // Negative numbers pass only for network profiles; for example -1 is dropped from a
            // device profile but kept in a network profile.
            if (unsignedNumbers ? value.isUInt64() : value.isIntegral()) record[field.recordKey] = value;
            break;
        case Type::REAL:
            // Any numeric value is stored as a double, so the integer 869525000 becomes
            // 869525000.0.
            if (value.isNumeric()) record[field.recordKey] = value.asDouble();
            break;
        case Type::DUTY_CYCLE:
            // Stored as the unsigned result of Lora::dutyCycleToExponent.
            if (value.isNumeric()) record[field.recordKey] = Json::UInt(Lora::dutyCycleToExponent(value.asDouble()));
            break;
        }
    }
    return record;
}

// Stores the profile record by its id and keeps the list in step. A new
// profile is linked, by its row id, to the listed devices that name it.
template <typename List, typename IdOf>
void storeProfile(List& list, const Json::Value& record, const char* idKey, const char* noun,
                  bool (ILoraDatabase::*update)(const Json::Value&), bool (ILoraDatabase::*add)(const Json::Value&),
                  IdOf linkedIdOf, const char* deviceColumn) {
    ILoraDatabase* database = currentDatabase();
    // A record without an id, or with an empty one, is logged and ignored before the database is
    // consulted.
    if (!record.isMember(idKey) || record[idKey].asString().empty()) {
        NRV_LOG_INFO("Kelp %s without an id ignored", noun);
        return;
    }
    if (database == nullptr) return;
    const std::string id = record[idKey].asString();
    bool listed = false;
    {
        std::lock_guard<std::mutex> guard(list.mutex());
        // Membership in the in-memory list decides between update and add, and the lock is held
        // only for this lookup.
        listed = list.list().contains(id);
    }
    if (!(database->*(listed ? update : add))(record)) {
        NRV_LOG_ERROR("Kelp %s '%s' not stored", noun, NRV::Text::forLog(id).c_str());
        return;
    }
    // The list is reloaded only after the row was stored. An existing profile stops here, so
    // device links are made only for new profiles.
    list.reloadEntry(record);
    if (listed) return;

    int32_t rowId = -1;
    {
        std::lock_guard<std::mutex> guard(list.mutex());
        const auto profile = list.list().find(id);
        // If the reloaded list has no entry for the id, no device is linked.
        if (!profile) return;
        std::lock_guard<std::mutex> recordGuard(profile->mutex());
        rowId = profile->id;
    }
    DeviceMemoryList* devices = currentDeviceList();
    if (devices == nullptr) return;
    for (const DeviceMemoryList::DevicePointer& device : devices->devices()) {
        std::string linked;
        {
            NRV::LockGuard guard(device->transmitLock());
            // The device's transmit lock is held only while its profile id is read; the database
            // call happens outside it.
            linked = linkedIdOf(*device);
        }
        // Each matching device gets the new row id written into `deviceColumn` as decimal text.
        if (linked == id) database->updateDeviceFrequency(device->getDevAddr(), deviceColumn, std::to_string(rowId));
    }
}

}  // namespace

void handleDeviceProfileAnswer(const Json::Value& answer) {
    const Json::Value& source = attributesOrSelf(answer);
    if (!source.isObject()) return;
    const Json::Value record =
        recordFrom(source, DEVICE_PROFILE_FIELDS, sizeof DEVICE_PROFILE_FIELDS / sizeof DEVICE_PROFILE_FIELDS[0],
                   "device_profile_id", "device_profile_uuid", true);
    storeProfile(deviceProfileList(), record, "device_profile_id", "device profile", &ILoraDatabase::updateDeviceProfile,
                 &ILoraDatabase::addDeviceProfile, [](const Device& device) { return device.getDeviceProfileId(); },
                 "device_profile_id");
}

void handleNetworkProfileAnswer(const Json::Value& answer) {
    const Json::Value& source = attributesOrSelf(answer);
    if (!source.isObject()) return;
    const Json::Value record =
        recordFrom(source, NETWORK_PROFILE_FIELDS, sizeof NETWORK_PROFILE_FIELDS / sizeof NETWORK_PROFILE_FIELDS[0],
                   "network_profile_id", "network_profile_uuid", false);
    storeProfile(networkProfileList(), record, "network_profile_id", "network profile",
                 &ILoraDatabase::updateNetworkProfile, &ILoraDatabase::addNetworkProfile,
                 [](const Device& device) { return device.getNetworkProfileId(); }, "network_profile_id");
}

void handleApplicationNetworkAnswer(const Json::Value& answer) {
    const Json::Value& source = attributesOrSelf(answer);
    if (!source.isObject()) return;
    Json::Value record(Json::objectValue);
    // Unlike the profiles, this record is keyed by its uuid, and no devices are linked to it.
    if (source["application_network_id"].isString()) record["app_net_id"] = source["application_network_id"];
    const Json::Value& uuid = source["application_network_uuid"];
    if (!uuid.isString() || uuid.asString().empty()) {
        NRV_LOG_INFO("Kelp application network without a uuid ignored");
        return;
    }
    record["app_net_uuid"] = uuid;
    // The EUI is stored in its plain text form.
    if (source["eui"].isString()) record["eui"] = Lora::EUI(source["eui"].asString()).plainText();
    if (source["url"].isString()) record["url"] = source["url"];
    if (source["options"].isObject()) record["options"] = source["options"];
    // updated_at comes from network_profile_timestamp, the same key that network profiles use.
    if (source["network_profile_timestamp"].isString()) record["updated_at"] = source["network_profile_timestamp"];

    ILoraDatabase* database = currentDatabase();
    if (database == nullptr) return;
    ApplicationNetworkMemoryList& list = applicationNetworkList();
    bool listed = false;
    {
        std::lock_guard<std::mutex> guard(list.mutex());
        // Membership by uuid decides between update and add, and the list is reloaded only after a
        // successful store.
        listed = list.list().contains(uuid.asString());
    }
    const bool stored =
        listed ? database->updateApplicationNetwork(record) : database->addApplicationNetwork(record);
    if (!stored) {
        NRV_LOG_ERROR("Kelp application network '%s' not stored", NRV::Text::forLog(uuid.asString()).c_str());
        return;
    }
    list.reloadEntry(record);
}
