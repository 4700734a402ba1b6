/*
 * Keeps one process-wide list of rxpk texts in arrival order, guarded by a lock. Producers append,
 * trimToNewest drops the oldest texts beyond a count, and readers either copy the list or take it
 * and clear it under a single lock.
 */
#include "Forwarder/ForwarderActivity.h"

void RecentRxpkList::append(const std::string& rxpk) {
    NRV::LockGuard guard(m_lock);
    m_texts.push_back(rxpk);
}

void RecentRxpkList::trimToNewest(std::size_t count) {
    NRV::LockGuard guard(m_lock);
    while (m_texts.size() > count) m_texts.pop_front();
}

std::vector<std::string> RecentRxpkList::snapshot() const {
    NRV::LockGuard guard(m_lock);
    return std::vector<std::string>(m_texts.begin(), m_texts.end());
}

std::vector<std::string> RecentRxpkList::takeAll() {
    NRV::LockGuard guard(m_lock);
    std::vector<std::string> texts(m_texts.begin(), m_texts.end());
    m_texts.clear();
    return texts;
}

RecentRxpkList& recentRxpkList() {
    static RecentRxpkList list;
    return list;
}
