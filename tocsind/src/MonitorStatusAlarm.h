#pragma once
// A condition that can hold for a while (a link down, a weak signal): it is
// notified once it has held for the failure time, then at most once per
// notification gap while it keeps holding. The time of the last notification
// is kept in a state file so that the gap also holds across restarts.
#include <cstdint>
#include <string>

#include "Monitor.h"

class AlertServer;

class MonitorStatusAlarm : public Monitor, public OnAlarm {
public:
    static constexpr int32_t POLL_TIMER = 0;
    static constexpr int32_t FAILURE_TIMER = 1;
    static constexpr int32_t POLL_PERIOD_SECONDS = 5;

    MonitorStatusAlarm(AlertServer& server, std::string name, int32_t failureTime, int32_t notificationGap,
                       int32_t pollPeriod, std::string stateFilePath);

    bool init() override;
    void onAlarm(int32_t timerId) override;

    // Is the condition present now?
    virtual bool isDown() = 0;
    // Raises the notification; true when the server accepted it.
    virtual bool sendNotify() = 0;

    int64_t lastNotification() const { return lastNotification_; }

protected:
    AlertServer& server() const { return server_; }
    const std::string& name() const { return name_; }

    // The first line of a status file, at most `length` characters; false
    // when the file does not open.
    static bool readStatusPrefix(const std::string& boardPath, std::size_t length, std::string& prefix);

private:
    void markDown();
    void loadState();
    void saveState();

    AlertServer& server_;
    const std::string name_;
    const int32_t failureTime_;
    const int32_t notificationGap_;
    const int32_t pollPeriod_;
    bool down_ = false;
    int64_t lastNotification_ = 0;
    const std::string stateFilePath_;
};
