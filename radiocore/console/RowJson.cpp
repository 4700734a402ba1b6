// The JSON forms of the database rows that the console lists and shows.
// The management API and the application tools read these objects, so the
// member names, types and text forms here are part of the console's
// interface: EUIs in their "-" text form, keys as 32 hex digits, fixed-width
// hex for addresses and counters, stored date texts unchanged.
#include <json/json.h>

#include <cstdint>

#include "Database/AdrPolicy.h"
#include "Database/ApplicationNetwork.h"
#include "Database/DatabaseRows.h"
#include "Database/DeviceProfile.h"
#include "Database/NetworkProfile.h"
#include "Database/Nullable.h"
#include "RecordText.h"
#include "Util/HexText.h"

namespace {

// A NULL column is JSON null, not 0.
template <typename T>
Json::Value integerOrNull(const Nullable<T>& field) {
    // Checked before value(), so a NULL column never reaches the cast.
    if (field.isNull()) return Json::Value(Json::nullValue);
    // Widening to Int64 lets one helper serve any signed width; a field holding -3 prints -3.
    return Json::Value(static_cast<Json::Int64>(field.value()));
}

// The same for columns printed as unsigned: DeviceRow's profile ids and the device profile's class
// timeouts.
template <typename T>
Json::Value unsignedOrNull(const Nullable<T>& field) {
    if (field.isNull()) return Json::Value(Json::nullValue);
    return Json::Value(static_cast<Json::UInt64>(field.value()));
}

// Single-precision columns are widened as they are, not rounded to a
// shorter decimal.
Json::Value number(float value) { return Json::Value(static_cast<double>(value)); }

// The float is widened exactly, so 0.1f prints with its float error, about 0.10000000149, rather
// than 0.1.
Json::Value numberOrNull(const Nullable<float>& field) {
    if (field.isNull()) return Json::Value(Json::nullValue);
    return number(field.value());
}

// Used for PacketRow's rssi so that both arms of its conditional are Json::Value.
Json::Value integer(int64_t value) { return Json::Value(static_cast<Json::Int64>(value)); }

// digits fixes the width: 8 for a device address, 6 for a network id and 2 for a control byte.
std::string hex(uint64_t value, unsigned digits) { return uint64ToHex(value, digits); }

}  // namespace

// jsoncpp keeps object members sorted by name, so the order of the assignments here does not
// decide the printed order. Nullable columns print null when unset, and text columns print as
// stored.
Json::Value NetworkProfileRow::toJson() const {
    Json::Value json(Json::objectValue);
    // The row id goes out as an unsigned 32-bit number, as in every profile, application network
    // and ADR policy row.
    json["id"] = Json::UInt(static_cast<uint32_t>(id));
    json["network_profile_uuid"] = network_profile_uuid;
    json["network_profile_id"] = network_profile_id;
    json["rx1_delay"] = integerOrNull(rx1_delay);
    json["rx1_datarate_offset"] = integerOrNull(rx1_datarate_offset);
    json["rx2_datarate_index"] = integerOrNull(rx2_datarate_index);
    // rx2_frequency and ping_slot_frequency are the only float members; the rest are integers or
    // texts.
    json["rx2_frequency"] = numberOrNull(rx2_frequency);
    json["channel_mask"] = channel_mask;
    json["redundancy"] = integerOrNull(redundancy);
    json["max_duty_cycle"] = integerOrNull(max_duty_cycle);
    json["downlink_dwell_time"] = integerOrNull(downlink_dwell_time);
    json["uplink_dwell_time"] = integerOrNull(uplink_dwell_time);
    json["max_eirp"] = integerOrNull(max_eirp);
    json["uplink_channels"] = uplink_channels;
    json["downlink_channels"] = downlink_channels;
    json["adr_ack_limit"] = integerOrNull(adr_ack_limit);
    json["adr_ack_delay"] = integerOrNull(adr_ack_delay);
    json["ping_slot_periodicity"] = integerOrNull(ping_slot_periodicity);
    json["ping_slot_datarate"] = integerOrNull(ping_slot_datarate);
    json["ping_slot_frequency"] = numberOrNull(ping_slot_frequency);
    json["device_class"] = device_class;
    json["class_b_timeout"] = integerOrNull(class_b_timeout);
    json["class_c_timeout"] = integerOrNull(class_c_timeout);
    json["adr_step"] = integerOrNull(adr_step);
    // The JSON names adr_min and adr_max are part of the interface, so they stay as they are even
    // though the fields end in _dr.
    json["adr_min"] = integerOrNull(adr_min_dr);
    json["adr_max"] = integerOrNull(adr_max_dr);
    json["created_at"] = created_at;
    json["updated_at"] = updated_at;
    return json;
}

