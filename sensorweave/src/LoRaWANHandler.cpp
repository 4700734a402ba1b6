/*
 * Runs as the service's MQTT client on both threads: on the library's network thread each uplink
 * is checked for size, nesting, JSON syntax, required fields and a known sensor, then pushed onto
 * the bus as an UplinkReceived message keyed by its deveui. On the main thread the bus hands back
 * messages of the LoRaWAN subsystem: decoded uplinks are written out as indented JSON, capped at
 * MAX_PAYLOAD_BYTES, and published. Downlink send and clear requests are passed on to radioctl.
 * The bus is the only state the two threads share here.
 */
#include "LoRaWANHandler.h"

#include <rapidjson/prettywriter.h>

#include <plantlink/SensorMap.h>

#include "SensorSources.h"
#include "nrv/JsonNesting.h"
#include "nrv/Logger.h"
#include "nrv/Text.h"

const char* const LoRaWANHandler::CLIENT_ID = "Sensorweave";
const char* const LoRaWANHandler::UPLINK_FILTER = "lora/+/up";

namespace {

// Subscriptions use quality of service 2; records are published at 1.
const int QOS_EXACTLY_ONCE = 2;

// An output stream for the JSON writer that keeps at most `limit`
// characters and notes when there were more.
struct CappedText {
    // rapidjson's output stream concept needs Ch, Put and Flush; Flush has nothing to do because
    // the text lives in memory.
    typedef char Ch;
    explicit CappedText(size_t limit) : limit(limit) {}
    // Past the limit characters are counted as lost, not stored, so memory stays at `limit`
    // however long the output grows. With a limit of 3, writing "abcd" keeps "abc" and sets full.
    void Put(char c) {
        if (text.size() < limit)
            text.push_back(c);
        else
            full = true;
    }
    void Flush() {}

    size_t limit;
    std::string text;
    bool full = false;
};

}  // namespace

LoRaWANHandler::LoRaWANHandler(NRV::SCADA::SensorMap* sensorMap, IBus* bus)
    : MQTTHandler(CLIENT_ID), m_sensorMap(sensorMap), m_bus(bus) {}

// Runs on every connection the library makes, so after a reconnect the filter is subscribed again;
// a failed attempt only logs its code.
void LoRaWANHandler::on_connect(int rc) {
    if (rc != 0) {
        NRV_LOG_ERROR("[LORAWAN-HANDLER] MQTT - Impossible to connect with server %s (%d)",
                      NRV::Text::forLog(m_host).c_str(), rc);
        return;
    }
    NRV_LOG_INFO("[LORAWAN-HANDLER] MQTT - connected with server %s", NRV::Text::forLog(m_host).c_str());
    subscribe(nullptr, UPLINK_FILTER, QOS_EXACTLY_ONCE);
}

void LoRaWANHandler::on_message(const struct mosquitto_message* message) {
    // A zero or negative length becomes 0, which takeUplink refuses; a missing topic becomes the
    // empty string.
    const size_t length = message->payloadlen > 0 ? static_cast<size_t>(message->payloadlen) : 0;
    takeUplink(message->topic != nullptr ? message->topic : "", static_cast<const char*>(message->payload), length);
}

bool LoRaWANHandler::checkUplink(const rapidjson::Document& event) {
    if (!event.IsObject())
        return false;
    // True only when the member exists and the given rapidjson type test, called through the
    // member-function pointer, holds for its value.
    const auto has = [&event](const char* name, bool (rapidjson::Value::*isType)() const) {
        const auto member = event.FindMember(name);
        return member != event.MemberEnd() && (member->value.*isType)();
    };
    // "lsnr" must have been written as a floating-point number (7.0, not
    // 7); "fcnt" is unsigned 32-bit.
    return has("deveui", &rapidjson::Value::IsString) && has("data", &rapidjson::Value::IsString) &&
           has("port", &rapidjson::Value::IsInt) && has("rssi", &rapidjson::Value::IsInt) &&
           has("lsnr", &rapidjson::Value::IsDouble) && has("fcnt", &rapidjson::Value::IsUint);
}

