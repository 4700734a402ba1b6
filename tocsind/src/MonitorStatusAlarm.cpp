/*
 * Tracks a condition with two timers. The poll timer is rearmed after every poll and asks the
 * subclass's isDown. The failure timer is armed when the condition appears and notifies when it
 * fires. When the condition goes away, a poll clears the down flag and cancels the failure timer,
 * so only a condition that lasts the whole failure time reaches a notification. The last
 * notification time is loaded at init and saved after each accepted notification.
 */
#include "MonitorStatusAlarm.h"

#include <fstream>
#include <utility>

#include <nrv/Logger.h>
#include <nrv/Paths.h>

#include "AlertServer.h"
#include "ApiClient.h"
#include "MonitorTiming.h"

MonitorStatusAlarm::MonitorStatusAlarm(AlertServer& server, std::string name, int32_t failureTime,
                                       int32_t notificationGap, int32_t pollPeriod, std::string stateFilePath)
    : server_(server),
      name_(std::move(name)),
      failureTime_(failureTime),
      notificationGap_(notificationGap),
      pollPeriod_(pollPeriod),
      stateFilePath_(std::move(stateFilePath)) {}

bool MonitorStatusAlarm::init() {
    NRV_LOG_DEBUG("%s module init", name_.c_str());
    loadState();
    // Checking once at init starts the failure period now instead of one poll period later.
    if (isDown()) markDown();
    server_.addTimer(this, timerMilliseconds(pollPeriod_), POLL_TIMER);
    return true;
}

void MonitorStatusAlarm::onAlarm(int32_t timerId) {
    if (timerId == POLL_TIMER) {
        const bool present = isDown();
        if (present && !down_) {
            markDown();
        } else if (!present && down_) {
            NRV_LOG_DEBUG("%s is up", name_.c_str());
            down_ = false;
            server_.removeTimer(this, FAILURE_TIMER);
        }
        // Rearmed whatever the poll found, so polling goes on after both changes and no change.
        server_.addTimer(this, timerMilliseconds(pollPeriod_), POLL_TIMER);
        return;
    }
    if (timerId != FAILURE_TIMER) return;

    // The next poll finds a lasting condition again and starts a new
    // failure period.
    down_ = false;
    const int64_t now = server_.wallTime();
    // Example with a gap of 3600: last at 1000 and now 4000 gives 1000 < 400, false, so nothing is
    // sent; now 5000 gives 1000 < 1400, true, so it is sent. A last time later than now also lets
    // a notification through.
    if (lastNotification_ > now || lastNotification_ < now - notificationGap_) {
        if (sendNotify()) {
            // Only an accepted notification starts a new gap; after a refused one the next failure
            // period tries again.
            lastNotification_ = now;
            saveState();
        }
    }
}

void MonitorStatusAlarm::markDown() {
    NRV_LOG_DEBUG("%s is down", name_.c_str());
    down_ = true;
    server_.addTimer(this, timerMilliseconds(failureTime_), FAILURE_TIMER);
}

void MonitorStatusAlarm::loadState() {
    NRV_LOG_DEBUG("load %s state", name_.c_str());
    Json::Value state;
    if (!readJsonFile(NRV::Paths::map(stateFilePath_), &state) || !state.isObject()) {
        NRV_LOG_INFO("load %s state failed", name_.c_str());
        return;
    }
    const Json::Value& time = state["notifyHour"];
    // A missing or non-int64 key keeps the time at 0, so the first notification passes once now
    // exceeds the gap.
    if (time.isInt64()) lastNotification_ = time.asInt64();
}

void MonitorStatusAlarm::saveState() {
    NRV_LOG_DEBUG("save %s state", name_.c_str());
    Json::Value state(Json::objectValue);
    // A negative time is stored as 0 because the field is written unsigned.
    state["notifyHour"] = Json::UInt64(lastNotification_ < 0 ? 0 : lastNotification_);
    const std::string path = NRV::Paths::map(stateFilePath_);
    NRV::Paths::makeDirectories(path.substr(0, path.rfind('/')));
    if (!writeJsonFile(path, state)) NRV_LOG_ERROR("save %s state failed", name_.c_str());
}

bool MonitorStatusAlarm::readStatusPrefix(const std::string& boardPath, std::size_t length, std::string& prefix) {
    std::ifstream file(NRV::Paths::map(boardPath));
    if (!file.is_open()) return false;
    std::string line;
    std::getline(file, line);
    // An empty file gives an empty prefix and still returns true; a length beyond the line keeps
    // the whole line.
    prefix = line.substr(0, length);
    return true;
}
