#pragma once
// Checks that the device reaches the outside: every `pingInterval` minutes it
// starts the ping script in the background; the script writes the number of
// answered pings into the result file and posts a kind-8 record, on which
// this monitor notifies "Ping Failure" when too few pings were answered.
//
// The script runs as root and writes wherever it is told, and the count it
// leaves decides whether an outage is reported. So the result file lies in a
// folder that this daemon made for itself (mode 0700) in the root-only run
// folder, never at a name in a folder that every account can write.
#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

#include "Monitor.h"

class AlertServer;

class MonitorPingFailure : public Monitor, public OnAlarm, public OnMessage {
public:
    static const char* const PING_SCRIPT;  // "alert-ping-failure"
    static const char* const RESULT_FOLDER;  // "/var/run/tocsind"
    static const char* const RESULT_FILE;    // "/var/run/tocsind/ping_res"
    static constexpr int32_t RESULT_READY_KIND = 8;
    static constexpr int32_t FIRST_TICK_MS = 300000;

    explicit MonitorPingFailure(AlertServer& server);

    bool init() override;
    void onAlarm(int32_t timerId) override;
    void onMessage(const void* record) override;

    // The interface of a `netIface` setting ("CELLURAL", "WIFI", "ETHERNET");
    // empty for anything else.
    static std::string interfaceOf(const std::string& netIface);
    // The script's arguments: result file, target, count and, when there is
    // one, the interface.
    static std::vector<std::string> scriptArguments(const std::string& resultFile, const std::string& target,
                                                    int32_t count, const std::string& interface);

    // Scripts started and not yet reaped.
    const std::vector<pid_t>& running() const { return running_; }

private:
    // Makes the result folder when missing and removes any result in it;
    // false (logged) when the folder is not this daemon's own.
    bool clearResult();
    void startScript();
    void reapFinished();

    AlertServer& server_;
    std::vector<pid_t> running_;
};
