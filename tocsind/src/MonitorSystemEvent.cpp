/*
 * Subscribes to kind-18 records at init and forwards each record whose leading 32-bit kind
 * matches. It is sent to the server as a NotifySystemEvent, which copies the whole record.
 */
#include "MonitorSystemEvent.h"

#include <cstring>

#include <nrv/Logger.h>
#include <nrv/SecurityEvent.h>

#include "AlertServer.h"
#include "MonitorFactories.h"

bool MonitorSystemEvent::init() {
    NRV_LOG_DEBUG("System event module init");
    server_.subscribe(this, NRV::SecurityEvent::SYSTEM_EVENT);
    return true;
}

void MonitorSystemEvent::onMessage(const void* record) {
    NRV_LOG_DEBUG("System event onMessage");
    int32_t kind = 0;
    // The kind is copied out rather than cast, so the record pointer needs no particular
    // alignment.
    std::memcpy(&kind, record, sizeof(kind));
    if (kind != NRV::SecurityEvent::SYSTEM_EVENT) {
        NRV_LOG_DEBUG("system event wrong msg");
        return;
    }
    server_.notify(NotifySystemEvent(record));
}

std::unique_ptr<Monitor> makeMonitorSystemEvent(AlertServer& server) {
    return std::unique_ptr<Monitor>(new MonitorSystemEvent(server));
}
