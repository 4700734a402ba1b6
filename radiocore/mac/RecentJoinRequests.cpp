/*
 * Remembers join requests by JoinEUI, DevEUI and DevNonce, with the time each was recorded, so a
 * repeat within MEMORY_MS can be recognised. A map holds the latest time per key, and a queue
 * keeps records in arrival order so dropOld can expire the oldest first. Every method takes the
 * lock, and one shared instance serves the process.
 */
#include "Lora/RecentJoinRequests.h"

namespace Lora {

bool RecentJoinRequests::isRecent(const EUI& joinEui, const EUI& devEui, uint16_t devNonce, uint64_t nowMs) {
    NRV::LockGuard guard(m_lock);
    const auto found = m_recordedAt.find(Key(joinEui.value(), devEui.value(), devNonce));
    // Recent means recorded no more than MEMORY_MS ago. A record stamped after nowMs does not
    // count.
    return found != m_recordedAt.end() && nowMs >= found->second && nowMs - found->second <= MEMORY_MS;
}

void RecentJoinRequests::record(const EUI& joinEui, const EUI& devEui, uint16_t devNonce, uint64_t nowMs) {
    NRV::LockGuard guard(m_lock);
    // Pruning before each insert keeps the queue below MAX_ENTRIES.
    dropOld(nowMs);
    const Key key(joinEui.value(), devEui.value(), devNonce);
    // Recording a key again moves its time forward. The older queue entry stays behind until
    // dropOld reaches it.
    m_recordedAt[key] = nowMs;
    m_order.emplace_back(nowMs, key);
}

std::size_t RecentJoinRequests::size() {
    NRV::LockGuard guard(m_lock);
    return m_recordedAt.size();
}

void RecentJoinRequests::clear() {
    NRV::LockGuard guard(m_lock);
    m_recordedAt.clear();
    m_order.clear();
}

void RecentJoinRequests::dropOld(uint64_t nowMs) {
    while (!m_order.empty()) {
        const auto& [recordedAt, key] = m_order.front();
        const bool expired = nowMs >= recordedAt && nowMs - recordedAt > MEMORY_MS;
        // Under a flood of valid requests the oldest go first.
        if (!expired && m_order.size() < MAX_ENTRIES) return;
        const auto current = m_recordedAt.find(key);
        // The map entry is erased only if this queue entry is its latest record, so a key recorded
        // again survives.
        if (current != m_recordedAt.end() && current->second == recordedAt) m_recordedAt.erase(current);
        m_order.pop_front();
    }
}

RecentJoinRequests& recentJoinRequests() {
    static RecentJoinRequests requests;
    return requests;
}

}  // namespace Lora