void LoRaWANHandler::takeUplink(const std::string& topic, const char* payload, size_t length) {
    NRV_LOG_DEBUG("[LORAWAN-HANDLER] MQTT message from topic: %s", NRV::Text::forLog(topic).c_str());
    if (length == 0) {
        NRV_LOG_ERROR("[LORAWAN-HANDLER] Failed to parse mqtt message payload length 0");
        return;
    }
    // Read into values a message costs tens of times its length.
    if (length > NRV::JSON_MESSAGE_MAX_BYTES) {
        NRV_LOG_ERROR("[LORAWAN-HANDLER] MQTT message on %s refused: %zu bytes, more than the %zu read",
                      NRV::Text::forLog(topic).c_str(), length, NRV::JSON_MESSAGE_MAX_BYTES);
        return;
    }
    BusMessage message(UplinkReceived, BUS_SUBSYSTEM_LORAWAN, "");
    // The nesting check runs first and short-circuits, so a too deeply nested payload is refused
    // before Parse sees it.
    if (!NRV::jsonNestingWithinLimit(payload, payload + length) ||
        message.document.Parse(payload, length).HasParseError()) {
        NRV_LOG_ERROR("[LORAWAN-HANDLER] Failed to parse mqtt message as json object: %s",
                      NRV::Text::forLog(std::string(payload, length)).c_str());
        return;
    }
    if (!checkUplink(message.document)) {
        NRV_LOG_ERROR("[LORAWAN-HANDLER] Failed to check LoRaWAN Rx message: %s",
                      NRV::Text::forLog(std::string(payload, length)).c_str());
        return;
    }
    // The length is taken along with the characters, so an id holding a NUL byte stays whole.
    message.id.assign(message.document["deveui"].GetString(), message.document["deveui"].GetStringLength());
    // Uplinks of sensors missing from the map are expected traffic on the shared topic: dropped
    // with a debug line only.
    if (!m_sensorMap->isSensorPresent(SOURCE_LORA, message.id)) {
        NRV_LOG_DEBUG("[LORAWAN-HANDLER] Sensor not found: lora@%s", NRV::Text::forLog(message.id).c_str());
        return;
    }
    // Pushed from the network thread; the moved document travels without a copy.
    m_bus->push(std::move(message));
}

void LoRaWANHandler::consume(BusMessage& message) {
    // The subsystem is checked before the type, so a matching type from another subsystem is still
    // refused.
    if (message.subSystem != BUS_SUBSYSTEM_LORAWAN) {
        NRV_LOG_ERROR("[LORAWAN-HANDLER] Wrong message subSystem [%d]", message.subSystem);
        return;
    }
    switch (message.type) {
    case UplinkDecoded:
        publishDecoded(message);
        break;
    case DownlinkSendRequest:
        queueDownlink(message);
        break;
    case DownlinkClearRequest:
        clearDownlinkQueue(message);
        break;
    default:
        NRV_LOG_ERROR("[LORAWAN-HANDLER] Wrong message type [%d]", message.type);
        break;
    }
}

// For the id "0011" the topic is "scada/lorawan/0011/up".
std::string LoRaWANHandler::decodedTopic(const std::string& id) { return "scada/lorawan/" + id + "/up"; }

std::string LoRaWANHandler::decodedPayload(const rapidjson::Value& record) {
    CappedText text(MAX_PAYLOAD_BYTES);
    rapidjson::PrettyWriter<CappedText> writer(text);  // four blanks per level
    record.Accept(writer);
    // Any JSON value writes at least one character, so an empty result can only mean the cap was
    // reached.
    return text.full ? std::string() : std::move(text.text);
}

// Any record that is published at all is taken once the broker has caught
// up: its topic holds an id out of an uplink no longer than the read limit.
static_assert(LoRaWANHandler::MAX_PAYLOAD_BYTES + NRV::JSON_MESSAGE_MAX_BYTES <
                  MQTTHandler::MAX_UNACKNOWLEDGED_BYTES,
              "the longest record must fit the client's queue");

void LoRaWANHandler::publishDecoded(const BusMessage& message) {
    const std::string payload = decodedPayload(message.document);
    if (payload.empty()) {
        NRV_LOG_ERROR("[LORAWAN-HANDLER] Decoded record of %s is longer than %zu bytes: not published",
                      NRV::Text::forLog(message.id).c_str(), MAX_PAYLOAD_BYTES);
        return;
    }
    publish(decodedTopic(message.id), payload);
}
