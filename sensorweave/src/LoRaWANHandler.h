#pragma once
// The service's side of the network server: takes managed sensors' uplink
// events from MQTT onto the bus, publishes decoded records, and queues
// downlink requests through radioctl.
#include <string>

#include <rapidjson/document.h>

#include "IBus.h"
#include "MQTTHandler.h"

namespace NRV { namespace SCADA { class SensorMap; } }

class LoRaWANHandler : public MQTTHandler, public IBusConsumer {
public:
    static const char* const CLIENT_ID;         // "Sensorweave"
    static const char* const UPLINK_FILTER;     // "lora/+/up"

    // Neither is owned.
    LoRaWANHandler(NRV::SCADA::SensorMap* sensorMap, IBus* bus);

    void on_connect(int rc) override;
    // The library's network thread.
    void on_message(const struct mosquitto_message* message) override;
    // The main thread: type 1 is published; types 3 and 4 go to radioctl.
    void consume(BusMessage& message) override;

    // The fields an uplink event must carry, with their types.
    static bool checkUplink(const rapidjson::Document& event);
    // Topic and payload (indented by four blanks) of a decoded record.
    static std::string decodedTopic(const std::string& id);
    // Empty when the payload would be longer than MAX_PAYLOAD_BYTES.
    static std::string decodedPayload(const rapidjson::Value& record);
    // Indenting multiplies a deeply nested result many times over (a 6 MB
    // result became 780 MB): the payload is not built past this size.
    static constexpr size_t MAX_PAYLOAD_BYTES = 16 * 1024 * 1024;

    // Takes one received message (topic, payload) as on_message does. A
    // payload longer than NRV::JSON_MESSAGE_MAX_BYTES is refused unread.
    void takeUplink(const std::string& topic, const char* payload, size_t length);

private:
    void publishDecoded(const BusMessage& message);
    // Downlink queueing through the network-server console (defined with
    // it, in its own file): run radioctl and push the status message.
    void queueDownlink(const BusMessage& message);
    void clearDownlinkQueue(const BusMessage& message);

    NRV::SCADA::SensorMap* m_sensorMap;
    IBus* m_bus;
};
