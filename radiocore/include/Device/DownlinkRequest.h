#pragma once
// Downlink requests of the applications: the "down" and "clear" messages of
// a device's MQTT topics (and the lines of the application-data port), and
// the downlinks given on the console and by the sensor-vendor relay.
//
// A request is checked before anything is stored (DownlinkRequestReader.h).
// A refused request is logged with its reason and, once its device is known,
// published as "down_dropped" carrying the request and "error": the reason.
#include <json/json.h>

#include <cstdint>
#include <memory>
#include <string>

class Device;

// Stores the request in the downlink queue table and queues it on the
// device (found by the request's "deveui" when `device` is null). The
// request is completed on the way ("deveui", "data_size", an integer
// "port", the stored "id") and carried by the "down_queued" or
// "down_dropped" event. `identifier` receives the stored row's id (0 until
// it is known, -1 when the database refused the row). True when queued.
bool queueDownlinkFromJson(const std::shared_ptr<Device>& device, Json::Value& request, int64_t& identifier);

// One message received on a subscribed topic: "lora/<DevEUI>/down" queues
// a downlink, "lora/<DevEUI>/clear" empties the device's queue, and
// "lora/kelp" goes to the cloud-service client. Other topics, and messages
// longer than NRV::JSON_MESSAGE_MAX_BYTES, are dropped with a log line.
void handleDownstreamMessage(const std::string& topic, const std::string& payload);
