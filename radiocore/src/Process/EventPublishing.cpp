#include "Process/EventPublishing.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "Lora/EventQueue.h"
#include "Process/ConfigJson.h"
#include "Process/MqttClient.h"
#include "Redundancy/Redundancy.h"
#include "Util/Clock.h"
#include "Util/NetworkServerConfig.h"
#include "Util/UdpSocket.h"
#include "nrv/Logger.h"

namespace {

// Events taken off the queue at a time: their copies go out together. Kept
// small enough that a batch's datagrams fit into a reader's default socket
// buffer even when it is not reading just then.
const std::size_t BATCH_LIMIT = 32;
const char SEPARATOR[] = " ";
const char LINE_END[] = "\r\n";

uint16_t appPortUp() {
    const Json::Value& port = ConfigJson::member(ConfigJson::member(networkServerConfig(), "udp"), "appPortUp");
    return static_cast<uint16_t>(ConfigJson::unsignedOr(port, 1784));
}

iovec piece(const void* data, std::size_t size) { return iovec{const_cast<void*>(data), size}; }

// The copies for local applications: for each event the topic, a blank and
// the payload up to its first zero byte (its length taken as a 16-bit
// number), then a line end as a datagram of its own. Gathered straight from
// the topics and payloads and sent together.
void copyToApplicationPort(UdpSocket& socket, const std::vector<NRV::AutoPtr<MqttQueuedMessage>>& batch) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(appPortUp());
    if (inet_pton(AF_INET, UdpSocket::LOOPBACK, &target.sin_addr) != 1) {
        NRV_LOG_ERROR("Could not get local address.");
        return;
    }
    // Three pieces per copy and one per line end; reserved so that the
    // datagrams can point into it.
    std::vector<iovec> pieces;
    pieces.reserve(batch.size() * 4);
    std::vector<UdpSocket::Gathered> datagrams;
    datagrams.reserve(batch.size() * 2);
    for (std::size_t index = 0; index < batch.size(); ++index) {
        if (!isRedundancyActive()) continue;
        const std::string& topic = batch[index]->topic;
        const char* payload = reinterpret_cast<const char*>(batch[index]->payload.get());
        const std::size_t payloadSize =
            payload != nullptr ? ::strnlen(payload, static_cast<std::size_t>(batch[index]->length)) : 0;
        std::size_t room = static_cast<uint16_t>(topic.size() + 1 + payloadSize);
        iovec* first = pieces.data() + pieces.size();
        for (const iovec& part : {piece(topic.data(), topic.size()), piece(SEPARATOR, 1), piece(payload, payloadSize)}) {
            const std::size_t size = std::min(part.iov_len, room);
            pieces.push_back(piece(part.iov_base, size));
            room -= size;
        }
        datagrams.push_back(UdpSocket::Gathered{first, 3});
        pieces.push_back(piece(LINE_END, 2));
        datagrams.push_back(UdpSocket::Gathered{&pieces.back(), 1});
    }
    for (std::size_t failed = socket.sendEachTo(target, datagrams); failed > 0; --failed)
        NRV_LOG_ERROR("UDP message send on socket failed");
}

uint64_t remainingMs(uint64_t deadline) {
    const uint64_t now = monotonicMs();
    return deadline > now ? deadline - now : 0;
}

}  // namespace

bool isMqttEnabled() {
    const Json::Value& enabled = ConfigJson::member(ConfigJson::member(networkServerConfig(), "mqtt"), "enabled");
    return enabled.isBool() && enabled.asBool();
}

std::size_t publishEvents(const std::vector<NRV::AutoPtr<MqttQueuedMessage>>& batch, bool mqttEnabled,
                          Mosquitto* client, UdpSocket& copies) {
    std::size_t refused = 0;
    for (const NRV::AutoPtr<MqttQueuedMessage>& message : batch) {
        if (!mqttEnabled) continue;
        if (client == nullptr || !client->publish(message->topic, message->payload.get(), message->length)) ++refused;
    }
    if (copies.isBound()) copyToApplicationPort(copies, batch);
    return refused;
}

std::size_t takeEventBatch(std::vector<NRV::AutoPtr<MqttQueuedMessage>>& batch) {
    batch.clear();
    return mqttSendQueue().takeUpTo(BATCH_LIMIT, batch);
}

std::size_t publishRemainingEvents(uint64_t timeoutMs) {
    const uint64_t deadline = monotonicMs() + timeoutMs;
    const bool enabled = isMqttEnabled();
    const bool queued = mqttSendQueue().size() > 0;
    Mosquitto* client = enabled ? currentMqttClient() : nullptr;
    if (enabled && queued && client == nullptr) {
        // The stop came while the MQTT thread was replacing its client.
        client = createConfiguredMqttClient();
        replaceMqttClient(client);
    }
    // The library refuses messages while it has no connection.
    if (client != nullptr && queued) client->waitForConnection(remainingMs(deadline));

    UdpSocket copies;
    if (queued && !copies.bind(0, false, UdpSocket::LOOPBACK)) NRV_LOG_ERROR("Failed to open appDataUp socket");
    std::size_t refused = 0;
    std::vector<NRV::AutoPtr<MqttQueuedMessage>> batch;
    while (takeEventBatch(batch) > 0) refused += publishEvents(batch, enabled, client, copies);
    copies.close();

    std::size_t unacknowledged = 0;
    if (client != nullptr && !client->waitForAcknowledgements(remainingMs(deadline))) {
        unacknowledged = client->unacknowledgedCount();
    }
    const std::size_t left = refused + unacknowledged;
    if (left > 0) {
        NRV_LOG_WARNING("%zu events left at shut-down: %zu not taken by the MQTT client, %zu not acknowledged by "
                        "the broker within %llu ms",
                        left, refused, unacknowledged, static_cast<unsigned long long>(timeoutMs));
    }
    return left;
}
