#pragma once
// Handing the queued network-server events on: each is published on the
// broker at QoS 1 (while `mqtt`.`enabled`) and copied to the local
// application-data port (while the redundancy role is active). The MQTT
// thread does it while the server runs; the shut-down publishes what is left
// once nothing can queue events any more.
#include <cstddef>
#include <cstdint>

class Mosquitto;
class UdpSocket;
struct MqttQueuedMessage;

bool isMqttEnabled();

// Publishes the event on `client` when MQTT is enabled and copies it on
// `copies` (when bound). False when MQTT is enabled and no client took it.
bool publishEvent(const MqttQueuedMessage& message, bool mqttEnabled, Mosquitto* client, UdpSocket& copies);

// Publishes every queued event and waits, up to `timeoutMs` in all, until the
// broker has acknowledged each one published so far. Returns how many were
// left unpublished or unacknowledged (logged as a warning when any).
std::size_t publishRemainingEvents(uint64_t timeoutMs);
