#pragma once
// Gateway traffic as radiocore sees it, for the system tests and the load
// bench: ABP devices provisioned in its database, their uplink frames built
// with the session keys, packet-forwarder datagrams, radiocore's
// configuration file, and an MQTT subscriber for its events.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <json/value.h>

#include "Lora/CypherKey.h"
#include "nrv/Lock.h"

struct mosquitto;
struct mosquitto_message;

namespace NRV {
namespace Testing {

struct AbpDevice {
    std::string devEui;  // 16 lower-case hex digits
    std::string appEui;
    uint32_t devAddr = 0;
    Lora::CypherKey networkSessionKey;
    Lora::CypherKey applicationSessionKey;
};

// The `index`-th device of a family with distinct EUIs, addresses and keys.
AbpDevice abpDevice(uint32_t index);

// Stores the devices and their sessions in a new database and backs it up
// the way radiocore keeps it, so that radiocore starts with them. Works in
// `root` (a root of the test's own, such as createNestedRoot gives; the
// calling process's private root when empty) while no radiocore runs there.
// False when a device could not be stored or the backup failed.
bool provisionAbpDevices(const std::vector<AbpDevice>& devices, const std::string& root = "");

// The PHYPayload of a data uplink on `port` with `payload` encrypted under
// the application session key and the MIC of the network session key.
std::vector<uint8_t> uplinkFrame(const AbpDevice& device, uint32_t frameCounter, uint8_t port,
                                 const std::string& payload, bool confirmed = false);

// One rxpk object (JSON text) as an EU868 gateway reports the frame; copies
// of one packet differ in their `lsnr`.
std::string rxpkJson(const std::vector<uint8_t>& frame, double lsnr = 9.5, uint64_t tmst = 1000000);

// The bytes of a base64 text, such as a txpk's "data".
std::vector<uint8_t> fromBase64(const std::string& text);

// A packet-forwarder datagram: version 2, the token, the identifier, the
// gateway EUI and the JSON text.
std::vector<uint8_t> forwarderDatagram(uint8_t identifier, uint16_t token, uint64_t gatewayEui,
                                       const std::string& json = "");

// A packet forwarder's UDP socket on loopback. Unlike radiocore's sockets it
// shares its port with no one, so no datagram meant for radiocore can land
// on it (or the other way round).
class ForwarderSocket {
public:
    ForwarderSocket();
    ~ForwarderSocket();
    ForwarderSocket(const ForwarderSocket&) = delete;
    ForwarderSocket& operator=(const ForwarderSocket&) = delete;

    bool send(int port, const std::vector<uint8_t>& datagram);
    // One datagram, or "" after the 100 ms receive time-out.
    std::string receive();
    // Sends until the answer with the datagram's token comes (start-up takes
    // a moment); "" when none came within about `timeoutMs`.
    std::string exchange(int port, const std::vector<uint8_t>& datagram, int timeoutMs = 15000);
    // Pulls as `gatewayEui` and returns once radiocore knows the gateway
    // (its uplinks count, its downlinks have an address). The PULL_ACK goes
    // out before the pull is handled, but the downstream port handles one
    // datagram after the other: the acknowledgement of a second pull shows
    // the first handled. False when an acknowledgement did not come.
    bool pull(int downstreamPort, uint64_t gatewayEui);
    // The text after the header of the next PULL_RESP whose txpk `matches`
    // (any PULL_RESP when it is empty); "" when none came within `timeoutMs`.
    std::string pullResponse(int timeoutMs, const std::function<bool(const Json::Value&)>& matches = nullptr);

private:
    int m_descriptor = -1;
    // Each pull has a token of its own, so a late acknowledgement of an
    // earlier one is never taken for it.
    uint16_t m_pullToken = 0xf000;
};

// The loopback ports a radiocore instance listens on and talks to. They lie
// below the system's range of ephemeral ports, so no socket bound to port 0
// (ours or another test's) can be handed one between picking and binding.
struct RadiocorePorts {
    int upstream = 0;
    int downstream = 0;
    int appUp = 0;
    int appDown = 0;
    int console = 0;
    int mqtt = 0;
};
RadiocorePorts freeRadiocorePorts(int mqttPort);
// An EU868 network server with MQTT on, logging at `logLevel`; with
// `reducedPacketUpdates` only every 100th uplink of a device is recorded.
std::string radiocoreConfiguration(const RadiocorePorts& ports, int logLevel, bool reducedPacketUpdates = false);

// An MQTT client subscribed to one topic filter. Messages go to the handler
// when one is given (on the client's network thread), else they are kept.
class MqttSubscriber {
public:
    using Handler = std::function<void(const std::string& topic, const std::string& payload)>;
    struct Message {
        std::string topic;
        std::string payload;
        bool retained = false;
    };

    explicit MqttSubscriber(Handler handler = nullptr);
    ~MqttSubscriber();
    MqttSubscriber(const MqttSubscriber&) = delete;
    MqttSubscriber& operator=(const MqttSubscriber&) = delete;

    // True once connected and subscribed. After a lost connection the
    // client connects and subscribes again by itself.
    bool start(int port, const std::string& topicFilter, int timeoutMs = 5000);
    std::vector<Message> messages();
    // How many messages are kept, without copying long ones.
    std::size_t count();
    // The payloads kept for exactly this topic.
    std::vector<std::string> payloadsOn(const std::string& topic);

private:
    static void onConnect(mosquitto* client, void* self, int result);
    static void onMessage(mosquitto* client, void* self, const mosquitto_message* message);
    static void onSubscribe(mosquitto* client, void* self, int mid, int count, const int* granted);

    Handler m_handler;
    mosquitto* m_client = nullptr;
    std::string m_topicFilter;
    NRV::Lock m_lock;
    std::vector<Message> m_messages;
    bool m_subscribed = false;
};

}  // namespace Testing
}  // namespace NRV
