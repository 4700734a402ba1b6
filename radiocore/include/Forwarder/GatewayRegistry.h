#pragma once
// The gateway list as the packet-forwarder layer uses it.
//
// The process wiring implements this on the gateway list. Every operation
// looks the gateway up by its 64-bit EUI and does nothing for a gateway that
// is not listed, unless it says otherwise.
#include <netinet/in.h>

#include <cstdint>
#include <functional>

#include "Forwarder/GatewayStatus.h"

class GatewayRegistry {
public:
    virtual ~GatewayRegistry() = default;

    // A PULL_DATA arrived: creates the gateway when it is new and records the
    // protocol version and the address its downlinks go to from now on
    // (GatewayMemoryList::updateGateway). Ignores a null address and the
    // EUIs 0 and all ones.
    virtual void updateGateway(uint64_t gatewayEui, uint8_t version, const sockaddr_in* from) = 0;
    // The protocol version the gateway last used; false when not listed.
    virtual bool findProtocolVersion(uint64_t gatewayEui, int& version) = 0;

    // Under the gateway's lock, with the current monotonic time.
    virtual void recordTmst(uint64_t gatewayEui, uint64_t tmst) = 0;
    virtual void recordTmms(uint64_t gatewayEui, uint64_t tmms) = 0;

    // Adds 1 to the gateway's crc_errors.
    virtual void countCrcError(uint64_t gatewayEui) = 0;
    // Adds 1 to the receive counter of IF channel `chan`
    // (GatewayChannelCounters::counterFor; other channels count nowhere).
    virtual void countChannelReceive(uint64_t gatewayEui, uint64_t chan) = 0;
    // Sets total_channels to `count` when it is still 0.
    virtual void setChannelCountIfUnset(uint64_t gatewayEui, uint8_t count) = 0;

    // Under the list's lock: reportGatewayStatistics with the status and,
    // when that reports a new status, databaseUpdateGateway with the
    // gateway's protocol version and statistics.
    virtual void reportStatistics(uint64_t gatewayEui, const GatewayStatusReport& status) = 0;
    // Under the list's lock: runs `update` on the gateway's position average.
    virtual void updatePosition(uint64_t gatewayEui,
                                const std::function<void(GatewayPositionAverage&)>& update) = 0;
};
