/*
 * Reports the bytes received and sent by eth0, eth1 and eth2 in one notification per report
 * period. The period length comes from the configured hours, and counters are sampled every five
 * seconds.
 */
#include "MonitorEthernetTraffic.h"

#include "AlertConfig.h"
#include "AlertServer.h"
#include "MonitorFactories.h"
#include "MonitorTiming.h"
#include "Notify.h"

MonitorEthernetTraffic::MonitorEthernetTraffic(AlertServer& server)
    : MonitorInterfaceTraffic(server, "ethernet traffic", hoursToSeconds(AlertConfig::instance().ethernetTraffic.periodicInterval),
                              SAMPLE_PERIOD_SECONDS, {"eth0", "eth1", "eth2"}) {}

bool MonitorEthernetTraffic::sendNotify(const std::vector<TrafficPair>& traffic) {
    NotifyEthernetTraffic record;
    record.periodStart = periodStart();
    record.periodEnd = wallTime();
    // At most three pairs are copied, in constructor order, so each port keeps its own slot in the
    // record.
    for (std::size_t i = 0; i < traffic.size() && i < 3; ++i) {
        record.receivedBytes[i] = traffic[i].received;
        record.sentBytes[i] = traffic[i].sent;
    }
    return server().notify(record);
}

std::unique_ptr<Monitor> makeMonitorEthernetTraffic(AlertServer& server) {
    return std::unique_ptr<Monitor>(new MonitorEthernetTraffic(server));
}
