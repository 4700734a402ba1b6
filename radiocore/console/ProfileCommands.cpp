/*
 * Describes network profiles and device profiles to the shared record flows of RecordCommands.
 * Each kind is one constant RecordKind holding its table layout, a row-to-cells function, database
 * callbacks, answer texts and request checks. ProfileCommand picks the kind from the word after
 * "profile" and passes the parser on to RecordCommands::dispatch. Adding a network profile needs
 * only its key, while an update needs the key and at least one named setting; device profiles run
 * the same member check for add and update. After the database accepts an update, the in-memory
 * list is refreshed from the request JSON.
 */
#include "ProfileCommands.h"

#include "CommandTable.h"
#include "Device/ProfileLists.h"
#include "RecordCommands.h"

namespace {

// A NULL column prints as the word null instead of 0; otherwise std::to_string of the value is
// used, so T must be a type std::to_string accepts.
template <typename T>
std::string nullableText(const Nullable<T>& value) {
    return value.isNull() ? std::string("null") : std::to_string(value.value());
}
std::string flagText(bool flag) { return flag ? "1" : "0"; }

// --- Network profiles ------------------------------------------------------

const TableWriter NETWORK_TABLE({{"ID", 11}, {"Network Profile ID", 19}, {"Channel Mask", 12}, {"Redundancy", 12},
                                 {"Max Duty Cycle", 14}, {"Downlink Dwell Time", 20}, {"Uplink Dwell Time", 18},
                                 {"Max Eirp", 12}, {"Uplink Channels", 15}, {"Downlink Channels", 17},
                                 {"ADR Ack Limit", 13}, {"ADR Ack Delay", 13}});

// The cells must follow NETWORK_TABLE's twelve columns in order; the id prints as an unsigned
// 32-bit number, as in NetworkProfileRow::toJson.
std::vector<std::string> networkCells(const NetworkProfileRow& row) {
    return {std::to_string(static_cast<uint32_t>(row.id)),
            row.network_profile_id,
            row.channel_mask,
            nullableText(row.redundancy),
            nullableText(row.max_duty_cycle),
            nullableText(row.downlink_dwell_time),
            nullableText(row.uplink_dwell_time),
            nullableText(row.max_eirp),
            row.uplink_channels,
            row.downlink_channels,
            nullableText(row.adr_ack_limit),
            nullableText(row.adr_ack_delay)};
}

// The settings an update must name at least one of.
const char* const NETWORK_SETTINGS[] = {
    "rx1_delay",       "rx1_datarate_offset", "rx2_datarate_index",    "rx2_frequency",      "channel_mask",
    "redundancy",      "max_duty_cycle",      "downlink_dwell_time",   "uplink_dwell_time",  "max_eirp",
    "uplink_channels", "downlink_channels",   "adr_ack_limit",         "adr_ack_delay",      "ping_slot_periodicity",
    "ping_slot_datarate", "ping_slot_frequency", "device_class",       "class_b_timeout",    "class_c_timeout"};

// The key check runs first, so its message is the one answered. For example {"network_profile_id":
// "a"} alone fails with the no-fields message, while adding "redundancy": 1 passes. A request
// naming only members outside NETWORK_SETTINGS, such as adr_step, is refused.
bool checkNetworkUpdate(const Json::Value& request) {
    if (!RecordCommands::requireMember(request, "network_profile_id",
                                       "'network_profile_id' required to update device"))
        return false;
    for (const char* setting : NETWORK_SETTINGS) {
        if (request.isMember(setting)) return true;
    }
    RecordCommands::answerFail("No network profile fields found in json configuration");
    return false;
}

// The fields follow RecordKind's order: one table layout for both header and rows, no warning when
// a deleted profile was not listed, and no input echo. Only the key is required to add, the
// not-found text ignores the key, and the list refresh uses only the request.
const RecordKind<NetworkProfile, LoraDatabase::NetworkProfileClient> NETWORK_PROFILES{
    []() -> MemoryList<NetworkProfile>& { return networkProfileList(); },
    NETWORK_TABLE,
    NETWORK_TABLE,
    networkCells,
    "usage: profiles network delete <NETWORK-PROFILE-ID>",
    "Network Profile ",
    [](ILoraDatabase& database, const std::string& key) { return database.getNetworkProfileRowId(key); },
    [](ILoraDatabase& database, const std::string& key) { database.deleteNetworkProfile(key); },
    false,
    "network_profile_id",
    "Invalid json network profile configuration, object expected",
    false,
    [](const Json::Value& request) { return CommandParser::checkRequiredFields(request, {"network_profile_id"}); },
    "Failed to create network profile, profile with ID ",
    [](ILoraDatabase& database, Json::Value& request) { return database.addNetworkProfile(request); },
    [](ILoraDatabase& database, const std::string& key) { return database.getNetworkProfile(key); },
    "Failed to create network profile",
    checkNetworkUpdate,
    [](const std::string&) { return std::string("network profile not found"); },
    [](ILoraDatabase& database, Json::Value& request) { return database.updateNetworkProfile(request); },
    "failed to update network profile",
    [](ILoraDatabase&, const Json::Value& request, const std::string&) {
        // RecordCommands::update calls this only after the database update returned true, so the
        // list changes only for changes that were stored.
        networkProfileList().updateFromJson(request);
    },
};

// --- Device profiles -------------------------------------------------------

const TableWriter DEVICE_TABLE({{"ID", 11}, {"Dev Profile ID", 14}, {"Supports Class B", 18},
                                {"Supports Class C", 18}, {"Mac Version", 14}, {"Reg Params Revision", 20},
                                {"Supports Join", 17}, {"RF Region", 14}, {"Max Eirp", 12}});

std::vector<std::string> deviceCells(const DeviceProfileRow& row) {
    return {std::to_string(static_cast<uint32_t>(row.id)),
            row.device_profile_id,
            flagText(row.supports_class_b),
            flagText(row.supports_class_c),
            row.mac_version,
            row.reg_params_revision,
            flagText(row.supports_join),
            row.rf_region,
            nullableText(row.max_eirp)};
}

// A class flag must be a boolean (or 0 and 1); true when it is set.
bool classFlag(const Json::Value& request, const char* member, bool& valid) {
    // On a const object a missing member reads as null and fails the type test. Any integer
    // passes, and asBool makes a nonzero one true, so 2 counts as set.
    const Json::Value& flag = request[member];
    valid = flag.isBool() || flag.isIntegral();
    if (!valid) {
        RecordCommands::answerFail(std::string("'") + member + "' must be a boolean");
        return false;
    }
    return flag.asBool();
}

// The members every device profile needs, and those that class B and class C
// support add.
bool checkDeviceProfile(const Json::Value& request) {
    if (!CommandParser::checkRequiredFields(request, {"device_profile_id", "supports_class_b", "supports_class_c",
                                                      "mac_version", "reg_params_revision", "supports_join",
                                                      "max_eirp", "rf_region"}))
        return false;
    bool valid = true;
    // When the class B flag is false or invalid, the && skips the class B members, so validity has
    // to be checked separately on the next line.
    if (classFlag(request, "supports_class_b", valid) &&
        !CommandParser::checkRequiredFields(
            request, {"class_b_timeout", "ping_slot_datarate", "ping_slot_frequency", "ping_slot_periodicity"}))
        return false;
    // The invalid flag has already been answered; stopping here keeps to one fail answer per
    // request.
    if (!valid) return false;
    if (classFlag(request, "supports_class_c", valid) &&
        !CommandParser::checkRequiredFields(request, {"class_c_timeout"}))
        return false;
    // This is false here only when the class C flag was invalid.
    return valid;
}

// The same checkDeviceProfile guards both add and update, so an update must carry every member a
// new profile needs. Deleting logs a warning when the profile was not in the list.
const RecordKind<DeviceProfile, LoraDatabase::DeviceProfileClient> DEVICE_PROFILES{
    []() -> MemoryList<DeviceProfile>& { return deviceProfileList(); },
    DEVICE_TABLE,
    DEVICE_TABLE,
    deviceCells,
    "usage: profiles device delete <DEV-PROFILE-ID>",
    "Device Profile ",
    [](ILoraDatabase& database, const std::string& key) { return database.getDeviceProfileRowId(key); },
    [](ILoraDatabase& database, const std::string& key) { database.deleteDeviceProfile(key); },
    true,
    "device_profile_id",
    "Invalid json device configuration, object expected",
    false,
    checkDeviceProfile,
    "Failed to create device profile, profile with ID ",
    [](ILoraDatabase& database, Json::Value& request) { return database.addDeviceProfile(request); },
    [](ILoraDatabase& database, const std::string& key) { return database.getDeviceProfile(key); },
    "Failed to create device profile",
    checkDeviceProfile,
    [](const std::string& key) {
        return "Failed to update device profile, profile with ID " + key + " does not exist";
    },
    [](ILoraDatabase& database, Json::Value& request) { return database.updateDeviceProfile(request); },
    "Failed to update device profile",
    [](ILoraDatabase&, const Json::Value& request, const std::string&) {
        deviceProfileList().updateFromJson(request);
    },
};

// ConsoleCommands ties both "profile" and "profiles" to ProfileCommand under
// CommandOrder::PROFILE.
const ConsoleCommands profileRegistration(CommandOrder::PROFILE, {"profile", "profiles"}, ProfileCommand);

}  // namespace

void ProfileCommand(CommandParser& parser) {
    // An absent word pops as empty and, like any unknown word, throws a syntax error; only the
    // singular "network" names network profiles.
    const std::string word = parser.popWord();
    if (word == "device" || word == "devices") RecordCommands::dispatch(parser, DEVICE_PROFILES);
    else if (word == "network") RecordCommands::dispatch(parser, NETWORK_PROFILES);
    else throw CommandParser::SyntaxError(parser);
}
