#pragma once
// The cellular data plan: once a minute the daily cellular traffic of the
// current billing period is added up, and the period is notified once when
// the total passes the configured share of the allowance.
#include <cstdint>

#include "DataPlan.h"
#include "Monitor.h"

class AlertServer;

class MonitorDataUsage : public Monitor, public OnAlarm, public OnMessage {
public:
    static const char* const STATE_FILE;  // "/var/config/tocsind/datausagestate.json"
    static constexpr int32_t TICK_TIMER = 0;
    static constexpr int32_t TICK_MS = 60000;
    // Subscribed for the data-plan writer's records, which need no action.
    static constexpr int32_t DATA_PLAN_KIND = 4;

    explicit MonitorDataUsage(AlertServer& server);

    bool init() override;
    void onAlarm(int32_t timerId) override;
    void onMessage(const void* record) override;

    int64_t anchor() const { return anchor_; }
    int64_t lastNotification() const { return lastNotification_; }

private:
    void tick();
    // The first day of the billing period that holds `now`; false when the
    // plan has no period (an interval plan of no days).
    bool periodStart(int64_t now, DataPlan::Date& start, int64_t& startTime) const;
    uint64_t periodBytes(int64_t startTime, int64_t now, const DataPlan::Date& start) const;
    void loadState();
    void saveState();

    AlertServer& server_;
    int64_t anchor_ = 0;
    int64_t lastNotification_ = 0;
};
