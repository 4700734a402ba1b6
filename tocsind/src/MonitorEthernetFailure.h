#pragma once
// The first Ethernet port: down unless its operstate reads "up".
#include "MonitorStatusAlarm.h"

class MonitorEthernetFailure : public MonitorStatusAlarm {
public:
    static const char* const OPERSTATE_FILE;  // "/sys/class/net/eth0/operstate"
    static const char* const STATE_FILE;
    // The system event code of an Ethernet failure in the partner edition.
    static constexpr int32_t SYSTEM_EVENT_CODE = 50;

    explicit MonitorEthernetFailure(AlertServer& server);

    bool isDown() override;
    bool sendNotify() override;
};
