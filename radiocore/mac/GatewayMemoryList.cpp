/*
 * Keeps an in-memory list of gateways keyed by EUI, with a fixed capacity, filled from the
 * database and grown as forwarders report in. Every method takes the list lock for its look-up;
 * several then act on the Gateway outside that lock, with the shared pointer keeping the record
 * alive. The nested View answers the MAC layer's gateway queries from one list. The process-wide
 * current list sits behind its own mutex, and CurrentRegistry and CurrentView forward each call to
 * whichever list is current, doing nothing when none is set.
 */
#include "Lora/GatewayMemoryList.h"

#include <arpa/inet.h>

#include <mutex>
#include <utility>

#include "ConfigValues.h"
#include "Database/LoraDatabase.h"
#include "Lora/GatewayReports.h"
#include "Util/Clock.h"
#include "Util/HexText.h"
#include "nrv/Logger.h"
#include "Util/StatisticsCount.h"

namespace {

const char* const GATEWAY_QUERY =
    "SELECT gateway_eui, protocol_version, ip_address, ip_port  FROM gateways ORDER BY gateway_eui ASC;";

// The interval m_refusals is built with for grouping warnings about refused gateways.
const uint64_t REFUSAL_REPORT_INTERVAL_MS = 60000;

// EUI 0 and invalidGatewayKey are never added or updated by updateGateway.
bool isValidEui(uint64_t eui) { return eui != 0 && eui != invalidGatewayKey; }

bool sameAddress(const sockaddr_in& first, const sockaddr_in& second) {
    // Only the port and the IPv4 address are compared; the family is ignored.
    return first.sin_port == second.sin_port && first.sin_addr.s_addr == second.sin_addr.s_addr;
}

}  // namespace

GatewayMemoryList::GatewayMemoryList(std::size_t capacity, bool load) : m_capacity(capacity), m_refusals(REFUSAL_REPORT_INTERVAL_MS), m_view(*this) {
    if (load) loadFromDatabase();
}

GatewayMemoryList::~GatewayMemoryList() = default;

void GatewayMemoryList::loadFromDatabase() {
    ILoraDatabase* database = currentDatabase();
    if (database == nullptr) return;
    LoraDatabase::GatewayClient client(&database->connection(), GATEWAY_QUERY);
    std::size_t skipped = 0;
    // Rows are read until the client returns the NO_ROW marker.
    for (GatewayRow row = client.readRow(); row.gateway_eui != GatewayRow::NO_ROW; row = client.readRow()) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        // An address that cannot be parsed is only logged; the gateway is still added.
        if (inet_aton(row.ip_address.c_str(), &address.sin_addr) == 0) NRV_LOG_WARNING("Could not get gw address.");
        address.sin_port = htons(static_cast<uint16_t>(row.ip_port));
        // The lock is taken for each row, so other threads can use the list between rows; for a
        // duplicate EUI the first row is kept.
        NRV::LockGuard guard(m_lock);
        if (contains(row.gateway_eui)) continue;
        if (size() >= m_capacity) {
            ++skipped;
            continue;
        }
        // Loaded gateways are not written back to the database, unlike those added by
        // updateGateway.
        add(std::make_shared<Gateway>(row.gateway_eui, row.protocol_version, &address));
    }
    if (skipped > 0)
        NRV_LOG_WARNING("Gateway list is full (%zu): %zu stored gateways not loaded", m_capacity, skipped);
}

GatewayMemoryList::GatewayPtr GatewayMemoryList::findGateway(uint64_t eui) {
    NRV::LockGuard guard(m_lock);
    return find(eui);
}

GatewayMemoryList::GatewayPtr GatewayMemoryList::gatewayAt(std::size_t position) {
    NRV::LockGuard guard(m_lock);
    // An out-of-range position gives null instead of throwing.
    return position < size() ? at(position) : nullptr;
}

std::size_t GatewayMemoryList::count() {
    NRV::LockGuard guard(m_lock);
    return size();
}

sockaddr_in GatewayMemoryList::getPullAddress(uint64_t eui) {
    NRV::LockGuard guard(m_lock);
    GatewayPtr gateway = find(eui);
    // An unknown EUI gives a zeroed address.
    return gateway ? gateway->pullAddress() : sockaddr_in{};
}

void GatewayMemoryList::refreshDutyCycle(uint64_t nowMs) {
    NRV::LockGuard guard(m_lock);
    // Each gateway's own lock is taken inside the list lock.
    for (const GatewayPtr& gateway : *this) gateway->refreshDutyCycle(nowMs);
}

GatewayMemoryList::GatewayPtr GatewayMemoryList::mostRecentlySeen() {
    NRV::LockGuard guard(m_lock);
    GatewayPtr latest;
    for (const GatewayPtr& gateway : *this)
        if (!latest || gateway->lastSeen() > latest->lastSeen()) latest = gateway;
    return latest;
}