// The EUI goes out in its text form; url and options are copied as stored.
Json::Value ApplicationNetworkRow::toJson() const {
    Json::Value json(Json::objectValue);
    json["id"] = Json::UInt(static_cast<uint32_t>(id));
    json["app_net_id"] = app_net_id;
    json["app_net_uuid"] = app_net_uuid;
    json["eui"] = eui.text();
    json["url"] = url;
    json["options"] = options;
    json["created_at"] = created_at;
    json["updated_at"] = updated_at;
    return json;
}

// The limit and ADR-ack members are copied as stored; only the ADR step and the data-rate bounds
// can be null.
Json::Value AdrPolicyRow::toJson() const {
    Json::Value json(Json::objectValue);
    json["id"] = Json::UInt(static_cast<uint32_t>(id));
    json["adr_policy_uuid"] = adr_policy_uuid;
    json["adr_policy_id"] = adr_policy_id;
    json["type"] = type;
    json["limit_type"] = limit_type;
    json["limit_values"] = limit_values;
    json["adr_ack_limit_type"] = adr_ack_limit_type;
    json["adr_ack_limit_value"] = adr_ack_limit_value;
    json["adr_step"] = integerOrNull(adr_step);
    json["adr_min"] = integerOrNull(adr_min_dr);
    json["adr_max"] = integerOrNull(adr_max_dr);
    json["created_at"] = created_at;
    json["updated_at"] = updated_at;
    return json;
}

// Class timeouts print as unsigned and the other nullable numbers as signed; a NULL column of
// either kind prints null.
Json::Value DeviceProfileRow::toJson() const {
    Json::Value json(Json::objectValue);
    json["id"] = Json::UInt(static_cast<uint32_t>(id));
    json["device_profile_uuid"] = device_profile_uuid;
    json["device_profile_id"] = device_profile_id;
    json["rx1_delay"] = integerOrNull(rx1_delay);
    json["rx1_datarate_offset"] = integerOrNull(rx1_datarate_offset);
    json["rx2_datarate_index"] = integerOrNull(rx2_datarate_index);
    json["rx2_frequency"] = numberOrNull(rx2_frequency);
    json["supports_join"] = supports_join;
    json["factory_preset_freqs"] = factory_preset_freqs;
    json["max_duty_cycle"] = integerOrNull(max_duty_cycle);
    json["rf_region"] = rf_region;
    json["max_eirp"] = integerOrNull(max_eirp);
    json["supports_32bit_f_cnt"] = supports_32bit_f_cnt;
    json["mac_version"] = mac_version;
    json["reg_params_revision"] = reg_params_revision;
    json["supports_class_b"] = supports_class_b;
    json["class_b_timeout"] = unsignedOrNull(class_b_timeout);
    json["ping_slot_periodicity"] = integerOrNull(ping_slot_periodicity);
    json["ping_slot_datarate"] = integerOrNull(ping_slot_datarate);
    json["ping_slot_frequency"] = numberOrNull(ping_slot_frequency);
    json["supports_class_c"] = supports_class_c;
    json["class_c_timeout"] = unsignedOrNull(class_c_timeout);
    json["created_at"] = created_at;
    json["updated_at"] = updated_at;
    return json;
}

// There is no id member, because a device is keyed by "deveui". jsonText must produce the same
// object, so a member added here needs its twin there, in its sorted place.
Json::Value DeviceRow::toJson() const {
    Json::Value json(Json::objectValue);
    json["deveui"] = device_eui.text();
    json["serial_number"] = serial_number;
    json["product_id"] = product_id;
    json["hardware_version"] = hardware_version;
    json["firmware_version"] = firmware_version;
    json["name"] = name;
    json["tags"] = tags;
    json["device_profile_id"] = unsignedOrNull(device_profile_id);
    json["device_profile_updated_at"] = device_profile_updated_at;
    json["network_profile_id"] = unsignedOrNull(network_profile_id);
    json["network_profile_updated_at"] = network_profile_updated_at;
    // The device_class field prints under the JSON name "class".
    json["class"] = device_class;
    json["rejoin_count"] = rejoin_count;
    json["created_at"] = created_at;
    json["last_seen"] = last_seen;
    json["last_nonce"] = last_nonce;
    json["last_app_nonce"] = last_app_nonce;
    return json;
}

