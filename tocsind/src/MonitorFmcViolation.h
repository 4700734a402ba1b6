#pragma once
// Flash memory violation reports arrive as queue records of kind 16; each
// one notifies and can lock the device down (WANs, user firewall rules).
#include <cstdint>

#include "Monitor.h"

class AlertServer;

class MonitorFmcViolation : public Monitor, public OnMessage {
public:
    static constexpr int32_t KIND = 16;

    explicit MonitorFmcViolation(AlertServer& server) : server_(server) {}

    bool init() override;
    void onMessage(const void* record) override;

private:
    AlertServer& server_;
};
