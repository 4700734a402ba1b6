/*
 * Builds the JSON texts of downlink events and puts them on the MQTT queue. Values the server
 * makes are written with 15 significant digits, while requests echoed back use the library's
 * default writer. discard deletes a queued downlink's row, when it has a queue id and a database
 * is present, and publishes "down_dropped". publishCleared publishes "cleared" with an empty body.
 */
#include "DownlinkEvents.h"

#include "Database/LoraDatabase.h"
#include "Lora/EventQueue.h"
#include "Util/Base64.h"

namespace DownlinkEvents {

std::string text(const Json::Value& value) {
    // The default writer's settings but 15 significant digits: a frequency
    // of whole hertz in MHz is then written as its exact decimal (923.3, not
    // 923.29999999999995).
    Json::StreamWriterBuilder builder;
    builder["precision"] = 15;
    return Json::writeString(builder, value);
}

std::string requestText(const Json::Value& request) {
    return Json::writeString(Json::StreamWriterBuilder(), request);
}

Json::Value entryJson(const Lora::FrameApplicationData& entry, const Lora::EUI& deviceEui) {
    Json::Value json(Json::objectValue);
    json["deveui"] = deviceEui.plainText();
    json["id"] = Json::Int(entry.queueId);
    json["port"] = Json::UInt(entry.port);
    json["data"] = base64Encode(entry.data, entry.length, true);
    json["data_size"] = Json::UInt(entry.length);
    json["ack"] = entry.confirmed;
    json["ack_retries"] = Json::UInt(entry.retryMaximum);
    json["rx_wnd"] = Json::UInt(entry.receiveWindow);
    return json;
}

void discard(const Lora::FrameApplicationData& entry, const Lora::EUI& deviceEui) {
    // A queue id of 0 has no row to delete, but the "down_dropped" event is still published.
    if (entry.queueId != 0)
        if (ILoraDatabase* database = currentDatabase()) database->deleteQueuedDownlink(entry.queueId, deviceEui);
    queueMqttText(deviceEui.text(), "down_dropped", text(entryJson(entry, deviceEui)));
}

void publishCleared(const Lora::EUI& deviceEui) { queueMqttText(deviceEui.text(), "cleared", ""); }

}  // namespace DownlinkEvents
