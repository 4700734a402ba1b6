/*
 * Takes downlink requests from messages or from a JSON object, finds the device, and queues each
 * request both as a database row and on the device's transmit queue. A topic's last word selects
 * queueing ("down"), clearing ("clear"), or a callback for "kelp". Both paths meet in
 * queueOnDevice, which checks the request's deveui and then, under the device's transmit lock,
 * checks the queue limit, creates the row and queues the entry, deleting the row if the device
 * refuses it. Outcomes are published as down_queued, down_dropped (with "error" when refused) and
 * queue_full. The public entry points catch exceptions and log them.
 */
#include "Device/DownlinkRequest.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "Database/LoraDatabase.h"
#include "Device/Device.h"
#include "Device/DeviceMemoryList.h"
#include "Device/DownlinkLinks.h"
#include "Device/DownlinkRequestReader.h"
#include "DownlinkEvents.h"
#include "Lora/EventQueue.h"
#include "Util/HexText.h"
#include "nrv/JsonNesting.h"
#include "nrv/Logger.h"
#include "nrv/Text.h"

namespace {

// A topic's device part shorter than an EUI's 16 digits names no device.
constexpr std::size_t SHORTEST_EUI_TEXT = 16;

// Strict EUI reading: hex digits with optional "-" or ":" between bytes.
bool parseEui(const std::string& text, Lora::EUI& eui) {
    uint8_t bytes[Lora::EUI::SIZE];
    if (!hexToBytes(text, bytes, sizeof bytes, true)) return false;
    eui = Lora::EUI::fromBytes(bytes);
    return true;
}

// The database maps the EUI to a DevAddr, and the in-memory list finds the device by that address;
// a missing list, lookup failure or address 0 gives null.
std::shared_ptr<Device> findDevice(const Lora::EUI& eui, uint32_t& devAddr) {
    devAddr = 0;
    ILoraDatabase* database = currentDatabase();
    DeviceMemoryList* devices = currentDeviceList();
    if (database == nullptr || devices == nullptr || !database->getDeviceAddress(eui, devAddr) || devAddr == 0)
        return nullptr;
    return devices->find(devAddr);
}

void publishRequest(const Lora::EUI& deviceEui, const char* event, const Json::Value& request) {
    queueMqttText(deviceEui.text(), event, DownlinkEvents::requestText(request));
}

bool refuse(const std::string& reason) {
    NRV_LOG_WARNING("%s", reason.c_str());
    return false;
}

// The application hears of a refused request by "down_dropped": the request
// as it came (when it was a JSON object) with "error" holding the reason.
bool refuseRequest(const Lora::EUI& deviceEui, const Json::Value& request, const std::string& reason) {
    // A request that is not an object is replaced by an empty one so "error" can still be set.
    Json::Value event = request.isObject() ? request : Json::Value(Json::objectValue);
    event["error"] = reason;
    publishRequest(deviceEui, "down_dropped", event);
    return refuse("ED:" + deviceEui.text() + "|QUEUE|Dropping downstream message - " + reason);
}

bool queueOnDevice(Device& device, DownlinkRequestReading& reading, int64_t& identifier) {
    const Lora::EUI& deviceEui = device.session().deveui;
    const std::string eui = deviceEui.text();
    Json::Value& request = reading.request;
    // Requests arriving by topic usually omit deveui, so it is filled in from the device before
    // the check below.
    if (request.isObject() && !request.isMember("deveui")) request["deveui"] = deviceEui.plainText();
    if (reading.accepted()) {
        Lora::EUI named;
        // Checked only while the request is still accepted, so an earlier refusal reason is kept.
        if (!parseEui(request["deveui"].asString(), named) || named != deviceEui)
            reading.refusal = "'deveui' does not name the device";
    }
    if (!reading.accepted()) return refuseRequest(deviceEui, request, reading.refusal);

    // The lock is held from the size check until the entry is queued, so no other holder of the
    // lock changes the queue in between.
    NRV::LockGuard guard(device.transmitLock());
    if (device.transmitController().queue().size() >= DeviceTransmitController::queueLimit()) {
        publishRequest(deviceEui, "down_dropped", request);
        queueMqttText(eui, "queue_full", "");
        return refuse("Device queue is full");
    }

    Lora::FrameApplicationData& entry = reading.downlink;
    if (entry.port == 0)
        NRV_LOG_DEBUG("ED:%s|QUEUE-TX|MAC Command: %s", eui.c_str(),
                      NRV::Text::forLog(DownlinkEvents::requestText(request)).c_str());

    ILoraDatabase* database = currentDatabase();
    // -1 stands for a failure whether or not a database is present.
    identifier = database != nullptr ? database->queueDownlink(request) : -1;
    if (identifier == -1) {
        NRV_LOG_WARNING("ED:%s|QUEUE|Failed to create downlink record", eui.c_str());
        publishRequest(deviceEui, "down_dropped", request);
        return false;
    }
    NRV_LOG_INFO("ED:%s|QUEUE|Created downlink record ID:%d", eui.c_str(), static_cast<int>(identifier));
    // The row id is narrowed to 32 bits on the entry but kept as 64 bits in the published request.
    entry.queueId = static_cast<int32_t>(identifier);
    request["id"] = Json::UInt64(identifier);
    if (!device.queueDownlink(entry)) {
        // The row is deleted so the table lists nothing the device queue does not hold.
        database->deleteQueuedDownlink(entry.queueId, deviceEui);
        NRV_LOG_WARNING("ED:%s|QUEUE-FULL|Dropping downstream message", eui.c_str());
        publishRequest(deviceEui, "down_dropped", request);
        return false;
    }
    publishRequest(deviceEui, "down_queued", request);
    return true;
}

void queueFromTopic(Device& device, const Lora::EUI& eui, const std::string& payload) {
    NRV_LOG_DEBUG("ED:%s|DOWNLINK|Queue %s", eui.text().c_str(), NRV::Text::forLog(payload).c_str());
    DownlinkRequestReading reading = readDownlinkRequest(payload.data(), payload.size());
    int64_t identifier = 0;
    // The result and identifier are not used; every outcome is already published by queueOnDevice.
    queueOnDevice(device, reading, identifier);
}

void clearFromTopic(Device& device, const Lora::EUI& eui) {
    NRV_LOG_TRACE("ED:%s|QUEUE-CLEAR|Downstream queue cleared", eui.text().c_str());
    {
        // One step for queue and table: a downlink queued meanwhile keeps
        // its row.
        NRV::LockGuard guard(device.transmitLock());
        device.clearDownlinkQueue();
        if (ILoraDatabase* database = currentDatabase()) database->deleteQueuedDownlink(-1, eui);
    }
    DownlinkEvents::publishCleared(eui);
}

void handleTopic(const std::string& topic, const std::string& payload) {
    const std::size_t first = topic.find('/');
    const std::string remainder = first == std::string::npos ? std::string() : topic.substr(first + 1);
    const std::size_t second = remainder.find('/');
    // For "app/0011223344556677/Down" the remainder is "0011223344556677/Down" and the word is
    // "down", because case is ignored. With no second '/', the whole remainder is the word.
    std::string word = second == std::string::npos ? remainder : remainder.substr(second + 1);
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (word != "down" && word != "clear") {
        const DownlinkLinks& links = downlinkLinks();
        if (word == "kelp" && links.handleKelpMessage) links.handleKelpMessage(topic, payload);
        return;
    }
    // The device part must be at least 16 characters; parseEui then checks the digits themselves.
    if (second == std::string::npos || second < SHORTEST_EUI_TEXT) {
        NRV_LOG_ERROR("Device EUI not found in message topic");
        return;
    }
    const std::string devicePart = remainder.substr(0, second);
    Lora::EUI eui;
    if (!parseEui(devicePart, eui)) {
        NRV_LOG_ERROR("Device EUI could not be parsed");
        return;
    }
    uint32_t devAddr = 0;
    const std::shared_ptr<Device> device = findDevice(eui, devAddr);
    if (!device) {
        NRV_LOG_DEBUG("Device '%s' is not available", devicePart.c_str());
        return;
    }
    // The device's own session EUI is used from here on, not the text from the topic.
    if (word == "down") queueFromTopic(*device, device->session().deveui, payload);
    else clearFromTopic(*device, device->session().deveui);
}

}  // namespace

