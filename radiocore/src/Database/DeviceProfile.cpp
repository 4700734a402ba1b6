/*
 * Builds DeviceProfile records from device_profiles rows and turns JSON update objects into lists
 * of field changes. fromColumns reads the columns of SELECT_FROM by position, and the constructor
 * keys each profile by its device_profile_id text for the binary-search vector. changesFromJson
 * looks each JSON member up in a static table of rules, each of which adds a change for one field
 * through RecordChanges. Members with no rule are ignored. DeviceProfileMemoryList loads from its
 * row source at construction only when asked to.
 */
#include "Database/DeviceProfile.h"

#include <map>

#include "Database/ColumnText.h"
#include "Database/RecordChanges.h"

namespace {

using Changes = RecordChanges::Changes<DeviceProfile>;
using MemberRule = std::function<void(Changes&, const Json::Value&)>;

// Binds one Nullable field so the returned rule adds an unsigned change for that field; it is a
// template because the Nullable field types differ.
template <typename T>
MemberRule unsignedRule(Nullable<T> DeviceProfileFields::*field) {
    return [field](Changes& changes, const Json::Value& value) { RecordChanges::addUnsigned(changes, value, field); };
}

// Same as unsignedRule, for the two Nullable<float> frequency fields.
MemberRule frequencyRule(Nullable<float> DeviceProfileFields::*field) {
    return [field](Changes& changes, const Json::Value& value) { RecordChanges::addFloat(changes, value, field); };
}

// For the plain bool fields, which have no null state.
MemberRule boolRule(bool DeviceProfileFields::*field) {
    return [field](Changes& changes, const Json::Value& value) { RecordChanges::addBool(changes, value, field); };
}

// For the plain text fields.
MemberRule textRule(std::string DeviceProfileFields::*field) {
    return [field](Changes& changes, const Json::Value& value) { RecordChanges::addText(changes, value, field); };
}

// The members an update may carry; each is named like its field.
const std::map<std::string, MemberRule>& memberRules() {
    // Built once, on the first call; a local static is initialised only once even if threads race
    // to it. An update member whose name is not a key here is never applied.
    static const std::map<std::string, MemberRule> rules = {
        {"rx1_delay", unsignedRule(&DeviceProfileFields::rx1_delay)},
        {"rx1_datarate_offset", unsignedRule(&DeviceProfileFields::rx1_datarate_offset)},
        {"rx2_datarate_index", unsignedRule(&DeviceProfileFields::rx2_datarate_index)},
        {"max_duty_cycle", unsignedRule(&DeviceProfileFields::max_duty_cycle)},
        {"max_eirp", unsignedRule(&DeviceProfileFields::max_eirp)},
        {"ping_slot_periodicity", unsignedRule(&DeviceProfileFields::ping_slot_periodicity)},
        {"ping_slot_datarate", unsignedRule(&DeviceProfileFields::ping_slot_datarate)},
        {"class_b_timeout", unsignedRule(&DeviceProfileFields::class_b_timeout)},
        {"class_c_timeout", unsignedRule(&DeviceProfileFields::class_c_timeout)},
        {"rx2_frequency", frequencyRule(&DeviceProfileFields::rx2_frequency)},
        {"ping_slot_frequency", frequencyRule(&DeviceProfileFields::ping_slot_frequency)},
        {"supports_join", boolRule(&DeviceProfileFields::supports_join)},
        {"supports_32bit_f_cnt", boolRule(&DeviceProfileFields::supports_32bit_f_cnt)},
        {"supports_class_b", boolRule(&DeviceProfileFields::supports_class_b)},
        {"supports_class_c", boolRule(&DeviceProfileFields::supports_class_c)},
        {"factory_preset_freqs", textRule(&DeviceProfileFields::factory_preset_freqs)},
        {"rf_region", textRule(&DeviceProfileFields::rf_region)},
        {"mac_version", textRule(&DeviceProfileFields::mac_version)},
        {"reg_params_revision", textRule(&DeviceProfileFields::reg_params_revision)},
    };
    return rules;
}

}  // namespace

