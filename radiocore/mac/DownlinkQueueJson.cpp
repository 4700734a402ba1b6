/*
 * Converts one downlink queue entry into a JSON object with one member per entry field, writing
 * the id narrowed to 32 bits and the device EUI as text.
 */
#include "Device/DownlinkQueueJson.h"

Json::Value downlinkQueueEntryJson(const DownlinkQueueEntry& entry) {
    Json::Value json(Json::objectValue);
    json["id"] = Json::UInt(static_cast<uint32_t>(entry.id));
    json["deveui"] = entry.device_eui.text();
    json["data_size"] = Json::UInt(entry.data_size);
    json["port"] = Json::UInt(entry.port);
    json["data"] = entry.data;
    json["priority"] = Json::UInt(entry.priority);
    json["ack"] = entry.ack;
    json["rx_window"] = Json::UInt(entry.rx_window);
    json["retry_max"] = Json::UInt(entry.retry_max);
    json["retry_count"] = Json::UInt(entry.retry_count);
    json["created_at"] = entry.created_at;
    return json;
}
