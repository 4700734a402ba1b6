#include "Process/TransmitScheduleTasks.h"

#include <memory>
#include <vector>

#include "Device/Device.h"
#include "Device/DeviceMemoryList.h"
#include "Lora/GatewayMemoryList.h"
#include "Lora/TransmitSchedule.h"
#include "Util/Clock.h"

namespace {

// The device address of a beacon reservation: no device has it.
const uint32_t BEACON_RESERVATION = 0xFFFFFFFFu;

// The first active window (not a beacon reservation) whose start has come
// and lies less than the late limit back. Beacon reservations are passed
// over so that they do not hold up the windows behind them.
bool findDueTransmission(uint64_t now, Lora::TransmitWindow& due) {
    bool found = false;
    Lora::transmitSchedule().withWindows([&](std::vector<Lora::TransmitWindow>& windows) {
        for (const Lora::TransmitWindow& window : windows) {
            if (window.start > now) return;
            if (!window.isActive() || window.devAddr == BEACON_RESERVATION) continue;
            if (now - window.start < Lora::TransmitSchedule::LATE_LIMIT_MS) {
                due = window;
                found = true;
                return;
            }
        }
    });
    return found;
}

// A higher-priority booking may have cancelled the window since it was found.
bool isStillBooked(const Lora::TransmitWindow& due) {
    bool booked = false;
    Lora::transmitSchedule().withWindows([&](std::vector<Lora::TransmitWindow>& windows) {
        for (const Lora::TransmitWindow& window : windows) {
            if (window.devAddr == due.devAddr && window.gatewayEui == due.gatewayEui && window.start == due.start &&
                window.kind == due.kind) {
                booked = true;
                return;
            }
        }
    });
    return booked;
}

}  // namespace

void dispatchDownlinkSchedule(uint64_t tickClockMs) {
    Lora::TransmitSchedule& schedule = Lora::transmitSchedule();
    Lora::TransmitWindow due;
    if (findDueTransmission(tickClockMs, due)) {
        // The schedule's lock is not held here: the device's lock comes first.
        DeviceMemoryList* devices = currentDeviceList();
        const DeviceMemoryList::DevicePointer device = devices != nullptr ? devices->find(due.devAddr) : nullptr;
        if (device) {
            NRV::LockGuard guard(device->transmitLock());
            if (isStillBooked(due)) {
                device->transmitIfReady(due.gatewayEui, due);
                device->setTransmitPending(false);
            }
        }
        schedule.markConsumed(due);
    }
    schedule.removeExpired(tickClockMs);
}

void refreshGatewayDutyCycle() {
    if (std::shared_ptr<GatewayMemoryList> gateways = currentGatewayList()) gateways->refreshDutyCycle(monotonicMs());
}

void reserveBeaconAirTime(uint64_t transmitTimeMs, uint32_t timeOnAirMs) {
    const std::shared_ptr<GatewayMemoryList> gateways = currentGatewayList();
    if (!gateways) return;
    Lora::TransmitWindow reservation;
    reservation.devAddr = BEACON_RESERVATION;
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
