#pragma once
// The PPP link: down unless its status file says "PPP Link is up".
#include "MonitorStatusAlarm.h"

class MonitorCellularFailure : public MonitorStatusAlarm {
public:
    static const char* const STATUS_FILE;  // "/var/run/pppstatus.pid"
    static const char* const STATE_FILE;

    explicit MonitorCellularFailure(AlertServer& server);

    bool isDown() override;
    bool sendNotify() override;
};
