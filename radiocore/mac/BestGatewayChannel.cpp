/*
 * Tracks which gateways heard a device's uplinks and which one is best for a downlink. NewFrame
 * copies each reception into a per-gateway entry, creating, reusing, or replacing the oldest
 * non-best entry up to DEV_MAX_GATEWAYS, and may move m_bestIndex. addCandidate adds gateways
 * without a reception. GatewayCandidate looks its gateway up in the current gateway list on every
 * call, so a gateway missing there refuses scheduling and has no budget. reserveWindow turns a
 * delay into a gateway timestamp and tries the best entry first, then the others.
 */
#include "Device/BestGatewayChannel.h"

#include <algorithm>

#include "Lora/Gateway.h"
#include "Lora/GatewayMemoryList.h"
#include "Lora/ReceivedFrame.h"
#include "Util/Clock.h"

namespace {

// One second; tmst values are in microseconds.
constexpr uint64_t BEST_GATEWAY_TIMEOUT_US = 1000000;

std::shared_ptr<Gateway> listedGateway(uint64_t eui) {
    std::shared_ptr<GatewayMemoryList> list = currentGatewayList();
    // With no gateway list, every lookup fails.
    return list ? list->findGateway(eui) : nullptr;
}

// Forwarders of the board-and-antenna rxpk form report "brd".
uint8_t rxpkFormatOf(const Lora::ReceivedFrame& frame) {
    const rapidjson::Document& rxpk = frame.rxpk();
    // An rxpk that is not an object is treated as the RF-chain form.
    return rxpk.IsObject() && rxpk.HasMember("brd") ? GatewayCandidate::FORMAT_BOARD_ANTENNA
                                                    : GatewayCandidate::FORMAT_RF_CHAIN;
}

}  // namespace

uint8_t GatewayCandidate::uplinkDatarate() const { return datarate().toDatarate(true); }

bool GatewayCandidate::canSchedule(uint64_t startMs, uint64_t tmstValue, uint32_t durationMs, double frequencyMhz,
                                   uint8_t priority) const {
    std::shared_ptr<Gateway> gateway = listedGateway(gatewayEui);
    return gateway && gateway->canSchedule(startMs, tmstValue, durationMs, frequencyMhz, priority);
}

bool GatewayCandidate::isWindowFree(uint64_t startMs, uint64_t tmstValue, uint32_t durationMs) const {
    std::shared_ptr<Gateway> gateway = listedGateway(gatewayEui);
    return gateway && gateway->isWindowFree(startMs, tmstValue, durationMs);
}

void GatewayCandidate::consumeAirtime(double frequencyMhz, uint32_t durationMs) const {
    if (std::shared_ptr<Gateway> gateway = listedGateway(gatewayEui)) gateway->consumeAirtime(frequencyMhz, durationMs);
}

uint32_t GatewayCandidate::getBandBudget(std::size_t band) const {
    std::shared_ptr<Gateway> gateway = listedGateway(gatewayEui);
    return gateway ? static_cast<uint32_t>(gateway->bandBudget(band)) : 0;
}

const GatewayCandidate& BestGatewayChannel::best() const {
    static const GatewayCandidate none;
    // With no entries, a shared default-constructed candidate is returned, so callers always get a
    // reference.
    return m_entries.empty() ? none : m_entries[static_cast<std::size_t>(m_bestIndex)];
}

bool BestGatewayChannel::addEntry() {
    if (m_entries.size() >= DEV_MAX_GATEWAYS) return false;
    // Grow in small steps up to the limit rather than doubling past it.
    if (m_entries.size() == m_entries.capacity())
        m_entries.reserve(std::min(DEV_MAX_GATEWAYS, 2 * m_entries.size() + 1));
    m_entries.emplace_back();
    return true;
}

std::size_t BestGatewayChannel::slotFor(uint64_t gatewayEui) {
    for (std::size_t index = 0; index < m_entries.size(); ++index)
        if (m_entries[index].gatewayEui == gatewayEui) return index;
    // A new gateway gets a new entry while there is room.
    if (addEntry()) return m_entries.size() - 1;
    // Full: the entry written longest ago gives way, never the best one.
    std::size_t oldest = m_bestIndex == 0 ? 1 : 0;
    for (std::size_t index = 0; index < m_entries.size(); ++index) {
        if (static_cast<int>(index) == m_bestIndex) continue;
        if (m_entries[index].writeSequence < m_entries[oldest].writeSequence) oldest = index;
    }
    return oldest;
}

