/*
 * Polls wlan0's operstate and treats the Wi-Fi WAN as down unless the file opens and reads "up".
 * Failure timing, repeat gaps and the state file come from the inherited status-alarm logic, which
 * is given the configured interval and the wait after an alarm converted from hours.
 */
#include "MonitorWifiWanFailure.h"

#include "AlertConfig.h"
#include "AlertServer.h"
#include "MonitorFactories.h"
#include "MonitorTiming.h"
#include "Notify.h"

const char* const MonitorWifiWanFailure::OPERSTATE_FILE = "/sys/class/net/wlan0/operstate";
const char* const MonitorWifiWanFailure::STATE_FILE = "/var/config/tocsind/wifiwanfailurestate.json";

MonitorWifiWanFailure::MonitorWifiWanFailure(AlertServer& server)
    : MonitorStatusAlarm(server, "wifi wan failure", AlertConfig::instance().wifiWanFailure.interval,
                         hoursToSeconds(AlertConfig::instance().wifiWanFailure.minWaitTimeAfterAlarm),
                         POLL_PERIOD_SECONDS, STATE_FILE) {}

bool MonitorWifiWanFailure::isDown() {
    // wlan0 comes and goes with the Wi-Fi settings: a missing file is
    // simply down, not worth an error line every poll.
    std::string state;
    // Only the first two characters are compared: "up" counts as up, while "down", "unknown" (read
    // as "un") and an empty file count as down.
    return !readStatusPrefix(OPERSTATE_FILE, 2, state) || state != "up";
}

bool MonitorWifiWanFailure::sendNotify() {
    return server().notify(NotifyWifiWanFailure());
}

std::unique_ptr<Monitor> makeMonitorWifiWanFailure(AlertServer& server) {
    return std::unique_ptr<Monitor>(new MonitorWifiWanFailure(server));
}