// Writes the toJson object directly as text through RecordText, skipping the Json::Value and
// stream per record. The output must match toJson printed with the same indent.
std::string DeviceRow::jsonText(const char* indent) const {
    // Casts the same way unsignedOrNull does, so both paths print the same number even for a
    // negative field: -1 becomes 18446744073709551615.
    const auto unsignedOrNullText = [](RecordText& record, const char* name, const Nullable<int32_t>& field) {
        if (field.isNull()) record.null(name);
        else record.unsignedInteger(name, static_cast<uint64_t>(field.value()));
    };
    std::string text;
    // Records up to 640 bytes append without reallocating; longer ones still grow the string.
    text.reserve(640);
    RecordText record(text, indent);
    // In jsoncpp's member order: names sorted bytewise.
    record.text("class", device_class);
    record.text("created_at", created_at);
    record.text("deveui", device_eui.text());
    // Bytewise order puts device_profile_id before device_profile_updated_at, since 'i' sorts
    // before 'u'.
    unsignedOrNullText(record, "device_profile_id", device_profile_id);
    record.text("device_profile_updated_at", device_profile_updated_at);
    record.text("firmware_version", firmware_version);
    record.text("hardware_version", hardware_version);
    // last_app_nonce comes before last_nonce because 'a' sorts before 'n'.
    record.integer("last_app_nonce", last_app_nonce);
    record.integer("last_nonce", last_nonce);
    record.text("last_seen", last_seen);
    record.text("name", name);
    unsignedOrNullText(record, "network_profile_id", network_profile_id);
    // network_profile_id precedes network_profile_updated_at for the same reason.
    record.text("network_profile_updated_at", network_profile_updated_at);
    record.text("product_id", product_id);
    record.integer("rejoin_count", rejoin_count);
    record.text("serial_number", serial_number);
    record.text("tags", tags);
    record.close();
    return text;
}

// Keys print in their text form, counters as unsigned 32-bit numbers and floats widened. Unlike
// the profile rows, nothing here is nullable, so every member holds a value.
Json::Value SessionDetailRow::toJson() const {
    Json::Value json(Json::objectValue);
    json["deveui"] = device_eui.text();
    json["joineui"] = join_eui.text();
    json["appeui"] = app_eui.text();
    json["dev_addr"] = hex(dev_addr, 8);
    json["net_id"] = hex(net_id, 6);
    json["app_senc_key"] = app_senc_key.text();
    json["fnwk_sint_key"] = fnwk_sint_key.text();
    json["snwk_sint_key"] = snwk_sint_key.text();
    json["nwk_senc_key"] = nwk_senc_key.text();
    json["js_enc_key"] = js_enc_key.text();
    json["js_int_key"] = js_int_key.text();
    json["up_counter"] = Json::UInt(up_counter);
    json["nwk_down_counter"] = Json::UInt(nwk_down_counter);
    json["app_down_counter"] = Json::UInt(app_down_counter);
    // The int16_t cast fixes tx_power's JSON type as a signed integer.
    json["tx_power"] = static_cast<int16_t>(tx_power);
    json["tx_datarate"] = tx_datarate;
    json["rx1_delay"] = rx1_delay;
    json["rx1_datarate_offset"] = rx1_datarate_offset;
    json["rx2_datarate_index"] = rx2_datarate_index;
    // The rx2, ping slot and beacon frequencies are not nullable here, so they use number rather
    // than numberOrNull.
    json["rx2_frequency"] = number(rx2_frequency);
    json["channel_mask"] = channel_mask;
    json["redundancy"] = redundancy;
    json["max_duty_cycle"] = max_duty_cycle;
    json["downlink_dwell_time"] = downlink_dwell_time;
    json["uplink_dwell_time"] = uplink_dwell_time;
    json["max_eirp"] = max_eirp;
    json["uplink_channels"] = uplink_channels;
    json["downlink_channels"] = downlink_channels;
    json["adr_ack_limit"] = adr_ack_limit;
    json["adr_ack_delay"] = adr_ack_delay;
    json["ping_slot_periodicity"] = ping_slot_periodicity;
    json["ping_slot_datarate"] = ping_slot_datarate;
    json["ping_slot_frequency"] = number(ping_slot_frequency);
    json["beacon_frequency"] = number(beacon_frequency);
    json["status_battery"] = status_battery;
    json["status_snr"] = status_snr;
    json["remote_join"] = remote_join;
    json["created_at"] = created_at;
    json["last_seen"] = last_seen;
    json["is_class_b"] = is_class_b;
    json["multicast"] = multicast;
    return json;
}

