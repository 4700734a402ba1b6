#pragma once
// Watches how much of the system event log is unacknowledged, once a minute,
// and raises a system event when the share moves into another band.
#include <cstdint>

#include "Monitor.h"

class AlertServer;

class MonitorSyslogEvent : public Monitor, public OnAlarm, public OnMessage {
public:
    static constexpr int32_t TICK_TIMER = 0;
    static constexpr int32_t TICK_MS = 60000;
    static const char* const EVENT_LOG_PATH;  // board path
    // Fewer records than this are not worth an alert.
    static constexpr uint32_t MIN_RECORDS = 101;

    explicit MonitorSyslogEvent(AlertServer& server) : server_(server) {}
    bool init() override;
    void onAlarm(int32_t timerId) override;
    void onMessage(const void* record) override;

    int32_t lastLevel() const { return lastLevel_; }

private:
    AlertServer& server_;
    int32_t lastLevel_ = 0;  // the code raised last; 0 before the first
};
