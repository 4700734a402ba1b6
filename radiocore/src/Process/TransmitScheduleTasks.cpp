#include "Process/TransmitScheduleTasks.h"

#include <memory>

#include "Device/Device.h"
#include "Device/DeviceMemoryList.h"
#include "Device/DownlinkFollowUp.h"
#include "Lora/GatewayMemoryList.h"
#include "Lora/TransmitSchedule.h"
#include "Util/Clock.h"

void dispatchDownlinkSchedule(uint64_t now) {
    Lora::TransmitSchedule& schedule = Lora::transmitSchedule();
    // Every window due now goes out on this pass, in schedule order. The
    // schedule's lock is not held while a device is served: the device's
    // lock comes first.
    for (const Lora::TransmitWindow& due : schedule.dueWindows(now)) {
        DeviceMemoryList* devices = currentDeviceList();
        const DeviceMemoryList::DevicePointer device = devices != nullptr ? devices->find(due.devAddr) : nullptr;
        if (device) {
            NRV::LockGuard guard(device->transmitLock());
            // A higher-priority booking may have cancelled the window since.
            if (schedule.isBooked(due)) {
                // The rows of the device's earlier downlinks are written
                // before this one moves its counters on.
                downlinkFollowUp().settle(*device);
                device->transmitIfReady(due.gatewayEui, due);
                device->setTransmitPending(false);
            }
        }
        schedule.markConsumed(due);
    }
    schedule.removeExpired(now);
}

void refreshGatewayDutyCycle() {
    if (std::shared_ptr<GatewayMemoryList> gateways = currentGatewayList()) gateways->refreshDutyCycle(monotonicMs());
}

void reserveBeaconAirTime(uint64_t transmitTimeMs, uint32_t timeOnAirMs) {
    const std::shared_ptr<GatewayMemoryList> gateways = currentGatewayList();
    if (!gateways) return;
    Lora::TransmitWindow reservation;
    reservation.devAddr = Lora::TransmitWindow::BEACON_RESERVATION;
    reservation.start = transmitTimeMs;
    reservation.duration = timeOnAirMs;
    // The list lock is held for one gateway at a time, never with the
    // schedule's.
    for (std::size_t position = 0;; ++position) {
        const GatewayMemoryList::GatewayPtr gateway = gateways->gatewayAt(position);
        if (!gateway) break;
        reservation.gatewayEui = gateway->eui();
        Lora::transmitSchedule().add(reservation);
    }
}
