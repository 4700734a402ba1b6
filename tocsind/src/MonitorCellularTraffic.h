#pragma once
// Traffic of the cellular (PPP) link.
#include "MonitorInterfaceTraffic.h"

class MonitorCellularTraffic : public MonitorInterfaceTraffic {
public:
    explicit MonitorCellularTraffic(AlertServer& server);

    bool sendNotify(const std::vector<TrafficPair>& traffic) override;
};
