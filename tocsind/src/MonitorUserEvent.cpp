/*
 * Subscribes to kind-17 records at init and forwards each record whose leading 32-bit kind
 * matches. It is sent to the server as a NotifyUserEvent, which copies the whole record.
 */
#include "MonitorUserEvent.h"

#include <cstring>

#include <nrv/Logger.h>
#include <nrv/SecurityEvent.h>

#include "AlertServer.h"
#include "MonitorFactories.h"

bool MonitorUserEvent::init() {
    NRV_LOG_DEBUG("User event module init");
    server_.subscribe(this, NRV::SecurityEvent::USER_EVENT);
    return true;
}

void MonitorUserEvent::onMessage(const void* record) {
    NRV_LOG_DEBUG("user event onMessage");
    int32_t kind = 0;
    // The kind is copied out rather than cast, so the record pointer needs no particular
    // alignment.
    std::memcpy(&kind, record, sizeof(kind));
    if (kind != NRV::SecurityEvent::USER_EVENT) {
        NRV_LOG_DEBUG("user event wrong msg");
        return;
    }
    server_.notify(NotifyUserEvent(record));
}

std::unique_ptr<Monitor> makeMonitorUserEvent(AlertServer& server) {
    return std::unique_ptr<Monitor>(new MonitorUserEvent(server));
}
