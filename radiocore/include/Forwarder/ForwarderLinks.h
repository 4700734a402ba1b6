#pragma once
// What the packet-forwarder layer reaches outside itself. Start-up fills this
// once, before any receive loop runs; a link left empty makes the layer go on
// without it (no socket: nothing is sent; no registry: no gateway is listed).
#include <rapidjson/fwd.h>

#include <cstdint>
#include <functional>
#include <string>

#include "Forwarder/ReceivedPacket.h"

class GatewayRegistry;
class UdpSocket;

struct ForwarderLinks {
    // PUSH_ACK leaves from the upstream socket; PULL_ACK and PULL_RESP from
    // the downstream one.
    UdpSocket* upstreamSocket = nullptr;
    UdpSocket* downstreamSocket = nullptr;
    GatewayRegistry* gateways = nullptr;
    // The MAC layer's handling of one received packet and its rxpk object
    // (Lora::ReceivedFrame::processFrame; its rejection becomes the verdict).
    std::function<FrameVerdict(const ReceivedPacket&, const rapidjson::Value& rxpk)> processFrame;
    // Posts a spectral-scan result (compact JSON) to the cloud service.
    std::function<void(uint64_t gatewayEui, const std::string& result)> postSpectralScan;
};

ForwarderLinks& forwarderLinks();
