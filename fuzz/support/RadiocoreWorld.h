#pragma once
// The network server as the fuzz targets meet it: the EU868 plan, a
// database inside the private root, one gateway and one ABP device, and the
// packet-forwarder and MAC layers wired as the process wires them (the
// device's transmit controller included; no sockets, no scheduler, no
// remote join server).
#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Forwarder/ReceivedPacket.h"
#include "Lora/CypherKey.h"
#include "Lora/EUI.h"

class Device;

namespace FuzzSupport {

constexpr uint64_t GATEWAY_EUI = 0x0080000000A00001ull;
// Where the listed gateway's packet forwarder sends from.
sockaddr_in forwarderAddress();
constexpr uint32_t DEV_ADDR = 0x26011BDA;

// Builds the world on first use and gives every input the same start: a
// device fresh from its activation (counters at 0, empty queue) and an
// empty event queue.
class RadiocoreWorld {
public:
    static RadiocoreWorld& begin();

    const Lora::EUI deviceEui{std::string("00-80-00-00-a0-00-12-34")};
    const Lora::EUI applicationEui{std::string("00-80-00-00-a0-00-00-02")};
    const Lora::CypherKey networkKey{std::string("2b7e151628aed2a6abf7158809cf4f3c")};
    const Lora::CypherKey applicationKey{std::string("000102030405060708090a0b0c0d0e0f")};

    std::shared_ptr<Device> device() const;

    // Appends the MIC the device's network session key gives the frame, as
    // read from the frame itself (DevAddr, 16-bit FCnt; zeros where the
    // frame is too short to hold them).
    void sign(std::vector<uint8_t>& frame) const;
    // Encrypts the FRMPayload `payload` of an uplink as the device does.
    void encrypt(std::vector<uint8_t>& payload, uint8_t port, uint32_t counter) const;

    // Hands a whole PHYPayload to the MAC layer as the packet-forwarder
    // layer does after reading a good rxpk from the gateway.
    FrameVerdict receive(const std::vector<uint8_t>& frame) const;

    // Drops every queued event so that no input leaves work for the next.
    static void dropEvents();

private:
    RadiocoreWorld();
    void resetForInput();
};

}  // namespace FuzzSupport
