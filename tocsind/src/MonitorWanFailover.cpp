/*
 * After a configured start delay, the alarm reads the current WAN interface from the WAN manager's
 * file and notifies if that interface is empty. Only then does it subscribe to kind-9 change
 * records, so no change is reported before the delay. Each record updates the remembered
 * interface. If the configured direction filter lets the record through, a notification names the
 * previous and current interface, or in the partner edition a system event with code 49 is raised
 * instead.
 */
#include "MonitorWanFailover.h"

#include <cstring>
#include <fstream>
#include <memory>

#include "AlertConfig.h"
#include "AlertServer.h"
#include "MonitorFactories.h"
#include "Notify.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/SecurityEvent.h"

const char* const MonitorWanFailover::CURRENT_WAN_FILE = "/var/run/wan-manager/current_wan";

namespace {

// A NUL-terminated text of at most `size` bytes at `offset` of a record.
std::string recordText(const void* record, std::size_t offset, std::size_t size) {
    const char* text = static_cast<const char*>(record) + offset;
    // strnlen stops at size bytes, so a field without a NUL still yields at most size characters.
    return std::string(text, strnlen(text, size));
}

}  // namespace

MonitorWanFailover::MonitorWanFailover(AlertServer& server) : server_(server) {}

bool MonitorWanFailover::init() {
    NRV_LOG_DEBUG("wan failover module init");
    const int32_t delay = AlertConfig::instance().wanFailover.minWaitTimeAfterStart;
    // Outside 60 to 3600 seconds no timer is armed, so the module never subscribes; init still
    // returns true.
    if (delay < MIN_START_DELAY || delay > MAX_START_DELAY) {
        NRV_LOG_INFO("wan failover module: wrong value of startup delay, module disabled");
        return true;
    }
    // The delay is at most 3600 here, so 3600000 ms fits int32.
    server_.addTimer(this, delay * 1000, 0);
    return true;
}

void MonitorWanFailover::onAlarm(int32_t) {
    NRV_LOG_DEBUG("wan failover onAlarm");
    std::ifstream file(NRV::Paths::map(CURRENT_WAN_FILE));
    // A missing file skips the notification, keeps current_ as it was, and still subscribes below.
    if (file) {
        std::getline(file, current_);
        if (current_.empty()) {
            NRV_LOG_DEBUG("wan failover start iface is None");
            if (!AlertConfig::instance().isPartnerEdition()) {
                NotifyWanFailover record;
                server_.notify(record);
            }
        }
    }
    NRV_LOG_DEBUG("wan failover alarm (iface: %s)", current_.c_str());
    server_.subscribe(this, CHANGE_KIND);
}

void MonitorWanFailover::onMessage(const void* record) {
    NRV_LOG_DEBUG("wan failover onMessage");
    int32_t kind = 0;
    std::memcpy(&kind, record, sizeof kind);
    const std::string direction =
        recordText(record, DIRECTION_OFFSET, sizeof(NRV::SecurityEvent) - DIRECTION_OFFSET);
    // A record of the wrong kind or with no direction is dropped before current_ is touched.
    if (kind != CHANGE_KIND || direction.empty()) {
        NRV_LOG_DEBUG("wan failover wrong msg or empty direction");
        return;
    }
    const std::string previous = current_;
    // The interface follows every announcement, also the filtered ones, so
    // the next notification names the interface announced last.
    current_ = recordText(record, INTERFACE_OFFSET, INTERFACE_SIZE);

    // Filter values other than WENT_DOWN and CAME_UP let every direction through. Example: with
    // WENT_DOWN and direction "up", current_ is updated but nothing is sent.
    const int32_t filter = AlertConfig::instance().wanFailover.failoverEvent;
    if (filter == WanFailoverAlert::WENT_DOWN && direction != "down") {
        NRV_LOG_DEBUG("wan failover skip not down direction");
        return;
    }
    if (filter == WanFailoverAlert::CAME_UP && direction != "up") {
        NRV_LOG_DEBUG("wan failover skip not up direction");
        return;
    }
    notifyChange(previous);
}

void MonitorWanFailover::notifyChange(const std::string& previous) {
    NRV_LOG_DEBUG("wan failover notify");
    if (AlertConfig::instance().isPartnerEdition()) {
        // The partner edition's notification carries only the event code, not the interface names.
        const NRV::SecurityEvent event = NotifySystemEvent::makeRecord(WAN_CHANGED_EVENT);
        NotifySystemEvent record(&event);
        server_.notify(record);
        return;
    }
    NotifyWanFailover record;
    record.previousInterface = previous;
    record.currentInterface = current_;
    server_.notify(record);
}

std::unique_ptr<Monitor> makeMonitorWanFailover(AlertServer& server) {
    return std::unique_ptr<Monitor>(new MonitorWanFailover(server));
}