// Only direction "up" adds joineui, nonce, mic, rssi and snr. Any other direction, such as "down",
// gives an object without those members, not one with nulls.
Json::Value JoinRequestRow::toJson() const {
    Json::Value json(Json::objectValue);
    json["gweui"] = gateway_eui.text();
    // Only a request has the fields of the decoded message and the radio
    // figures; an accept has neither.
    if (direction == "up") {
        json["joineui"] = join_eui.text();
        json["nonce"] = dev_nonce;
        json["mic"] = mic;
        json["rssi"] = rssi;
        json["snr"] = number(snr);
    }
    json["deveui"] = device_eui.text();
    // tmst goes out as an unsigned 64-bit number.
    json["tmst"] = Json::UInt64(tmst);
    json["frequency"] = number(frequency);
    json["datarate"] = datarate;
    // The receive time goes out as "trx_time", the name PacketRow uses too.
    json["trx_time"] = rx_time;
    json["direction"] = direction;
    json["data"] = data;
    return json;
}

// Unlike a join accept, a packet keeps rssi and snr for every message type. A type outside 0, 2
// and 4, such as 1, gets null values, so all packet objects have the same members.
Json::Value PacketRow::toJson() const {
    // Radio figures belong to received frames: join requests and data up.
    const bool received = message_type == 0 || message_type == 2 || message_type == 4;
    Json::Value json(Json::objectValue);
    json["gweui"] = gateway_eui.text();
    json["appeui"] = app_eui.text();
    json["deveui"] = device_eui.text();
    json["frequency"] = number(frequency);
    json["datarate"] = datarate;
    json["coderate"] = coderate;
    json["dev_addr"] = hex(dev_addr, 8);
    // The casts keep the hex widths fixed: control as one byte in 2 digits, counter as 32 bits in
    // 8.
    json["control"] = hex(static_cast<uint8_t>(control), 2);
    json["counter"] = hex(static_cast<uint32_t>(counter), 8);
    json["rssi"] = received ? integer(rssi) : Json::Value(Json::nullValue);
    json["snr"] = received ? number(snr) : Json::Value(Json::nullValue);
    json["data_size"] = data_size;
    json["tmst"] = Json::UInt64(tmst);
    json["trx_time"] = rx_time;
    json["major_version"] = major_version;
    json["message_type"] = message_type;
    json["port"] = port;
    json["mic"] = mic;
    json["commands"] = commands;
    json["data"] = data;
    json["created_at"] = created_at;
    json["direction"] = direction;
    return json;
}

// Both "size" and "data_size" carry data_size, and the receive time is "rx_time" here, not
// "trx_time"; readers depend on these names.
Json::Value UplinkPacketRow::toJson() const {
    Json::Value json(Json::objectValue);
    json["gweui"] = gateway_eui.text();
    json["appeui"] = app_eui.text();
    json["deveui"] = device_eui.text();
    json["frequency"] = number(frequency);
    json["channel"] = channel;
    json["rf_chain"] = rf_chain;
    json["modulation"] = modulation;
    json["datarate"] = datarate;
    json["coderate"] = coderate;
    json["dev_addr"] = hex(dev_addr, 8);
    json["control"] = hex(static_cast<uint8_t>(control), 2);
    json["counter"] = hex(static_cast<uint32_t>(counter), 8);
    json["rssi"] = rssi;
    json["snr"] = number(snr);
    json["size"] = data_size;
    json["tmst"] = Json::UInt64(tmst);
    json["rx_time"] = rx_time;
    json["data_size"] = data_size;
    json["major_version"] = major_version;
    json["message_type"] = message_type;
    json["port"] = port;
    json["mic"] = mic;
    json["commands"] = commands;
    json["data"] = data;
    json["created_at"] = created_at;
    return json;
}

// Like the uplink form, but with tx_time in place of rx_time, and with the receive window and both
// ack flags in place of channel, rssi and snr.
Json::Value DownlinkPacketRow::toJson() const {
    Json::Value json(Json::objectValue);
    json["gweui"] = gateway_eui.text();
    json["appeui"] = app_eui.text();
    json["deveui"] = device_eui.text();
    json["frequency"] = number(frequency);
    json["rf_chain"] = rf_chain;
    json["modulation"] = modulation;
    json["datarate"] = datarate;
    json["coderate"] = coderate;
    json["dev_addr"] = hex(dev_addr, 8);
    json["control"] = hex(static_cast<uint8_t>(control), 2);
    json["counter"] = hex(static_cast<uint32_t>(counter), 8);
    json["size"] = data_size;
    json["tmst"] = Json::UInt64(tmst);
    json["tx_time"] = tx_time;
    json["data_size"] = data_size;
    json["major_version"] = major_version;
    json["message_type"] = message_type;
    json["port"] = port;
    json["mic"] = mic;
    json["commands"] = commands;
    json["data"] = data;
    // rx_window and the two ack flags are copied as stored.
    json["rx_window"] = rx_window;
    json["rx_ack_received"] = rx_ack_received;
    json["tx_ack_received"] = tx_ack_received;
    json["created_at"] = created_at;
    return json;
}
