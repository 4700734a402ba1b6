#include "Device/DownlinkRequest.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <vector>

#include "Database/LoraDatabase.h"
#include "Device/Device.h"
#include "Device/DeviceMemoryList.h"
#include "Device/DownlinkLinks.h"
#include "DownlinkEvents.h"
#include "Lora/EventQueue.h"
#include "Util/Base64.h"
#include "Util/HexText.h"
#include "nrv/Logger.h"

namespace {

// A topic's device part shorter than an EUI's 16 digits names no device.
constexpr std::size_t SHORTEST_EUI_TEXT = 16;
constexpr uint8_t DEFAULT_PORT = 1;

// Why a request is refused; empty when it is not.
struct Refusal {
    std::string reason;
};

// Strict EUI reading: hex digits with optional "-" or ":" between bytes.
bool parseEui(const std::string& text, Lora::EUI& eui) {
    uint8_t bytes[Lora::EUI::SIZE];
    if (!hexToBytes(text, bytes, sizeof bytes, true)) return false;
    eui = Lora::EUI::fromBytes(bytes);
    return true;
}

std::shared_ptr<Device> findDevice(const Lora::EUI& eui, uint32_t& devAddr) {
    devAddr = 0;
    ILoraDatabase* database = currentDatabase();
    DeviceMemoryList* devices = currentDeviceList();
    if (database == nullptr || devices == nullptr || !database->getDeviceAddress(eui, devAddr) || devAddr == 0)
        return nullptr;
    return devices->find(devAddr);
}

// A decimal port text: digits only, at most three of them.
bool parsePortText(const std::string& text, int64_t& port) {
    if (text.empty() || text.size() > 3 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return false;
    port = std::stoi(text);
    return true;
}

// "port" by its rules: an integer, or a decimal text that is stored back as
// an integer; any other type means port 1.
bool readPort(Json::Value& request, uint8_t& port, std::string& reason) {
    const Json::Value& member = static_cast<const Json::Value&>(request)["port"];
    int64_t value = DEFAULT_PORT;
    if (member.isInt64()) {
        value = member.asInt64();
    } else if (member.isString()) {
        if (!parsePortText(member.asString(), value)) {
            reason = "'port' is not a decimal number";
            return false;
        }
    } else if (!member.isNull() && member.isNumeric()) {
        reason = "'port' is not a whole number";
        return false;
    }
    if (value < 0 || value > 255) {
        reason = "'port' must be 0 to 255";
        return false;
    }
    if (member.isString()) request["port"] = Json::Int(value);
    port = static_cast<uint8_t>(value);
    return true;
}

// Checks the members' types before anything is stored.
Refusal checkRequest(const Json::Value& request, const Lora::EUI& deviceEui) {
    if (!request["data"].isString()) return {"'data' must be a Base64 text"};
    const Json::Value& deveui = request["deveui"];
    Lora::EUI named;
    if (!deveui.isString() || !parseEui(deveui.asString(), named) || named != deviceEui)
        return {"'deveui' does not name the device"};
    const Json::Value& size = request["data_size"];
    if (!size.isNull() && (!size.isInt64() || size.asInt64() < 0)) return {"'data_size' must be a whole number"};
    const Json::Value& ack = request["ack"];
    if (!ack.isNull() && !ack.isBool()) return {"'ack' must be true or false"};
    return {};
}

void publishRequest(const Lora::EUI& deviceEui, const char* event, const Json::Value& request) {
    queueMqttText(deviceEui.text(), event, DownlinkEvents::text(request));
}

bool refuse(const std::string& reason) {
    NRV_LOG_WARNING("%s", reason.c_str());
    return false;
}

bool queueOnDevice(Device& device, Json::Value& request, int64_t& identifier) {
    const Lora::EUI& deviceEui = device.session().deveui;
    const std::string eui = deviceEui.text();
    // Reads through this leave absent members absent.
    const Json::Value& fields = request;
    if (!request.isMember("deveui")) request["deveui"] = deviceEui.plainText();
    const Refusal refusal = checkRequest(request, deviceEui);
    if (!refusal.reason.empty()) return refuse("ED:" + eui + "|QUEUE|Dropping downstream message - " + refusal.reason);

    NRV::LockGuard guard(device.transmitLock());
    if (device.transmitController().queue().size() >= DeviceTransmitController::queueLimit()) {
        publishRequest(deviceEui, "down_dropped", request);
        queueMqttText(eui, "queue_full", "");
        return refuse("Device queue is full");
    }

    // The Base64 text is an upper bound of what it decodes to.
    const std::string data = fields["data"].asString();
    const std::size_t capacity =
        fields["data_size"].isNull() ? data.size()
                                     : std::min<std::size_t>(data.size(), fields["data_size"].asUInt64());
    std::vector<uint8_t> payload(capacity + 1);
    const uint16_t decoded = base64Decode(data, payload.data(), capacity);
    if (decoded == 0 && capacity != 0) return refuse("Dropping downstream message - Unable parse 'data' as base64");
    request["data_size"] = Json::UInt(decoded);

    uint8_t port = DEFAULT_PORT;
    std::string reason;
    if (!readPort(request, port, reason)) return refuse("ED:" + eui + "|QUEUE|Dropping downstream message - " + reason);
    if (decoded > DeviceTransmitController::MAX_QUEUED_PAYLOAD) {
        publishRequest(deviceEui, "down_dropped", request);
        return refuse("ED:" + eui + "|QUEUE|Dropping downstream message - payload of " + std::to_string(decoded) +
                      " bytes is too long");
    }

    Lora::FrameApplicationData entry;
    entry.assign(payload.data(), decoded);
    entry.port = port;
    entry.queueId = fields["id"].isInt() ? fields["id"].asInt() : 0;
    entry.confirmed = fields["ack"].isBool() && fields["ack"].asBool();
    const Json::Value& retries = fields["ack_retries"];
    entry.retryMaximum = retries.isInt64() ? static_cast<uint8_t>(retries.asInt64())
                                           : Lora::FrameApplicationData::DEFAULT_RETRY_MAXIMUM;
    const Json::Value& window = fields["rx_wnd"];
    const uint8_t windowChoice = window.isInt64() ? static_cast<uint8_t>(window.asInt64()) : 0;
    entry.receiveWindow = windowChoice <= Lora::FrameApplicationData::RX2_ONLY ? windowChoice : 0;
    if (port == 0)
        NRV_LOG_DEBUG("ED:%s|QUEUE-TX|MAC Command: %s", eui.c_str(), DownlinkEvents::text(request).c_str());

    ILoraDatabase* database = currentDatabase();
    identifier = database != nullptr ? database->queueDownlink(request) : -1;
    if (identifier == -1) {
        NRV_LOG_WARNING("ED:%s|QUEUE|Failed to create downlink record", eui.c_str());
        publishRequest(deviceEui, "down_dropped", request);
        return false;
    }
    NRV_LOG_INFO("ED:%s|QUEUE|Created downlink record ID:%d", eui.c_str(), static_cast<int>(identifier));
    entry.queueId = static_cast<int32_t>(identifier);
    request["id"] = Json::UInt64(identifier);
    if (!device.queueDownlink(entry)) {
        database->deleteQueuedDownlink(entry.queueId, deviceEui);
        NRV_LOG_WARNING("ED:%s|QUEUE-FULL|Dropping downstream message", eui.c_str());
        publishRequest(deviceEui, "down_dropped", request);
        return false;
    }
    publishRequest(deviceEui, "down_queued", request);
    return true;
}

void queueFromTopic(const std::shared_ptr<Device>& device, const Lora::EUI& eui, const std::string& payload) {
    NRV_LOG_DEBUG("ED:%s|DOWNLINK|Queue %s", eui.text().c_str(), payload.c_str());
    Json::Value request;
    if (!parseJsonString(payload, request)) {
        NRV_LOG_WARNING("Dropping downstream message - Unable parse text as JSON");
        return;
    }
    if (!request.isObject() || !request.isMember("data")) {
        NRV_LOG_WARNING("Dropping downstream message - 'data' member not found in json");
        return;
    }
    if (!request.isMember("deveui")) request["deveui"] = eui.plainText();
    if (request["data"].isString()) request["data_size"] = Json::UInt64(request["data"].asString().size());
    int64_t identifier = 0;
    queueDownlinkFromJson(device, request, identifier);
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
    std::string word = second == std::string::npos ? remainder : remainder.substr(second + 1);
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (word != "down" && word != "clear") {
        const DownlinkLinks& links = downlinkLinks();
        if (word == "kelp" && links.handleKelpMessage) links.handleKelpMessage(topic, payload);
        return;
    }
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
    if (word == "down") queueFromTopic(device, device->session().deveui, payload);
    else clearFromTopic(*device, device->session().deveui);
}

}  // namespace

bool queueDownlinkFromJson(const std::shared_ptr<Device>& device, Json::Value& request, int64_t& identifier) {
    identifier = 0;
    try {
        if (!request.isObject()) return refuse("Dropping downstream message - request is not a JSON object");
        std::shared_ptr<Device> target = device;
        if (!target) {
            Lora::EUI eui;
            uint32_t devAddr = 0;
            const Json::Value& deveui = static_cast<const Json::Value&>(request)["deveui"];
            if (deveui.isString() && parseEui(deveui.asString(), eui)) target = findDevice(eui, devAddr);
            if (!target) return refuse("Failed to find device");
        }
        return queueOnDevice(*target, request, identifier);
    } catch (const std::exception& exception) {
        return refuse(std::string("Dropping downstream message - ") + exception.what());
    }
}

void handleDownstreamMessage(const std::string& topic, const std::string& payload) {
    try {
        handleTopic(topic, payload);
    } catch (const std::exception& exception) {
        NRV_LOG_WARNING("Dropping downstream message on '%s' - %s", topic.c_str(), exception.what());
    }
}