bool GatewayMemoryList::removeGateway(uint64_t eui) {
    {
        NRV::LockGuard guard(m_lock);
        // The database delete runs after the lock is released, and only if the EUI was in the
        // list.
        if (!remove(eui)) return false;
    }
    databaseDeleteGateway(eui);
    return true;
}

void GatewayMemoryList::updateGateway(uint64_t eui, uint8_t version, const sockaddr_in* from) {
    if (from == nullptr || !isValidEui(eui)) return;
    const uint64_t now = monotonicMs();
    bool refused = false;
    uint64_t refusals = 0;  // to report now
    uint64_t refusedInAll = 0;
    {
        NRV::LockGuard guard(m_lock);
        GatewayPtr gateway = find(eui);
        // A new EUI is refused once the list is full; known gateways are still updated.
        if (!gateway && size() >= m_capacity) {
            refused = true;
            // The warning below is logged only when count returns a nonzero number.
            refusals = m_refusals.count(now);
            refusedInAll = m_refusals.total();
        } else {
            if (!gateway) {
                gateway = std::make_shared<Gateway>(eui, version, from);
                add(gateway);
                // A new gateway is stored in the database while the list lock is held.
                databaseAddGateway(eui, version, *from);
            }
            gateway->setProtocolVersion(version);
            gateway->setLastSeen(now);
            // This also returns for a gateway just created, since it was built with this address,
            // so only a changed address of a known gateway resets the clocks and reaches the
            // information report.
            if (sameAddress(gateway->pullAddress(), *from)) return;
            // The forwarder restarted or moved: its counters start anew.
            gateway->resetClockReferences(now);
            gateway->setPullAddress(*from);
        }
    }
    if (refused) {
        if (refusals > 0)
            NRV_LOG_WARNING("GW:%s|REFUSED|Gateway list is full (%zu): %llu refused since the last report, %llu in all",
                            euiText(eui).c_str(), m_capacity, static_cast<unsigned long long>(refusals),
                            static_cast<unsigned long long>(refusedInAll));
        return;
    }
    // Outside the list lock: the report runs programs for its version texts.
    if (ConfigValues::isTrue("network", "kelpEnabled")) sendGatewayInformation(eui, *from, version);
}

bool GatewayMemoryList::findProtocolVersion(uint64_t eui, int& version) {
    NRV::LockGuard guard(m_lock);
    GatewayPtr gateway = find(eui);
    if (gateway) version = gateway->protocolVersion();
    // version is left untouched when the EUI is unknown.
    return gateway != nullptr;
}

void GatewayMemoryList::recordTmst(uint64_t eui, uint64_t tmst) {
    // The list lock covers only the look-up; the reference is stored under the gateway's own lock.
    if (GatewayPtr gateway = findGateway(eui)) gateway->recordTmst(tmst, monotonicMs());
}

void GatewayMemoryList::recordTmms(uint64_t eui, uint64_t tmms) {
    if (GatewayPtr gateway = findGateway(eui)) gateway->recordTmms(tmms, monotonicMs());
}

void GatewayMemoryList::countCrcError(uint64_t eui) {
    if (GatewayPtr gateway = findGateway(eui)) addCount(gateway->counters.crc_errors);
}

void GatewayMemoryList::countChannelReceive(uint64_t eui, uint64_t chan) {
    GatewayPtr gateway = findGateway(eui);
    if (!gateway) return;
    // A channel with no counter is ignored.
    if (uint32_t* counter = gateway->counters.channels.counterFor(chan)) addCount(*counter);
}

void GatewayMemoryList::setChannelCountIfUnset(uint64_t eui, uint8_t count) {
    GatewayPtr gateway = findGateway(eui);
    if (!gateway) return;
    uint32_t unset = 0;
    // Compare-and-swap from 0: the first nonzero count sticks and later calls leave it, while a
    // count of 0 changes nothing.
    __atomic_compare_exchange_n(&gateway->counters.total_channels, &unset, count, false, __ATOMIC_RELAXED,
                                __ATOMIC_RELAXED);
}

void GatewayMemoryList::reportStatistics(uint64_t eui, const GatewayStatusReport& status) {
    NRV::LockGuard guard(m_lock);
    GatewayPtr gateway = find(eui);
    if (!gateway) return;
    // The database row is updated only when reportGatewayStatistics accepts the report, which it
    // does not for a repeat of the last one. Both calls, including any cloud send, run under the
    // list lock.
    if (reportGatewayStatistics(*gateway, GatewayStat::fromReport(status)))
        databaseUpdateGateway(eui, gateway->protocolVersion(), gateway->status);
}

void GatewayMemoryList::updatePosition(uint64_t eui, const std::function<void(GatewayPositionAverage&)>& update) {
    NRV::LockGuard guard(m_lock);
    // The callback runs under the list lock, the same lock View::position reads under, so a reader
    // never sees a half-updated position.
    if (GatewayPtr gateway = find(eui)) update(gateway->position);
}