void BestGatewayChannel::NewFrame(const Lora::ReceivedFrame& frame) {
    const Lora::ReceivedFrame::Reception& reception = frame.reception;
    const std::size_t slot = slotFor(reception.gatewayEui);
    GatewayCandidate& entry = m_entries[slot];
    // Every field is overwritten, so a replaced entry keeps nothing from its old gateway.
    entry.upCounter = frame.frameCounter();
    entry.tmst = reception.tmst;
    entry.snr = reception.snr;
    entry.rssi = reception.rssi;
    entry.gatewayEui = reception.gatewayEui;
    entry.channel = reception.channel;
    entry.rxpkFormat = rxpkFormatOf(frame);
    entry.frequency = reception.frequency;
    entry.fsk = reception.modulation == Lora::ReceivedFrame::MODULATION_FSK ? 1 : 0;
    entry.bandwidth = reception.datarate.bandwidth;
    entry.spreadingFactor = reception.datarate.spreadingFactor;
    entry.codingRateNumerator = reception.codingRateNumerator;
    entry.codingRateDenominator = reception.codingRateDenominator;
    // rfChain is set only for the RF-chain form. For the board form, board and antenna are set to
    // zero.
    if (entry.rxpkFormat == GatewayCandidate::FORMAT_RF_CHAIN) {
        entry.rfChain = reception.rfChain;
    } else {
        entry.board = 0;
        entry.antenna = 0;
    }
    entry.inUse = 1;
    entry.writeSequence = ++m_writes;

    const GatewayCandidate& best = m_entries[static_cast<std::size_t>(m_bestIndex)];
    // The new entry becomes best on a join request, on a higher frame counter, when both its SNR
    // and RSSI are strictly better, or when its tmst is more than one second past the best
    // entry's.
    const bool takesOver = frame.messageType() == Lora::MTYPE_JOIN_REQUEST || best.upCounter < entry.upCounter ||
                           (best.snr < entry.snr && best.rssi < entry.rssi) ||
                           entry.tmst - best.tmst > BEST_GATEWAY_TIMEOUT_US;
    if (takesOver) m_bestIndex = static_cast<int>(slot);
}

void BestGatewayChannel::addCandidate(const Gateway& gateway) { addCandidate(gateway.eui()); }

void BestGatewayChannel::addCandidate(uint64_t gatewayEui) {
    if (!addEntry()) return;
    GatewayCandidate& entry = m_entries.back();
    // A candidate with no reception has zero tmst and SNR. Its upCounter stays at its default, so
    // for an answer to an uplink (key non-zero) it is only tried when that matches the best entry.
    entry.tmst = 0;
    entry.snr = 0;
    entry.gatewayEui = gatewayEui;
    entry.inUse = 1;
    entry.writeSequence = ++m_writes;
}

uint64_t BestGatewayChannel::toTimestamp(uint64_t tmstOrDelay, uint64_t nowMs) const {
    // Values from 1 to MAX_DELAY_MS are delays in milliseconds; 0 and larger values are already
    // gateway timestamps. Example: a delay of 1000 becomes the best gateway's estimated tmst now
    // plus 1000000 µs.
    if (tmstOrDelay < 1 || tmstOrDelay > MAX_DELAY_MS) return tmstOrDelay;
    std::shared_ptr<Gateway> gateway = listedGateway(best().gatewayEui);
    // Without the best gateway in the list, the delay is returned unconverted.
    if (!gateway) return tmstOrDelay;
    return gateway->estimateTmst(nowMs) + tmstOrDelay * 1000;
}

uint64_t BestGatewayChannel::reserveWindow(uint32_t key, uint64_t startMs, uint64_t tmstOrDelay, uint32_t durationMs,
                                           double frequencyMhz, uint8_t priority) {
    const uint64_t tmst = toTimestamp(tmstOrDelay, monotonicMs());
    const GatewayCandidate& bestEntry = best();
    // The timestamp is based on the best gateway's clock and is reused for the other entries. The
    // result is the EUI of the gateway that accepted, or 0 if none did.
    if (bestEntry.canSchedule(startMs, tmst, durationMs, frequencyMhz, priority)) return bestEntry.gatewayEui;
    for (std::size_t index = 0; index < m_entries.size(); ++index) {
        const GatewayCandidate& entry = m_entries[index];
        if (static_cast<int>(index) == m_bestIndex) continue;
        // An answer to an uplink can only go through a gateway that heard it.
        if (key != 0 && entry.upCounter != bestEntry.upCounter) continue;
        if (entry.canSchedule(startMs, tmst, durationMs, frequencyMhz, priority)) return entry.gatewayEui;
    }
    return 0;
}

bool BestGatewayChannel::isWindowFreeOn(uint64_t gatewayEui, uint64_t startMs, uint64_t tmstOrDelay,
                                        uint32_t durationMs) {
    // Only gateways already held as entries are checked.
    const GatewayCandidate* entry = find(gatewayEui);
    return entry != nullptr && entry->isWindowFree(startMs, toTimestamp(tmstOrDelay, monotonicMs()), durationMs);
}

const GatewayCandidate* BestGatewayChannel::find(uint64_t gatewayEui) const {
    for (const GatewayCandidate& entry : m_entries) {
        if (entry.gatewayEui == gatewayEui) return &entry;
    }
    return nullptr;
}
