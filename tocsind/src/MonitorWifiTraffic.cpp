/*
 * Specializes the interface traffic monitor to the single interface wlan0, with a period set in
 * hours and converted to seconds. sendNotify fills the Wi-Fi record with the period start, the
 * current wall time, and that interface's counters.
 */
#include "MonitorWifiTraffic.h"

#include "AlertConfig.h"
#include "AlertServer.h"
#include "MonitorFactories.h"
#include "MonitorTiming.h"
#include "Notify.h"

MonitorWifiTraffic::MonitorWifiTraffic(AlertServer& server)
    : MonitorInterfaceTraffic(server, "wifi traffic", hoursToSeconds(AlertConfig::instance().wifiTraffic.periodicInterval),
                              SAMPLE_PERIOD_SECONDS, {"wlan0"}) {}

bool MonitorWifiTraffic::sendNotify(const std::vector<TrafficPair>& traffic) {
    NotifyWifiTraffic record;
    record.periodStart = periodStart();
    record.periodEnd = wallTime();
    // Index 0 is wlan0, the only interface given to the base; at() throws if the list is empty.
    record.receivedBytes = traffic.at(0).received;
    record.sentBytes = traffic.at(0).sent;
    return server().notify(record);
}

std::unique_ptr<Monitor> makeMonitorWifiTraffic(AlertServer& server) {
    return std::unique_ptr<Monitor>(new MonitorWifiTraffic(server));
}
