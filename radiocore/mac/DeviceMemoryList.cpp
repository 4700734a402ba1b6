#include "Device/DeviceMemoryList.h"

#include <atomic>

#include "ConfigValues.h"
#include "Database/LoraDatabase.h"
#include "nrv/Logger.h"

namespace {

std::atomic<DeviceMemoryList*> processDeviceList{nullptr};

constexpr uint64_t MS_PER_MINUTE = 60000;

std::string profileIdOf(const std::shared_ptr<DeviceProfile>& profile) {
    return profile ? profile->device_profile_id : std::string();
}

std::string profileIdOf(const std::shared_ptr<NetworkProfile>& profile) {
    return profile ? profile->network_profile_id : std::string();
}

}  // namespace

DeviceMemoryList::DeviceMemoryList(bool load) {
    if (load) loadFromDatabase();
}

bool DeviceMemoryList::addDevice(const DevicePointer& device, bool replace) {
    if (!device) return false;
    const uint32_t devAddr = device->getDevAddr();
    {
        NRV::LockGuard guard(m_lock);
        if (!replace && m_devices.contains(devAddr)) return false;
    }

    // The row is written before the list lock is taken: the write waits for
    // a commit, and the time thread's dispatch waits behind the lock. A
    // device that already has a session row keeps it.
    const DeviceSession& session = device->session();
    if (ILoraDatabase* database = currentDatabase()) {
        const bool added = database->saveJoinedDevice(
            devAddr, session.deveui, session.joineui, session.appeui, session.net_id, session.fnwk_sint_key,
            session.app_senc_key, session.up_counter, session.nwk_down_counter, std::string(),
            profileIdOf(device->findDeviceProfile()), profileIdOf(device->findNetworkProfile()));
        if (!added) NRV_LOG_DEBUG("Device was already in database");
    }

    DevicePointer replaced;
    NRV::LockGuard guard(m_lock);
    if (DevicePointer listed = m_devices.find(devAddr)) {
        // Another thread listed the address while the row was written.
        if (!replace) return false;
        replaced = listed;
        m_devices.remove(devAddr);
    }
    m_devices.add(device);
    return true;
}

bool DeviceMemoryList::remove(uint32_t devAddr, bool deleteFromDatabase) {
    DevicePointer removed;
    {
        NRV::LockGuard guard(m_lock);
        removed = m_devices.find(devAddr);
        if (!removed) return false;
        m_devices.remove(devAddr);
        if (deleteFromDatabase) databaseDeleteDeviceByAddress(devAddr);
    }
    // The device goes, and its destructor takes its transmit lock, only once
    // the list lock is free again and nobody else holds it.
    removed.reset();
    return true;
}

DeviceMemoryList::DevicePointer DeviceMemoryList::find(uint32_t devAddr) const {
    NRV::LockGuard guard(m_lock);
    return m_devices.find(devAddr);
}

std::size_t DeviceMemoryList::size() const {
    NRV::LockGuard guard(m_lock);
    return m_devices.size();
}

std::vector<DeviceMemoryList::DevicePointer> DeviceMemoryList::devices() const {
    NRV::LockGuard guard(m_lock);
    return std::vector<DevicePointer>(m_devices.begin(), m_devices.end());
}

bool DeviceMemoryList::reserveAddress(uint32_t devAddr) {
    NRV::LockGuard guard(m_lock);
    if (m_devices.contains(devAddr)) return false;
    return m_reserved.insert(devAddr).second;
}

void DeviceMemoryList::releaseAddress(uint32_t devAddr) {
    NRV::LockGuard guard(m_lock);
    m_reserved.erase(devAddr);
}

bool DeviceMemoryList::reserveFreeAddress(uint32_t first, uint32_t last, uint32_t& devAddr) {
    NRV::LockGuard guard(m_lock);
    // Each taken address moves the candidate on by one, so the walk ends
    // after at most (listed + reserved + 1) steps.
    std::size_t listed = m_devices.lowerBound(first);
    auto reserved = m_reserved.lower_bound(first);
    for (uint64_t candidate = first; candidate <= last; ++candidate) {
        while (listed < m_devices.size() && m_devices.at(listed)->key() < candidate) ++listed;
        while (reserved != m_reserved.end() && *reserved < candidate) ++reserved;
        const bool isListed = listed < m_devices.size() && m_devices.at(listed)->key() == candidate;
        const bool isReserved = reserved != m_reserved.end() && *reserved == candidate;
        if (!isListed && !isReserved) {
            devAddr = static_cast<uint32_t>(candidate);
            m_reserved.insert(devAddr);
            return true;
        }
    }
    return false;
}

uint64_t DeviceMemoryList::leaseMs() {
    uint64_t minutes = 0;
    if (!ConfigValues::readUnsigned("network", "leasetime", minutes)) return DEFAULT_LEASE_MS;
    return minutes * MS_PER_MINUTE;
}

void AddressReservation::hold(DeviceMemoryList& list, uint32_t devAddr) {
    release();
    m_list = &list;
    m_devAddr = devAddr;
}

void AddressReservation::release() {
    if (m_list == nullptr) return;
    m_list->releaseAddress(m_devAddr);
    m_list = nullptr;
}

DeviceMemoryList* currentDeviceList() { return processDeviceList.load(); }

void setCurrentDeviceList(DeviceMemoryList* list) { processDeviceList.store(list); }
