#pragma once
// Watches the busiest processes: one process listing per second, a one-minute
// average load per process, and a "Resources Overuse" notification (and, when
// configured, a reboot) once per program that averages more than 20 % of a CPU.
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>

#include "Monitor.h"

class AlertServer;

class MonitorCPUResources : public Monitor, public OnAlarm, public OnMessage {
public:
    // The listing: the eight busiest processes of one batch run of top.
    static const char* const LISTING_COMMAND;
    static constexpr int32_t FIRST_TICK_MS = 5000;
    static constexpr int32_t TICK_MS = 1000;
    // Samples kept per process: one minute at one tick per second.
    static constexpr std::size_t SAMPLES_PER_AVERAGE = 60;
    // A process unseen for longer than this loses its history.
    static constexpr int64_t FORGET_AFTER_SECONDS = 5;
    // An average above this (percent of one CPU) is overuse.
    static constexpr unsigned OVERUSE_LOAD = 20;

    struct Process {
        std::string name;              // as first seen for this id
        std::deque<uint8_t> samples;   // CPU percent, oldest first
        int64_t lastSeen = 0;          // wall-clock seconds of the latest sample
        uint8_t load = 0;              // the latest average
    };

    explicit MonitorCPUResources(AlertServer& server);

    bool init() override;
    void onAlarm(int32_t timerId) override;
    void onMessage(const void* record) override;

    const std::map<uint16_t, Process>& processes() const { return processes_; }
    const std::string& lastListing() const { return lastListing_; }

protected:
    // Runs the listing command; its exit status as the shell gives it, -1
    // when it could not be started. Tests hand in listings here.
    virtual int runListing(std::string& output);

private:
    void sample(int64_t now);
    void store(uint16_t pid, const std::string& name, uint8_t percent, int64_t now);
    void forgetStale(int64_t now);
    // The busiest process after the averages are updated; null when none.
    const Process* updateLoads();
    void react(const Process& busiest);

    AlertServer& server_;
    std::map<uint16_t, Process> processes_;
    std::string lastListing_;
    // Programs that never notify: the board's own busy tools, and every
    // program that has notified once in this run.
    std::set<std::string> exemptAndNotified_;
};
