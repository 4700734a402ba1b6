/*
 * Polls the radio's rssi statistic through the API and treats the cellular signal as down when its
 * dBm level is at or below the configured threshold. Everything else, including timers, repeat
 * gaps and the state file, comes from the inherited status-alarm logic. The constructor passes
 * that logic its settings, turning the wait after an alarm from hours into seconds.
 */
#include "MonitorSignalStrength.h"

#include <nrv/Logger.h>
#include <nrv/Text.h>

#include "AlertConfig.h"
#include "AlertServer.h"
#include "ApiClient.h"
#include "MonitorFactories.h"
#include "MonitorTiming.h"
#include "Notify.h"

const char* const MonitorSignalStrength::STATE_FILE = "/var/config/tocsind/signalstrengthstate.json";

MonitorSignalStrength::MonitorSignalStrength(AlertServer& server)
    : MonitorStatusAlarm(server, "signal strenth", AlertConfig::instance().signalStrength.interval,
                         hoursToSeconds(AlertConfig::instance().signalStrength.minWaitTimeAfterAlarm),
                         POLL_PERIOD_SECONDS, STATE_FILE),
      threshold_(AlertConfig::instance().signalStrength.signalStrength) {}

int32_t MonitorSignalStrength::levelDbm(const Json::Value& rssi) {
    // The statistics serve the indication as text; older answers as a number.
    int32_t indication = 0;
    if (rssi.isInt()) {
        indication = rssi.asInt();
    } else if (!rssi.isString() || !NRV::Text::parse(indication, rssi.asString())) {
        return NO_SIGNAL_DBM;
    }
    NRV_LOG_DEBUG("get rssi: value %d", indication);
    // Worked values: indication 0 gives -113 dBm, 15 gives -83, 31 gives -51, and 99 is out of
    // range and gives NO_SIGNAL_DBM.
    if (indication < 0 || indication > 31) return NO_SIGNAL_DBM;
    return -113 + 2 * indication;
}

bool MonitorSignalStrength::isDown() {
    Json::Value rssi;
    // A failed API call counts as no signal (-200), so any threshold of -200 or above treats it as
    // down.
    const int32_t level = apiGet("/stats/radio/rssi", &rssi) ? levelDbm(rssi) : NO_SIGNAL_DBM;
    return level <= threshold_;
}

bool MonitorSignalStrength::sendNotify() {
    return server().notify(NotifySignalStrength());
}

std::unique_ptr<Monitor> makeMonitorSignalStrength(AlertServer& server) {
    return std::unique_ptr<Monitor>(new MonitorSignalStrength(server));
}
