#pragma once
// Reports changes of the WAN interface in use: some time after start it
// learns the current interface from the WAN manager's file, then notifies
// "WAN Failover" for every change the WAN manager announces (kind-9 records),
// filtered by direction as configured.
#include <cstdint>
#include <string>

#include "Monitor.h"

class AlertServer;

class MonitorWanFailover : public Monitor, public OnAlarm, public OnMessage {
public:
    static const char* const CURRENT_WAN_FILE;  // "/var/run/wan-manager/current_wan"
    static constexpr int32_t CHANGE_KIND = 9;
    // Where a kind-9 record holds the interface now in use and the direction.
    static constexpr std::size_t INTERFACE_OFFSET = 4;
    static constexpr std::size_t INTERFACE_SIZE = 32;
    static constexpr std::size_t DIRECTION_OFFSET = 36;
    // The accepted start delay, seconds.
    static constexpr int32_t MIN_START_DELAY = 60;
    static constexpr int32_t MAX_START_DELAY = 3600;
    // The system event code of a WAN change in the partner edition.
    static constexpr int32_t WAN_CHANGED_EVENT = 49;

    explicit MonitorWanFailover(AlertServer& server);

    bool init() override;
    void onAlarm(int32_t timerId) override;
    void onMessage(const void* record) override;

    const std::string& currentInterface() const { return current_; }

private:
    void notifyChange(const std::string& previous);

    AlertServer& server_;
    std::string current_;
};