// The column order is the contract with fromColumns, which reads indexes 0 to 23; a column added
// or moved here must be added or moved there too.
const char* const DeviceProfileRow::SELECT_FROM =
    "SELECT  id, device_profile_id, device_profile_uuid, supports_class_b, class_b_timeout, ping_slot_periodicity,  "
    "ping_slot_datarate, ping_slot_frequency, supports_class_c, class_c_timeout,  "
    "mac_version, reg_params_revision, rx1_delay, rx1_datarate_offset, rx2_datarate_index,  "
    "rx2_frequency, factory_preset_freqs, max_eirp, max_duty_cycle, supports_join, rf_region,  "
    "supports_32bit_f_cnt, created_at, updated_at  FROM device_profiles";
// Both keys name the same member, so an update and a reload find the profile by the same text id.
const char* const DeviceProfile::UPDATE_KEY_MEMBER = "device_profile_id";
const char* const DeviceProfile::RELOAD_KEY_MEMBER = "device_profile_id";

// Each index must match its position in SELECT_FROM; a mismatch does not fail but silently fills
// the wrong field.
DeviceProfileRow DeviceProfileRow::fromColumns(const ColumnReader& column) {
    using ColumnText::boolean;
    using ColumnText::readNullable;
    DeviceProfileRow row;
    row.id = ColumnText::rowId(column(0));
    row.device_profile_id = column(1);
    row.device_profile_uuid = column(2);
    row.supports_class_b = boolean(column(3));
    readNullable(row.class_b_timeout, column(4));
    readNullable(row.ping_slot_periodicity, column(5));
    readNullable(row.ping_slot_datarate, column(6));
    readNullable(row.ping_slot_frequency, column(7));
    row.supports_class_c = boolean(column(8));
    readNullable(row.class_c_timeout, column(9));
    row.mac_version = column(10);
    row.reg_params_revision = column(11);
    readNullable(row.rx1_delay, column(12));
    readNullable(row.rx1_datarate_offset, column(13));
    readNullable(row.rx2_datarate_index, column(14));
    readNullable(row.rx2_frequency, column(15));
    row.factory_preset_freqs = column(16);
    readNullable(row.max_eirp, column(17));
    readNullable(row.max_duty_cycle, column(18));
    row.supports_join = boolean(column(19));
    row.rf_region = column(20);
    row.supports_32bit_f_cnt = boolean(column(21));
    row.created_at = column(22);
    row.updated_at = column(23);
    return row;
}

// The element's search key is the text device_profile_id, not the numeric row id.
DeviceProfile::DeviceProfile(const DeviceProfileRow& row)
    : BinarySearchVector::ElementTemplate<std::string>(row.device_profile_id), DeviceProfileFields(row) {}

// The changes are collected first and applied later to a profile, so a bad member adds nothing
// instead of leaving a profile half changed. For example, {"rx1_delay": 1, "foo": 2} yields one
// change, for rx1_delay only.
std::vector<std::function<void(DeviceProfile&)>> DeviceProfile::changesFromJson(const Json::Value& object) {
    Changes changes;
    // A JSON value that is not an object, null included, gives an empty change list.
    if (!object.isObject()) return changes;
    const std::map<std::string, MemberRule>& rules = memberRules();
    for (const std::string& name : object.getMemberNames()) {
        auto rule = rules.find(name);
        // Checking the member's type and converting it is left to the RecordChanges helper that
        // the rule calls.
        if (rule != rules.end()) rule->second(changes, object[name]);
    }
    return changes;
}

// With loadNow false the list stays empty until load() is called.
DeviceProfileMemoryList::DeviceProfileMemoryList(bool loadNow, RowSource<DeviceProfileRow> source)
    : MemoryList<DeviceProfile>(std::move(source)) {
    if (loadNow) load();
}
