/*
 * Copies a posted record byte for byte into the notification, so the source must hold a full
 * SecurityEvent. It also builds the kind-18 records that the daemon raises itself.
 */
#include "Notify.h"

#include <cstring>

NotifySecurityEvent::NotifySecurityEvent(int32_t type, const void* record) : Notify(type) {
    std::memcpy(&record_, record, sizeof(record_));
}

NRV::SecurityEvent NotifySystemEvent::makeRecord(int32_t code) {
    return NRV::SecurityEvent::make(NRV::SecurityEvent::SYSTEM_EVENT, code);
}
