#pragma once
// What the uplink, join and device-list paths of the MAC layer reach outside
// themselves: the gateway list, each device's downlink side (transmit
// controller, receive windows, join accept sending), the remote join server,
// the sensor-vendor console relay and the cloud relay. Start-up fills this
// once, before any packet thread runs; a link left empty makes the MAC layer
// go on without it (no gateway list: no gateway is known; no downlink side:
// nothing is queued or answered).
#include <rapidjson/fwd.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Lora/Frame.h"

class Device;
struct JoinServerHandOver;

namespace Lora {
class ReceivedFrame;
}

// The gateway list as the uplink and join paths use it. Every operation
// looks the gateway up by its 64-bit EUI; counters of an unknown gateway are
// not kept.
class GatewayView {
public:
    // "uplinks", "uplinks_ok", "uplinks_nok_mic" (an uplink dropped for its
    // counter or MIC), "uplinks_nok_unknown" and "mic_fails" (each failed MIC
    // computation, however often one uplink is tried).
    enum Counter { UPLINKS, UPLINKS_OK, UPLINKS_NOK_MIC, UPLINKS_NOK_UNKNOWN, MIC_FAILS };

    struct Position {
        double latitude = 0;
        double longitude = 0;
        double altitude = 0;
    };

    virtual ~GatewayView() = default;

    virtual bool contains(uint64_t gatewayEui) = 0;
    // Adds one to a counter of the gateway (a plain increment, no lock).
    virtual void count(uint64_t gatewayEui, Counter counter) = 0;
    // The averaged position; false when the gateway is unknown or its
    // latitude is not marked present.
    virtual bool position(uint64_t gatewayEui, Position& position) = 0;
    // The EUIs of every listed gateway, in list order.
    virtual std::vector<uint64_t> gatewayEuis() = 0;
};

// A downlink restored from the stored queue at start.
struct RestoredDownlink {
    Lora::FrameApplicationData payload;
    uint8_t port = 1;
    bool confirmed = false;
    uint8_t retryMax = 0;
    int32_t queueId = 0;
};

struct MacLinks {
    GatewayView* gateways = nullptr;

    // The device's transmit controller: the per-uplink update and the MAC
    // commands of an uplink (FOpts, or an FPort 0 payload after decryption).
    std::function<void(Device&, const Lora::ReceivedFrame&, bool repeat)> newFrame;
    std::function<void(Device&, const Lora::ReceivedFrame&, const uint8_t* commands, std::size_t count)>
        receiveOptions;
    // The class A receive-window choice after an answerable uplink.
    std::function<void(Device&, const Lora::ReceivedFrame&)> openReceiveWindows;
    // Queues a downlink restored from the database behind the device's
    // others; false when the queue refuses it.
    std::function<bool(Device&, const RestoredDownlink&)> queueDownlink;
    // Puts a join accept (the whole PHYPayload) first in the device's queue;
    // false when it cannot be queued.
    std::function<bool(Device&, const Lora::Frame& joinAccept)> queueJoinAccept;
    // Restarts the session after a queued join accept and books its window;
    // called with the device's transmit lock held.
    std::function<void(Device&, Lora::ReceivedFrame& joinRequest, bool remote)> completeJoin;
    // Adds a gateway to the device's best-gateway candidates.
    std::function<void(Device&, uint64_t gatewayEui)> addGatewayCandidate;
    // Hands a join request that no local key answers to the remote join
    // server. Runs on the calling packet thread; the DevAddr in the hand-over
    // stays reserved until it returns.
    std::function<void(JoinServerHandOver&)> requestJoinFromServer;
    // Hands an uplink event to the sensor-vendor console relay.
    std::function<void(const rapidjson::Document& uplink, uint64_t gatewayEui)> postUplink;
    // Sends one cloud relay request (JSON text) to the local relay; false
    // when the datagram could not be sent.
    std::function<bool(const std::string& request)> sendCloudRequest;

    // The gateway's serial number, sent as "brisal_serial".
    std::string gatewaySerial;
    // Joins go through the cloud network-server service: an expired lease
    // then removes the device instead of expiring its session.
    bool cloudJoinEnabled = false;
};

MacLinks& macLinks();
