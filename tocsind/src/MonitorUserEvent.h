#pragma once
// Passes the user events that the API posts (kind 17) on to the dispatcher,
// each as a copy of the whole record.
#include "Monitor.h"

class AlertServer;

class MonitorUserEvent : public Monitor, public OnMessage {
public:
    explicit MonitorUserEvent(AlertServer& server) : server_(server) {}
    bool init() override;
    void onMessage(const void* record) override;

private:
    AlertServer& server_;
};