bool GatewayMemoryList::View::contains(uint64_t eui) { return m_list.findGateway(eui) != nullptr; }

void GatewayMemoryList::View::count(uint64_t eui, Counter counter) {
    GatewayPtr gateway = m_list.findGateway(eui);
    // The counters are raised through addCount after the look-up, without the list lock.
    if (!gateway) return;
    GatewayCounters& counters = gateway->counters;
    switch (counter) {
        case UPLINKS: addCount(counters.uplinks); break;
        case UPLINKS_OK: addCount(counters.uplinks_ok); break;
        case UPLINKS_NOK_MIC: addCount(counters.uplinks_nok_mic); break;
        case UPLINKS_NOK_UNKNOWN: addCount(counters.uplinks_nok_unknown); break;
        case MIC_FAILS: addCount(counters.mic_fails); break;
    }
}

bool GatewayMemoryList::View::position(uint64_t eui, Position& position) {
    NRV::LockGuard guard(m_list.lock());
    GatewayPtr gateway = m_list.find(eui);
    if (!gateway || !gateway->position.latitudeValid) return false;
    position.latitude = gateway->position.latitude;
    position.longitude = gateway->position.longitude;
    position.altitude = gateway->position.altitude;
    return true;
}

std::vector<uint64_t> GatewayMemoryList::View::gatewayEuis() {
    NRV::LockGuard guard(m_list.lock());
    std::vector<uint64_t> euis;
    // The EUIs are copied under the lock so the caller can iterate without it.
    for (const GatewayPtr& gateway : m_list) euis.push_back(gateway->eui());
    return euis;
}

// ---- The process's list -----------------------------------------------------

namespace {

std::mutex currentListMutex;
std::shared_ptr<GatewayMemoryList> currentList;

class CurrentRegistry : public GatewayRegistry {
public:
    void updateGateway(uint64_t eui, uint8_t version, const sockaddr_in* from) override {
        // Each call fetches the current list afresh, so a list swapped in by setCurrentGatewayList
        // is used from the next call on.
        if (auto list = currentGatewayList()) list->updateGateway(eui, version, from);
    }
    bool findProtocolVersion(uint64_t eui, int& version) override {
        auto list = currentGatewayList();
        return list && list->findProtocolVersion(eui, version);
    }
    void recordTmst(uint64_t eui, uint64_t tmst) override {
        if (auto list = currentGatewayList()) list->recordTmst(eui, tmst);
    }
    void recordTmms(uint64_t eui, uint64_t tmms) override {
        if (auto list = currentGatewayList()) list->recordTmms(eui, tmms);
    }
    void countCrcError(uint64_t eui) override {
        if (auto list = currentGatewayList()) list->countCrcError(eui);
    }
    void countChannelReceive(uint64_t eui, uint64_t chan) override {
        if (auto list = currentGatewayList()) list->countChannelReceive(eui, chan);
    }
    void setChannelCountIfUnset(uint64_t eui, uint8_t count) override {
        if (auto list = currentGatewayList()) list->setChannelCountIfUnset(eui, count);
    }
    void reportStatistics(uint64_t eui, const GatewayStatusReport& status) override {
        if (auto list = currentGatewayList()) list->reportStatistics(eui, status);
    }
    void updatePosition(uint64_t eui, const std::function<void(GatewayPositionAverage&)>& update) override {
        if (auto list = currentGatewayList()) list->updatePosition(eui, update);
    }
};

class CurrentView : public GatewayView {
public:
    bool contains(uint64_t eui) override {
        auto list = currentGatewayList();
        return list && list->view().contains(eui);
    }
    void count(uint64_t eui, Counter counter) override {
        if (auto list = currentGatewayList()) list->view().count(eui, counter);
    }
    bool position(uint64_t eui, Position& position) override {
        auto list = currentGatewayList();
        return list && list->view().position(eui, position);
    }
    std::vector<uint64_t> gatewayEuis() override {
        auto list = currentGatewayList();
        return list ? list->view().gatewayEuis() : std::vector<uint64_t>();
    }
};

}  // namespace

std::shared_ptr<GatewayMemoryList> currentGatewayList() {
    std::lock_guard<std::mutex> guard(currentListMutex);
    // Returns a copy of the pointer, so the list stays alive for the caller even if it is replaced
    // meanwhile.
    return currentList;
}

void setCurrentGatewayList(std::shared_ptr<GatewayMemoryList> list) {
    std::shared_ptr<GatewayMemoryList> previous;
    {
        std::lock_guard<std::mutex> guard(currentListMutex);
        previous = std::exchange(currentList, std::move(list));
    }
    // `previous` is released here, outside the mutex: its last holder may be
    // another thread, which then destroys it.
}

GatewayRegistry& currentGatewayRegistry() {
    // The forwarders hold no state, so one static instance serves every caller.
    static CurrentRegistry registry;
    return registry;
}

GatewayView& currentGatewayView() {
    static CurrentView view;
    return view;
}
