#pragma once
// Over-the-air activation as an end device does it, for the system tests and
// the join bench: devices listed in radiocore's allow-list, their join
// requests, the join accept decrypted and the session keys derived on the
// device's side, data uplinks of the joined session and downlinks read back.
// The LoRaWAN steps are written out here from the AES and CMAC primitives,
// so that radiocore's own frame code is checked rather than reused.
#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Lora/CypherKey.h"
#include "nrv/Lock.h"

struct mosquitto;

namespace NRV {
namespace Testing {

struct OtaaDevice {
    std::string devEui;  // 16 lower-case hex digits
    std::string joinEui;
    Lora::CypherKey appKey;
};

// The `index`-th device of a family with distinct EUIs and root keys.
OtaaDevice otaaDevice(uint32_t index);

// The "whitelist" section that lists the devices with their keys.
Json::Value allowList(const std::vector<OtaaDevice>& devices);

// The PHYPayload of a join request signed with the device's root key.
std::vector<uint8_t> joinRequestFrame(const OtaaDevice& device, uint16_t devNonce);

// What a device learns from its join accept, and the keys it derives.
struct JoinedSession {
    uint32_t joinNonce = 0;
    uint32_t netId = 0;
    uint32_t devAddr = 0;
    uint8_t downlinkSettings = 0;
    uint8_t rxDelay = 0;
    bool hasChannelList = false;
    Lora::CypherKey networkSessionKey;
    Lora::CypherKey applicationSessionKey;
};

// Decrypts a join accept, checks its MIC and derives the session keys.
// False when the frame is not a join accept of this device's key.
bool acceptJoin(const OtaaDevice& device, uint16_t devNonce, const std::vector<uint8_t>& joinAccept,
                JoinedSession& session);

// A data uplink of the session; `acknowledge` sets the ACK bit of FCtrl.
std::vector<uint8_t> sessionUplink(const JoinedSession& session, uint32_t frameCounter, uint8_t port,
                                   const std::string& payload, bool confirmed = false, bool acknowledge = false);

struct Downlink {
    uint8_t messageHeader = 0;
    uint32_t devAddr = 0;
    uint8_t frameControl = 0;
    uint16_t frameCounter = 0;
    std::vector<uint8_t> options;
    int port = -1;        // -1: the frame has no FPort
    std::string payload;  // decrypted
};

// Splits a data downlink of the session, checks its MIC (with the counter's
// upper 16 bits 0) and decrypts its payload. False when the frame is too
// short or the MIC does not fit.
bool readDownlink(const JoinedSession& session, const std::vector<uint8_t>& frame, Downlink& downlink);

// An MQTT client that publishes, as an application does.
class MqttPublisher {
public:
    MqttPublisher();
    ~MqttPublisher();
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // True once connected.
    bool start(int port, int timeoutMs = 5000);
    bool publish(const std::string& topic, const std::string& payload);

private:
    static void onConnect(mosquitto* client, void* self, int result);

    mosquitto* m_client = nullptr;
    NRV::Lock m_lock;
    bool m_connected = false;
};

}  // namespace Testing
}  // namespace NRV
