#pragma once
// Handing the queued network-server events on: each is published on the
// broker at QoS 1 (while `mqtt`.`enabled`) and copied to the local
// application-data port (while the redundancy role is active). The MQTT
// thread does it while the server runs; the shut-down publishes what is left
// once nothing can queue events any more.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Lora/MqttQueuedMessage.h"
#include "nrv/AutoPtr.h"

class Mosquitto;
class UdpSocket;

bool isMqttEnabled();

// Takes the next events off the send queue into `batch` (emptied first);
// returns how many. Their order is kept.
std::size_t takeEventBatch(std::vector<NRV::AutoPtr<MqttQueuedMessage>>& batch);

// Publishes each event of `batch`, in order, on `client` when MQTT is
// enabled, then copies them all on `copies` (when bound). Returns how many
// no client took while MQTT is enabled.
std::size_t publishEvents(const std::vector<NRV::AutoPtr<MqttQueuedMessage>>& batch, bool mqttEnabled,
                          Mosquitto* client, UdpSocket& copies);

// Publishes every queued event and waits, up to `timeoutMs` in all, until the
// broker has acknowledged each one published so far. Returns how many were
// left unpublished or unacknowledged (logged as a warning when any).
std::size_t publishRemainingEvents(uint64_t timeoutMs);
