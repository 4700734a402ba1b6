#pragma once
// Reads the access-violation reports of the kernel's security module from a
// FIFO, pairs each domain line with the access line after it, notifies, and
// can lock the device down (WANs, user firewall rules).
#include <cstddef>
#include <cstdint>
#include <string>

#include "Monitor.h"

class AlertServer;

class MonitorSecurityViolation : public Monitor, public OnAlarm, public OnMessage {
public:
    static const char* const PIPE_PATH;  // "/var/run/tomoyo_events"
    static constexpr int32_t TICK_TIMER = 0;
    static constexpr int32_t TICK_MS = 5000;
    static constexpr std::size_t READ_SIZE = 1999;
    static constexpr std::size_t LINE_LIMIT = 2001;  // characters before the newline

    explicit MonitorSecurityViolation(AlertServer& server);
    ~MonitorSecurityViolation() override;

    bool init() override;
    void onAlarm(int32_t timerId) override;
    void onMessage(const void* record) override;

    // Feeds bytes read from the pipe to the line assembler; a report may
    // arrive in any number of pieces.
    void feed(const char* data, std::size_t length);

private:
    void completeLine();
    void handleViolation(const std::string& accessLine);
    bool openPipe();
    void closePipe();

    AlertServer& server_;
    int pipe_ = -1;
    std::size_t lineLength_ = 0;
    bool afterDomain_ = false;
    bool droppingRest_ = false;  // a line past the limit: skip to its newline
    char readBuffer_[READ_SIZE + 1] = {};
    char line_[LINE_LIMIT + 2] = {};  // the line and its newline; the NUL is implied by lineLength_
    std::string savedDomain_;
};
