/*
 * Gives the status-alarm base its eth0 checks. The constructor passes the configured interval, the
 * minimum wait after an alarm converted from hours to seconds, a poll period and the state file;
 * isDown reads the link state and sendNotify sends the edition's notice.
 */
#include "MonitorEthernetFailure.h"

#include <nrv/Logger.h>

#include "AlertConfig.h"
#include "AlertServer.h"
#include "MonitorFactories.h"
#include "MonitorTiming.h"
#include "Notify.h"

const char* const MonitorEthernetFailure::OPERSTATE_FILE = "/sys/class/net/eth0/operstate";
const char* const MonitorEthernetFailure::STATE_FILE = "/var/config/tocsind/ethernetfailurestate.json";

MonitorEthernetFailure::MonitorEthernetFailure(AlertServer& server)
    : MonitorStatusAlarm(server, "ethernet failure", AlertConfig::instance().ethernetFailure.interval,
                         hoursToSeconds(AlertConfig::instance().ethernetFailure.minWaitTimeAfterAlarm),
                         POLL_PERIOD_SECONDS, STATE_FILE) {}

bool MonitorEthernetFailure::isDown() {
    std::string state;
    // Only the two-character prefix that is read gets compared; an unreadable operstate, as when
    // eth0 is absent, counts as down.
    if (!readStatusPrefix(OPERSTATE_FILE, 2, state)) {
        NRV_LOG_ERROR("%s. %s opening failed", name().c_str(), OPERSTATE_FILE);
        return true;
    }
    return state != "up";
}

bool MonitorEthernetFailure::sendNotify() {
    // The partner edition reports code 50 as a system event; the standard edition sends its own
    // Ethernet failure notice.
    if (AlertConfig::instance().isPartnerEdition()) {
        const NRV::SecurityEvent record = NotifySystemEvent::makeRecord(SYSTEM_EVENT_CODE);
        return server().notify(NotifySystemEvent(&record));
    }
    return server().notify(NotifyEthernetFailure());
}

std::unique_ptr<Monitor> makeMonitorEthernetFailure(AlertServer& server) {
    return std::unique_ptr<Monitor>(new MonitorEthernetFailure(server));
}
