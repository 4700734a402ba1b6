// The time thread's walk over the device list: session leases and the
// removal of devices whose session is long gone.
#include <algorithm>
#include <mutex>

#include "Device/DeviceMemoryList.h"
#include "Lora/EventQueue.h"
#include "Lora/MacLinks.h"
#include "Util/Clock.h"
#include "Util/HexText.h"
#include "nrv/Logger.h"

namespace {

uint64_t millisecondsSince(uint64_t then) {
    const uint64_t now = monotonicMs();
    return now > then ? now - then : 0;
}

// The "moved" event: the gateways that may hear the device from now on
// belong to another network server's join.
void publishMoved(const Device& device) {
    Json::Value gateways(Json::arrayValue);
    if (GatewayView* view = macLinks().gateways)
        for (uint64_t gateway : view->gatewayEuis()) gateways.append(euiText(gateway));
    const DeviceSession& session = device.session();
    queueMqttText(session.appeui.text() + "/" + session.deveui.text(), "moved",
                  Json::writeString(Json::StreamWriterBuilder(), gateways));
}

}  // namespace

DeviceMemoryList::DevicePointer DeviceMemoryList::nextForExpiry() {
    NRV::LockGuard guard(m_lock);
    if (m_devices.empty()) return nullptr;
    ++m_cursor;
    if (m_cursor < 0 || static_cast<std::size_t>(m_cursor) >= m_devices.size()) m_cursor = 0;
    return m_devices.at(static_cast<std::size_t>(m_cursor));
}

void DeviceMemoryList::expireSessions(std::size_t maximum) {
    const std::size_t steps = std::min(size(), maximum);
    for (std::size_t step = 0; step < steps; ++step) {
        DevicePointer device = nextForExpiry();
        if (device) expireOne(device);
    }
}

void DeviceMemoryList::expireOne(const DevicePointer& device) {
    const uint32_t devAddr = device->getDevAddr();
    if (device->isPersistingCounters() && device->hasSession()) {
        std::unique_lock<NRV::Lock> transmitLock(device->transmitLock());
        const uint64_t lease = leaseMs();
        if (lease < MINIMUM_LEASE_MS || millisecondsSince(device->getLastUplinkTime()) <= lease) {
            device->reapplyPendingProfile();
            return;
        }
        if (!macLinks().cloudJoinEnabled) {
            device->expireSession();
            return;
        }
        publishMoved(*device);
        NRV_LOG_INFO("Device session expired deleting device %s", device->session().deveui.text().c_str());
        // The list never waits for a device's transmit lock while it holds
        // its own.
        transmitLock.unlock();
        if (remove(devAddr, true)) NRV_LOG_DEBUG("Device deleted");
        return;
    }
    if (millisecondsSince(device->getCreatedTime()) <= DEAD_DEVICE_LIFETIME_MS) return;
    if (remove(devAddr, true)) NRV_LOG_DEBUG("Device deleted");
    else NRV_LOG_WARNING("Failed to delete device");
}
