#include "LoRaWANDecoder.h"

#include <vector>

#include <plantlink/SensorMap.h>

#include "Base64.h"
#include "SensorSources.h"
#include "nrv/Logger.h"
#include "nrv/Text.h"

namespace {

const char* const DECODED_MEMBER = "uplinkDecoded";

}  // namespace

LoRaWANDecoder::LoRaWANDecoder(NRV::SCADA::SensorMap* sensorMap, IBus* bus, uint32_t timeLimitMs,
                               size_t heapLimitBytes)
    : m_sensorMap(sensorMap), m_bus(bus), m_decoder(timeLimitMs, heapLimitBytes) {}

void LoRaWANDecoder::consume(BusMessage& message) {
    // The intake has checked the members read here; anything else that
    // reaches this consumer is not an uplink of it.
    const rapidjson::Document& event = message.document;
    if (message.type != UplinkReceived || message.subSystem != BUS_SUBSYSTEM_LORAWAN || !event.IsObject() ||
        !event.HasMember("data") || !event["data"].IsString() || !event.HasMember("port") ||
        !event["port"].IsInt()) {
        NRV_LOG_ERROR("[SENSORWEAVE] Wrong message type");
        return;
    }
    std::string path;
    if (!m_sensorMap->getDecoderPath(SOURCE_LORA, message.id, &path)) {
        NRV_LOG_ERROR("[SENSORWEAVE] Decoder not found [lora@%s]", NRV::Text::forLog(message.id).c_str());
        return;
    }
    const std::string data(event["data"].GetString(), event["data"].GetStringLength());
    const int port = event["port"].GetInt();
    NRV_LOG_DEBUG("[SENSORWEAVE] MQTT message decoder: [%s] port: [%d] payload: [%s]",
                  NRV::Text::forLog(path).c_str(), port, NRV::Text::forLog(data).c_str());

    std::vector<uint8_t> bytes;
    base64Decode(data, bytes);
    if (bytes.empty()) {
        NRV_LOG_ERROR("[SENSORWEAVE] Wrong base64 decoding [%s]", NRV::Text::forLog(data).c_str());
        return;
    }
    std::string result;
    if (!m_decoder.decode(path, static_cast<uint32_t>(port), bytes.data(), bytes.size(), result)) {
        NRV_LOG_ERROR("[SENSORWEAVE] Wrong uplinkDecoder %s", NRV::Text::forLog(path).c_str());
        return;
    }

    // The record is the event itself, taken over rather than copied (an
    // event may be as long as the intake takes), with the result parsed
    // into its pool.
    rapidjson::Document::AllocatorType& allocator = message.document.GetAllocator();
    rapidjson::Document parsed(&allocator);
    parsed.Parse(result.c_str(), result.size());
    if (parsed.HasParseError()) {
        NRV_LOG_ERROR("[SENSORWEAVE] Failed to parse script out as json: %s", NRV::Text::forLog(result).c_str());
        return;
    }
    BusMessage decoded(std::move(message));
    decoded.type = UplinkDecoded;
    // The decoder's result is the one member of that name, and the last.
    decoded.document.EraseMember(DECODED_MEMBER);
    decoded.document.AddMember(rapidjson::StringRef(DECODED_MEMBER), parsed.Move(), allocator);
    m_bus->push(std::move(decoded));
}
