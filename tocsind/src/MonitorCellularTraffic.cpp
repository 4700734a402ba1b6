/*
 * Specialises the interface-traffic monitor for ppp0 alone, with a reporting period converted from
 * configured hours to seconds. A notification covers the time from the period start to the current
 * wall time.
 */
#include "MonitorCellularTraffic.h"

#include "AlertConfig.h"
#include "AlertServer.h"
#include "MonitorFactories.h"
#include "MonitorTiming.h"
#include "Notify.h"

MonitorCellularTraffic::MonitorCellularTraffic(AlertServer& server)
    : MonitorInterfaceTraffic(server, "cellular traffic", hoursToSeconds(AlertConfig::instance().cellularTraffic.periodicInterval),
                              SAMPLE_PERIOD_SECONDS, {"ppp0"}) {}

bool MonitorCellularTraffic::sendNotify(const std::vector<TrafficPair>& traffic) {
    NotifyCellularTraffic record;
    record.periodStart = periodStart();
    record.periodEnd = wallTime();
    // at throws std::out_of_range on an empty list; ppp0 is the only interface given to the base.
    record.receivedBytes = traffic.at(0).received;
    record.sentBytes = traffic.at(0).sent;
    return server().notify(record);
}

std::unique_ptr<Monitor> makeMonitorCellularTraffic(AlertServer& server) {
    return std::unique_ptr<Monitor>(new MonitorCellularTraffic(server));
}
