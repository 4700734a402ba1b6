#pragma once
// Reports that the device has started: a boot notification for each
// start-up announcement (kind 1) on the queue; in the partner edition a
// system event with the boot code instead.
#include "Monitor.h"

class AlertServer;

class MonitorDeviceBoot : public Monitor, public OnMessage {
public:
    static constexpr int32_t BOOT_KIND = 1;
    static constexpr int32_t BOOT_EVENT_CODE = 16;

    explicit MonitorDeviceBoot(AlertServer& server) : server_(server) {}
    bool init() override;
    void onMessage(const void* record) override;

private:
    AlertServer& server_;
};
