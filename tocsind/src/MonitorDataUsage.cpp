/*
 * Checks cellular data use against the plan on a timer. Each tick finds the current billing
 * period, sums the ppp0 history fetched from the API over that period's dates, and notifies once
 * per period when the sum passes the threshold. The time of the last successful notification is
 * saved to a JSON state file and loaded in init, so a restart within the same period stays quiet.
 */
#include "MonitorDataUsage.h"

#include <ctime>
#include <string>

#include <nrv/Logger.h>
#include <nrv/Paths.h>

#include "AlertConfig.h"
#include "AlertServer.h"
#include "ApiClient.h"
#include "MonitorFactories.h"
#include "Notify.h"

const char* const MonitorDataUsage::STATE_FILE = "/var/config/tocsind/datausagestate.json";

namespace {

// The C library's asctime text of a local time, without its line feed.
std::string asctimeText(int64_t seconds) {
    const time_t time = static_cast<time_t>(seconds);
    std::tm local{};
    ::localtime_r(&time, &local);
    // The asctime text, line feed and terminator included, is 26 bytes, which fits in 32.
    char text[32] = {0};
    ::asctime_r(&local, text);
    std::string result(text);
    if (!result.empty() && result.back() == '\n') result.pop_back();
    return result;
}

}  // namespace

MonitorDataUsage::MonitorDataUsage(AlertServer& server) : server_(server) {}

bool MonitorDataUsage::init() {
    NRV_LOG_DEBUG("data usage module init");
    // The anchor for fixed-length periods is today's local midnight unless a readable start date
    // is configured.
    anchor_ = DataPlan::localMidnight(DataPlan::localDate(server_.wallTime()));
    const std::string& startText = AlertConfig::instance().dataUsage.intervalStartDate;
    DataPlan::Date start;
    if (!startText.empty() && DataPlan::readMonthDayYear(startText, start)) anchor_ = DataPlan::localMidnight(start);
    // The state is loaded before the first tick is armed, so that tick already knows when the last
    // notification was sent.
    loadState();
    server_.subscribe(this, DATA_PLAN_KIND);
    server_.addTimer(this, TICK_MS, TICK_TIMER);
    return true;
}

void MonitorDataUsage::onAlarm(int32_t) {
    tick();
    server_.addTimer(this, TICK_MS, TICK_TIMER);
}

void MonitorDataUsage::onMessage(const void*) {}

void MonitorDataUsage::tick() {
    const DataUsageAlert& plan = AlertConfig::instance().dataUsage;
    const int64_t now = server_.wallTime();
    DataPlan::Date start;
    int64_t startTime = 0;
    if (!periodStart(now, start, startTime)) return;
    const uint64_t usage = periodBytes(startTime, now, start);
    // A usage equal to the threshold is not over it.
    if (usage <= plan.thresholdBytes) return;

    const DataPlan::Date end = DataPlan::localDate(now);
    const DataPlan::Date notified = DataPlan::localDate(lastNotification_);
    // A notification dated anywhere from the period's first day to today means this period has
    // already been notified.
    if (start <= notified && notified <= end) return;

    NotifyDataUsage record;
    record.usageBytes = usage;
    record.thresholdBytes = plan.thresholdBytes;
    record.allowanceBytes = plan.allowanceBytes;
    record.alertOnPercent = plan.alertOnPercent;
    // Only a successful send is recorded, so a failed one is tried again on the next tick.
    if (server_.notify(record)) {
        lastNotification_ = now;
        saveState();
    }
}

bool MonitorDataUsage::periodStart(int64_t now, DataPlan::Date& start, int64_t& startTime) const {
    const DataUsageAlert& plan = AlertConfig::instance().dataUsage;
    if (!plan.notMonthly) {
        start = DataPlan::monthlyPeriodStart(DataPlan::localDate(now), plan.dataPlanStartDate);
        startTime = DataPlan::localMidnight(start);
        return true;
    }
    // A zero length would divide by zero in intervalPeriodStart.
    if (plan.interval <= 0) {
        NRV_LOG_WARNING("data plan interval of %d days has no period, tick skipped", plan.interval);
        return false;
    }
    // Days are fixed 86400-second steps, so across a daylight-saving change the start can sit an
    // hour off midnight. Example, with no such change: 30 days from a 1 January anchor put 15
    // February in the period that starts on 31 January.
    startTime = DataPlan::intervalPeriodStart(anchor_, now, static_cast<int64_t>(plan.interval) * 86400);
    start = DataPlan::localDate(startTime);
    return true;
}

uint64_t MonitorDataUsage::periodBytes(int64_t startTime, int64_t now, const DataPlan::Date& start) const {
    NRV_LOG_DEBUG("get traffic for range:");
    NRV_LOG_DEBUG("range start: %s", asctimeText(startTime).c_str());
    NRV_LOG_DEBUG("range end  : %s", asctimeText(now).c_str());
    Json::Value answer;
    if (!apiGet("/stats/ifaceHistory/ppp0", &answer)) {
        NRV_LOG_WARNING("get traffic history for ppp failed");
        return 0;
    }
    const Json::Value history = answer.isObject() ? answer["history"] : Json::Value();
    // Whole days are compared, so the start day counts in full even when startTime falls later in
    // that day.
    const uint64_t total = DataPlan::periodUsage(history, start, DataPlan::localDate(now));
    NRV_LOG_DEBUG("traffic: %llu", static_cast<unsigned long long>(total));
    return total;
}

void MonitorDataUsage::loadState() {
    NRV_LOG_DEBUG("load data usage state");
    Json::Value state;
    if (!readJsonFile(NRV::Paths::map(STATE_FILE), &state) || !state.isObject()) {
        NRV_LOG_INFO("load data usage state failed");
        return;
    }
    const Json::Value& time = state["notifyDay"];
    // jsoncpp's isInt64 also accepts the unsigned value that saveState writes, as long as it fits.
    if (time.isInt64()) lastNotification_ = time.asInt64();
}

void MonitorDataUsage::saveState() {
    NRV_LOG_DEBUG("save data usage state");
    Json::Value state(Json::objectValue);
    state["notifyDay"] = Json::UInt64(lastNotification_ < 0 ? 0 : lastNotification_);
    const std::string path = NRV::Paths::map(STATE_FILE);
    // The parent folders are made first so that the write can create the file.
    NRV::Paths::makeDirectories(path.substr(0, path.rfind('/')));
    if (!writeJsonFile(path, state)) NRV_LOG_ERROR("save data usage state failed");
}

std::unique_ptr<Monitor> makeMonitorDataUsage(AlertServer& server) {
    return std::unique_ptr<Monitor>(new MonitorDataUsage(server));
}
