/*
 * Turns start-up announcements into boot notifications: init subscribes to kind 1, and onMessage
 * picks either the partner-edition system event or the standard boot notice.
 */
#include "MonitorDeviceBoot.h"

#include <cstring>

#include <nrv/Logger.h>

#include "AlertServer.h"
#include "MonitorFactories.h"

bool MonitorDeviceBoot::init() {
    NRV_LOG_DEBUG("device boot module init");
    server_.subscribe(this, BOOT_KIND);
    return true;
}

void MonitorDeviceBoot::onMessage(const void* record) {
    int32_t kind = 0;
    // The kind is copied out of the record's first four bytes, so the record needs no particular
    // alignment; records of any other kind are dropped.
    std::memcpy(&kind, record, sizeof(kind));
    if (kind != BOOT_KIND) return;
    if (AlertConfig::instance().isPartnerEdition()) {
        const NRV::SecurityEvent event = NotifySystemEvent::makeRecord(BOOT_EVENT_CODE);
        server_.notify(NotifySystemEvent(&event));
    } else {
        server_.notify(NotifyDeviceBoot());
    }
}

std::unique_ptr<Monitor> makeMonitorDeviceBoot(AlertServer& server) {
    return std::unique_ptr<Monitor>(new MonitorDeviceBoot(server));
}
