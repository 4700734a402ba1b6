#pragma once
// Passes the system events that the API posts (kind 18) on to the
// dispatcher, each as a copy of the whole record.
#include "Monitor.h"

class AlertServer;

class MonitorSystemEvent : public Monitor, public OnMessage {
public:
    explicit MonitorSystemEvent(AlertServer& server) : server_(server) {}
    bool init() override;
    void onMessage(const void* record) override;

private:
    AlertServer& server_;
};
