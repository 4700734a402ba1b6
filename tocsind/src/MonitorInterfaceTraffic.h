#pragma once
// Bytes moved by a set of interfaces: the kernel's counters are sampled
// every few seconds and, once per report period, the bytes received and sent
// during the period are notified, whatever the amount.
#include <cstdint>
#include <string>
#include <vector>

#include "Monitor.h"

class AlertServer;

// Bytes received and sent by one interface during one period.
struct TrafficPair {
    uint64_t received = 0;
    uint64_t sent = 0;
};

// One interface's counters. The counters go back to 0 when the interface is
// reset (or vanishes); what they had reached is carried, so no byte is lost.
struct InterfaceCounters {
    std::string name;
    uint64_t baseReceived = 0;  // already reported
    uint64_t baseSent = 0;
    uint64_t lastReceived = 0;  // at the latest sample
    uint64_t lastSent = 0;
    uint64_t carriedReceived = 0;  // reached before a reset
    uint64_t carriedSent = 0;

    void sample(uint64_t received, uint64_t sent);
    // The bytes since the last report; starts the next period.
    TrafficPair takePeriod();
};

class MonitorInterfaceTraffic : public Monitor, public OnAlarm {
public:
    static constexpr int32_t SAMPLE_TIMER = 0;
    static constexpr int32_t REPORT_TIMER = 1;
    static constexpr int32_t SAMPLE_PERIOD_SECONDS = 5;

    MonitorInterfaceTraffic(AlertServer& server, std::string name, int32_t reportPeriod, int32_t samplePeriod,
                            const std::vector<std::string>& interfaces);

    bool init() override;
    void onAlarm(int32_t timerId) override;

    // Notifies the period's traffic, one pair per interface in order; true
    // when the server accepted it.
    virtual bool sendNotify(const std::vector<TrafficPair>& traffic) = 0;

    const std::vector<InterfaceCounters>& interfaces() const { return interfaces_; }

protected:
    AlertServer& server() const { return server_; }
    int32_t periodStart() const { return periodStart_; }
    int32_t wallTime() const;

private:
    void sample();

    AlertServer& server_;
    const std::string name_;
    const int32_t reportPeriod_;
    const int32_t samplePeriod_;
    std::vector<InterfaceCounters> interfaces_;
    int32_t periodStart_ = 0;
};