// The device may be null; it is then found by the request's deveui. On return the request is
// replaced by its checked form, with data_size and, once a row exists, id.
bool queueDownlinkFromJson(const std::shared_ptr<Device>& device, Json::Value& request, int64_t& identifier) {
    identifier = 0;
    try {
        if (!request.isObject()) return refuse("Dropping downstream message - request is not a JSON object");
        std::shared_ptr<Device> target = device;
        if (!target) {
            Lora::EUI eui;
            uint32_t devAddr = 0;
            // Read through a const reference, since jsoncpp's non-const operator[] would add a
            // null deveui member.
            const Json::Value& deveui = static_cast<const Json::Value&>(request)["deveui"];
            if (deveui.isString() && parseEui(deveui.asString(), eui)) target = findDevice(eui, devAddr);
            if (!target) return refuse("Failed to find device");
        }
        DownlinkRequestReading reading = checkDownlinkRequest(request);
        const bool queued = queueOnDevice(*target, reading, identifier);
        request = std::move(reading.request);
        return queued;
    } catch (const std::exception& exception) {
        return refuse(std::string("Dropping downstream message - ") + exception.what());
    }
}

void handleDownstreamMessage(const std::string& topic, const std::string& payload) {
    // Oversized payloads are dropped before any parsing.
    if (payload.size() > NRV::JSON_MESSAGE_MAX_BYTES) {
        NRV_LOG_WARNING("Dropping downstream message on '%s' - %zu bytes, more than the %zu taken",
                        NRV::Text::forLog(topic).c_str(), payload.size(), NRV::JSON_MESSAGE_MAX_BYTES);
        return;
    }
    try {
        handleTopic(topic, payload);
    } catch (const std::exception& exception) {
        NRV_LOG_WARNING("Dropping downstream message on '%s' - %s", NRV::Text::forLog(topic).c_str(),
                        NRV::Text::forLog(exception.what()).c_str());
    }
}
