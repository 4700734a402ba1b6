/*
 * Handles flash memory violation records: init subscribes to kind 16, and onMessage takes the
 * reason text from the record, notifies it, then requests the lock-down steps that the
 * flashMemoryViolation settings turn on.
 */
#include "MonitorFmcViolation.h"

#include <cstring>
#include <memory>
#include <string>

#include "AlertConfig.h"
#include "AlertServer.h"
#include "ApiClient.h"
#include "MonitorFactories.h"
#include "Notify.h"
#include "nrv/Logger.h"

namespace {
// The reason text starts right after the four-byte kind.
const std::size_t REASON_OFFSET = 4;
}

bool MonitorFmcViolation::init() {
    NRV_LOG_DEBUG("Flash Memory Violation module init");
    server_.subscribe(this, KIND);
    return true;
}

void MonitorFmcViolation::onMessage(const void* record) {
    NRV_LOG_DEBUG("MonitorFlashMemoryViolation onMessage");
    const auto* bytes = static_cast<const char*>(record);
    int32_t kind = 0;
    std::memcpy(&kind, bytes, sizeof kind);
    // The reason is NUL-terminated inside the record; an unterminated one
    // ends with the record.
    const char* reasonStart = bytes + REASON_OFFSET;
    const std::string reason(reasonStart, strnlen(reasonStart, AlertServer::RECORD_SIZE - REASON_OFFSET));
    // A record of another kind or with an empty reason produces neither a notification nor a
    // lock-down.
    if (kind != KIND || reason.empty()) {
        NRV_LOG_DEBUG("MonitorFlashMemoryViolation wrong msg or empty reason");
        return;
    }

    NotifyFmcViolation notification;
    notification.reason = reason;
    server_.notify(notification);

    const ViolationAlert& settings = AlertConfig::instance().flashMemoryViolation;
    // These requests follow the notification whatever its result, and no enabled flag is checked
    // here; the registry creates this monitor only when diagnosticEnabled is set.
    if (settings.disableWans) requestDisableWans();
    if (settings.disableUserFirewallRules) requestDisableUserFirewallRules();
}

std::unique_ptr<Monitor> makeMonitorFmcViolation(AlertServer& server) {
    return std::make_unique<MonitorFmcViolation>(server);
}
