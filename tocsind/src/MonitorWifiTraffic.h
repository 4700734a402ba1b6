#pragma once
// Traffic of the Wi-Fi client.
#include "MonitorInterfaceTraffic.h"

class MonitorWifiTraffic : public MonitorInterfaceTraffic {
public:
    explicit MonitorWifiTraffic(AlertServer& server);

    bool sendNotify(const std::vector<TrafficPair>& traffic) override;
};
