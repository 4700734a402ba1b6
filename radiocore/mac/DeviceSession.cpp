/*
 * Converts a device session between database rows, JSON and the units its frequencies are kept in.
 * assignFromRow copies the row's fields and formats its times as ISO text, leaving the text empty
 * when a time is not valid. toJson writes every session field, with EUIs and keys as text and the
 * address and network id as hexadecimal. Frequencies are held as float MHz, and hzToMhz and
 * mhzToHz convert them to and from whole hertz.
 */
#include "Device/DeviceSession.h"

#include <cmath>

#include "Database/DatabaseRows.h"
#include "Lora/ChannelPlan.h"
#include "Util/HexText.h"
#include "Util/TimeRecord.h"

namespace {

constexpr double HZ_PER_MHZ = 1000000.0;
constexpr long long FREQUENCY_STEP_HZ = 100;

std::string timeText(const TimeRecord& time) { return time.valid ? formatIsoTime(time) : std::string(); }

}  // namespace

// The division is done in double and only the result is narrowed to float; for example, 923300000
// Hz gives about 923.3.
float DeviceSession::hzToMhz(uint64_t hz) { return static_cast<float>(static_cast<double>(hz) / HZ_PER_MHZ); }

// The nearest step of 100 Hz, the grid every LoRaWAN frequency lies on: a
// float in MHz is some tens of hertz off (869.525 MHz reads back as
// 869525024 Hz), and that error must not reach a transmission.
uint32_t DeviceSession::mhzToHz(float mhz) {
    // The negated test also catches NaN as well as zero and negative values; all of these give 0.
    if (!(mhz > 0.0f)) return 0;
    // Worked example: 869.525f is 869525024.x Hz, which is 8695250.24 steps. This rounds to
    // 8695250 steps, so the result is 869525000 Hz.
    const long long steps = std::llround(static_cast<double>(mhz) * HZ_PER_MHZ / FREQUENCY_STEP_HZ);
    return static_cast<uint32_t>(steps * FREQUENCY_STEP_HZ);
}

void DeviceSession::assignFromRow(const SessionRow& row) {
    dev_addr = row.dev_addr;
    deveui = row.device_eui;
    joineui = row.join_eui;
    appeui = row.app_eui;
    net_id = static_cast<uint32_t>(row.net_id);
    app_senc_key = row.app_senc_key;
    fnwk_sint_key = row.fnwk_sint_key;
    nwk_down_counter = row.nwk_down_counter;
    up_counter = row.up_counter;
    created_at = timeText(row.created_at);
    last_seen = timeText(row.last_seen);
    multicast = static_cast<uint8_t>(row.multicast);
    // The beacon datarate is not read from the row; it comes from the current channel plan, and is
    // 0 when there is none.
    beacon_datarate = Lora::currentChannelPlan != nullptr ? Lora::currentChannelPlan->getBeaconDatarate() : 0;
}

Json::Value DeviceSession::toJson() const {
    // Only the low 24 bits of net_id are written, as 6 hex digits; for example, 0x01000013 becomes
    // "000013".
    constexpr uint32_t NET_ID_MASK = 0xFFFFFF;
    Json::Value json(Json::objectValue);
    json["deveui"] = deveui.text();
    json["joineui"] = joineui.text();
    json["appeui"] = appeui.text();
    json["dev_addr"] = uint64ToHex(dev_addr, 8);
    json["net_id"] = uint64ToHex(net_id & NET_ID_MASK, 6);
    json["app_senc_key"] = app_senc_key.text();
    json["fnwk_sint_key"] = fnwk_sint_key.text();
    json["snwk_sint_key"] = snwk_sint_key.text();
    json["nwk_senc_key"] = nwk_senc_key.text();
    json["js_enc_key"] = js_enc_key.text();
    json["js_int_key"] = js_int_key.text();
    json["up_counter"] = Json::UInt(up_counter);
    json["nwk_down_counter"] = Json::UInt(nwk_down_counter);
    json["app_down_counter"] = Json::UInt(app_down_counter);
    json["tx_power"] = Json::Int(tx_power);
    json["tx_datarate"] = Json::Int(tx_datarate);
    json["rx1_delay"] = Json::Int(rx1_delay);
    json["rx1_datarate_offset"] = Json::Int(rx1_datarate_offset);
    json["rx2_datarate_index"] = Json::Int(rx2_datarate_index);
    json["rx2_frequency"] = static_cast<double>(rx2_frequency);
    json["channel_mask"] = channel_mask;
    json["redundancy"] = Json::Int(redundancy);
    json["max_duty_cycle"] = Json::Int(max_duty_cycle);
    json["downlink_dwell_time"] = Json::Int(downlink_dwell_time);
    json["uplink_dwell_time"] = Json::Int(uplink_dwell_time);
    json["max_eirp"] = Json::Int(max_eirp);
    json["uplink_channels"] = uplink_channels;
    json["downlink_channels"] = downlink_channels;
    json["adr_ack_limit"] = Json::Int(adr_ack_limit);
    json["adr_ack_delay"] = Json::Int(adr_ack_delay);
    json["ping_slot_periodicity"] = Json::Int(ping_slot_periodicity);
    json["ping_slot_datarate"] = Json::Int(ping_slot_datarate);
    json["ping_slot_frequency"] = static_cast<double>(ping_slot_frequency);
    json["beacon_frequency"] = static_cast<double>(beacon_frequency);
    json["beacon_datarate"] = Json::Int(beacon_datarate);
    json["status_battery"] = Json::Int(status_battery);
    json["status_snr"] = Json::Int(status_snr);
    json["remote_join"] = remote_join;
    json["created_at"] = created_at;
    json["is_class_b"] = Json::Int(is_class_b);
    json["last_seen"] = last_seen;
    json["multicast"] = Json::Int(multicast);
    return json;
}
