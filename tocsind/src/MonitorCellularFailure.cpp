/*
 * Supplies the PPP link's down test and its notification to MonitorStatusAlarm. The base is handed
 * the configured interval, the post-alarm wait converted from hours to seconds, the poll period
 * and the state file.
 */
#include "MonitorCellularFailure.h"

#include <nrv/Logger.h>

#include "AlertConfig.h"
#include "AlertServer.h"
#include "MonitorFactories.h"
#include "MonitorTiming.h"
#include "Notify.h"

const char* const MonitorCellularFailure::STATUS_FILE = "/var/run/pppstatus.pid";
const char* const MonitorCellularFailure::STATE_FILE = "/var/config/tocsind/cellualarfailurestate.json";

MonitorCellularFailure::MonitorCellularFailure(AlertServer& server)
    : MonitorStatusAlarm(server, "cellular failure", AlertConfig::instance().cellularFailure.interval,
                         hoursToSeconds(AlertConfig::instance().cellularFailure.minWaitTimeAfterAlarm),
                         POLL_PERIOD_SECONDS, STATE_FILE) {}

bool MonitorCellularFailure::isDown() {
    static const std::string UP = "PPP Link is up";
    std::string status;
    // Only a prefix as long as the up text is asked for and compared.
    if (!readStatusPrefix(STATUS_FILE, UP.size(), status)) {
        NRV_LOG_ERROR("%s. %s opening failed", name().c_str(), STATUS_FILE);
        // An unreadable status file counts as down.
        return true;
    }
    return status != UP;
}

bool MonitorCellularFailure::sendNotify() {
    return server().notify(NotifyCellularFailure());
}

std::unique_ptr<Monitor> makeMonitorCellularFailure(AlertServer& server) {
    return std::unique_ptr<Monitor>(new MonitorCellularFailure(server));
}
