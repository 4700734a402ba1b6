#pragma once
// The gateway list: every gateway the server has heard from, sorted by EUI,
// loaded from the database at start and extended by PULL_DATA datagrams.
//
// The list lock guards the vector, the gateways' pull addresses, protocol
// versions and last-seen times. It comes after a device's transmit lock and
// before a gateway's own lock.
#include <netinet/in.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Database/BinarySearchVector.h"
#include "Forwarder/GatewayRegistry.h"
#include "Lora/Gateway.h"
#include "Lora/MacLinks.h"
#include "Util/ThrottledReport.h"
#include "nrv/Lock.h"

// The key no gateway has.
constexpr uint64_t invalidGatewayKey = 0xFFFFFFFFFFFFFFFFull;

class GatewayMemoryList : public BinarySearchVector::List<unsigned long long, Gateway>, public GatewayRegistry {
public:
    using GatewayPtr = std::shared_ptr<Gateway>;

    // `capacity` is the most gateways the list holds: a new gateway beyond
    // it is refused, neither listed nor stored. With `load` the gateways of
    // the database are read in, up to `capacity`.
    GatewayMemoryList(std::size_t capacity, bool load);
    ~GatewayMemoryList() override;

    NRV::Lock& lock() { return m_lock; }
    std::size_t capacity() const { return m_capacity; }

    // Reads the gateways rows while the list has room; rows whose EUI is
    // listed already are skipped.
    void loadFromDatabase();
    // Under the list lock: the gateway, or null.
    GatewayPtr findGateway(uint64_t eui);
    // Under the list lock: the gateway at a position, or null past the end.
    GatewayPtr gatewayAt(std::size_t position);
    // Under the list lock: the number of gateways.
    std::size_t count();
    // The pull address, all zero when the gateway is unknown. The caller
    // holds the list lock.
    sockaddr_in getPullAddress(uint64_t eui);
    // Refreshes the duty-cycle budgets of every gateway.
    void refreshDutyCycle(uint64_t nowMs);
    // The gateway with the latest last-seen time; null when the list is empty.
    GatewayPtr mostRecentlySeen();
    // Takes the gateway out of the list and deletes its database rows; false
    // when it is not listed.
    bool removeGateway(uint64_t eui);

    // --- GatewayRegistry (the packet-forwarder layer) -------------------
    // Creates an unknown gateway (and its database row) while the list has
    // room, records version and last-seen time; a changed address resets
    // the gateway's clock references and, with the cloud service enabled,
    // is reported to it. A gateway refused for want of room is logged at
    // most once a minute, with the number refused since the last line.
    void updateGateway(uint64_t eui, uint8_t version, const sockaddr_in* from) override;
    bool findProtocolVersion(uint64_t eui, int& version) override;
    void recordTmst(uint64_t eui, uint64_t tmst) override;
    void recordTmms(uint64_t eui, uint64_t tmms) override;
    void countCrcError(uint64_t eui) override;
    void countChannelReceive(uint64_t eui, uint64_t chan) override;
    void setChannelCountIfUnset(uint64_t eui, uint8_t count) override;
    void reportStatistics(uint64_t eui, const GatewayStatusReport& status) override;
    void updatePosition(uint64_t eui, const std::function<void(GatewayPositionAverage&)>& update) override;

    // The uplink and join paths' view of the list.
    GatewayView& view() { return m_view; }

private:
    class View : public GatewayView {
    public:
        explicit View(GatewayMemoryList& list) : m_list(list) {}
        bool contains(uint64_t eui) override;
        void count(uint64_t eui, Counter counter) override;
        bool position(uint64_t eui, Position& position) override;
        std::vector<uint64_t> gatewayEuis() override;

    private:
        GatewayMemoryList& m_list;
    };

    NRV::Lock m_lock;
    std::size_t m_capacity;
    ThrottledReport m_refusals;  // guarded by m_lock
    View m_view;
};

// The process's gateway list. Start-up sets it; a redundancy take-over may
// replace it. Holders keep the list they got alive.
std::shared_ptr<GatewayMemoryList> currentGatewayList();
void setCurrentGatewayList(std::shared_ptr<GatewayMemoryList> list);

// Forwarders to whichever list is current (nothing happens, and nothing is
// found, while there is none). These are what the process puts into the
// packet-forwarder and MAC-layer links.
GatewayRegistry& currentGatewayRegistry();
GatewayView& currentGatewayView();
