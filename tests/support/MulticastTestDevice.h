#pragma once
// Class C end devices for the multicast tests, written from the over-the-air
// layouts of the remote multicast setup (FPort 200), fragmentation (FPort
// 201, FragmentationTestDevice.h) and clock synchronisation (FPort 202)
// commands, and the gateway they hear through:
// a packet forwarder on loopback that takes radiocore's downlinks
// (PULL_RESP, acknowledged with TX_ACK), hands each frame to the devices and
// sends their answers up as PUSH_DATA.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FragmentationTestDevice.h"
#include "RadiocoreTraffic.h"

namespace NRV {
namespace Testing {

class MulticastTestDevice {
public:
    // A downlink frame that checked and decrypted with the device's keys.
    struct Frame {
        uint32_t devAddr = 0;
        uint32_t counter = 0;
        uint8_t port = 0;
        std::vector<uint8_t> payload;
    };
    // What McGroupSetupReq told the device, and the keys it derived.
    struct Group {
        bool defined = false;
        uint8_t id = 0;
        uint32_t address = 0;
        uint32_t minCounter = 0;
        uint32_t maxCounter = 0;
        uint8_t key[16] = {};
        uint8_t appSessionKey[16] = {};
        uint8_t networkSessionKey[16] = {};
    };
    // What McClassCSessionReq told the device.
    struct ClassCSession {
        bool defined = false;
        uint8_t groupId = 0;
        uint32_t sessionTime = 0;  // GPS seconds
        uint8_t timeout = 0;
        uint32_t frequency = 0;  // Hz
        uint8_t datarate = 0;
        int32_t timeToStart = 0;  // as answered
    };

    explicit MulticastTestDevice(const AbpDevice& identity);

    const AbpDevice& identity() const { return m_identity; }
    // The root key from which the key-encryption key is derived (32 hex
    // digits); sixteen zero bytes unless set.
    void setKeyRoot(const std::string& hex);
    // A silent device takes every downlink but answers none.
    void setSilent(bool silent) { m_silent = silent; }
    // Seconds the device's clock runs ahead of this machine's.
    void setClockOffset(int seconds) { m_clockOffset = seconds; }

    Group group() const;
    ClassCSession session() const;
    // Frames to the device's own address on FPort 200 and 202.
    std::vector<Frame> setupFrames() const;
    // Frames to the group's address.
    std::vector<Frame> multicastFrames() const;
    // Every frame to the device's own address, whatever its port.
    std::vector<Frame> ownFrames() const;
    // The fragmentation side: its settings and what it received and rebuilt.
    FragmentationReceiver& fragmentation() { return m_fragmentation; }
    const FragmentationReceiver& fragmentation() const { return m_fragmentation; }
    // Time requests sent (after a forced resync) and corrections received.
    int timeRequests() const;
    std::vector<int32_t> corrections() const;

    // The payload of an AppTimeReq on FPort 202 with the device's time.
    std::vector<uint8_t> appTimeRequest(bool answerRequired, uint8_t token) const;

    // Gateway side: a downlink frame, and the uplinks (port, payload) it
    // calls for.
    using Uplink = std::pair<uint8_t, std::vector<uint8_t>>;
    std::vector<Uplink> receive(const std::vector<uint8_t>& frame);
    uint32_t nextUplinkCounter() { return m_uplinkCounter++; }

private:
    std::vector<uint8_t> onSetupCommands(const std::vector<uint8_t>& payload);
    std::vector<uint8_t> onClockCommands(const std::vector<uint8_t>& payload);
    uint32_t gpsNow() const;

    AbpDevice m_identity;
    uint8_t m_keyRoot[16] = {};
    std::atomic<bool> m_silent{false};
    std::atomic<int> m_clockOffset{0};
    std::atomic<uint32_t> m_uplinkCounter{10};  // above the counter a new session starts from

    mutable std::mutex m_mutex;
    Group m_group;
    ClassCSession m_session;
    std::vector<Frame> m_setupFrames;
    std::vector<Frame> m_multicastFrames;
    std::vector<Frame> m_ownFrames;
    int m_timeRequests = 0;
    std::vector<int32_t> m_corrections;
    uint8_t m_timeToken = 0;
    FragmentationReceiver m_fragmentation;
};

class MulticastTestGateway {
public:
    MulticastTestGateway(const RadiocorePorts& ports, uint64_t gatewayEui, std::vector<MulticastTestDevice*> devices);
    ~MulticastTestGateway();
    MulticastTestGateway(const MulticastTestGateway&) = delete;
    MulticastTestGateway& operator=(const MulticastTestGateway&) = delete;

    // Pulls until radiocore knows the gateway, then serves its downlinks on
    // a thread of its own. False when radiocore did not acknowledge.
    bool start();
    void stop();

    // Sends one uplink of the device.
    bool uplink(MulticastTestDevice& device, uint8_t port, const std::vector<uint8_t>& payload);
    // Every txpk object (JSON text) radiocore sent, in order.
    std::vector<std::string> downlinks() const;

private:
    void serve();
    void onPullResponse(const std::string& datagram);

    RadiocorePorts m_ports;
    uint64_t m_gatewayEui;
    std::vector<MulticastTestDevice*> m_devices;
    ForwarderSocket m_socket;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::atomic<uint16_t> m_token{0x1000};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_downlinks;
};

}  // namespace Testing
}  // namespace NRV
