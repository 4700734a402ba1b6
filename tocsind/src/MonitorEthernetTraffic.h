#pragma once
// Traffic of the three Ethernet ports, reported together.
#include "MonitorInterfaceTraffic.h"

class MonitorEthernetTraffic : public MonitorInterfaceTraffic {
public:
    explicit MonitorEthernetTraffic(AlertServer& server);

    bool sendNotify(const std::vector<TrafficPair>& traffic) override;
};
