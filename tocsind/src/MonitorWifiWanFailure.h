#pragma once
// The Wi-Fi client used as WAN: down unless its operstate reads "up".
#include "MonitorStatusAlarm.h"

class MonitorWifiWanFailure : public MonitorStatusAlarm {
public:
    static const char* const OPERSTATE_FILE;  // "/sys/class/net/wlan0/operstate"
    static const char* const STATE_FILE;

    explicit MonitorWifiWanFailure(AlertServer& server);

    bool isDown() override;
    bool sendNotify() override;
};
