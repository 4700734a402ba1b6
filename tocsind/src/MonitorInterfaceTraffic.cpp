/*
 * Samples each interface's sysfs byte counters on one timer and, on a second timer, hands the
 * per-period totals to the subclass's sendNotify. InterfaceCounters::sample takes the readings in,
 * and takePeriod reads the period out and moves the base. Both timers are one-shot and are
 * re-armed from onAlarm.
 */
#include "MonitorInterfaceTraffic.h"

#include <utility>

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "AlertServer.h"
#include "MonitorTiming.h"

namespace {

bool readCounter(const std::string& interface, const char* counter, uint64_t& value) {
    std::string text;
    const std::string path = "/sys/class/net/" + interface + "/statistics/" + counter;
    return NRV::System::readFile(NRV::Paths::map(path), text) && NRV::Text::parse(value, NRV::Text::trim(text));
}

}  // namespace

void InterfaceCounters::sample(uint64_t received, uint64_t sent) {
    // A reading below the previous one counts as a reset. For example, with base 600 and last
    // 1000, a new reading of 200 carries 1000, so the next takePeriod gives 1000 + 200 - 600 =
    // 600.
    if (received < lastReceived || sent < lastSent) {
        carriedReceived += lastReceived;
        carriedSent += lastSent;
    }
    lastReceived = received;
    lastSent = sent;
}

TrafficPair InterfaceCounters::takePeriod() {
    TrafficPair pair;
    pair.received = carriedReceived + lastReceived - baseReceived;
    pair.sent = carriedSent + lastSent - baseSent;
    baseReceived = lastReceived;
    baseSent = lastSent;
    carriedReceived = 0;
    carriedSent = 0;
    return pair;
}

MonitorInterfaceTraffic::MonitorInterfaceTraffic(AlertServer& server, std::string name, int32_t reportPeriod,
                                                 int32_t samplePeriod, const std::vector<std::string>& interfaces)
    : server_(server), name_(std::move(name)), reportPeriod_(reportPeriod), samplePeriod_(samplePeriod) {
    for (const std::string& interface : interfaces) {
        InterfaceCounters counters;
        counters.name = interface;
        interfaces_.push_back(counters);
    }
}

// The server's wall time is truncated to 32 bits for the period stamps.
int32_t MonitorInterfaceTraffic::wallTime() const {
    return static_cast<int32_t>(server_.wallTime());
}

bool MonitorInterfaceTraffic::init() {
    NRV_LOG_DEBUG("%s module init", name_.c_str());
    for (const InterfaceCounters& counters : interfaces_) NRV_LOG_DEBUG("interface:%s", counters.name.c_str());
    sample();
    periodStart_ = wallTime();
    server_.addTimer(this, timerMilliseconds(samplePeriod_), SAMPLE_TIMER);
    server_.addTimer(this, timerMilliseconds(reportPeriod_), REPORT_TIMER);
    return true;
}

void MonitorInterfaceTraffic::onAlarm(int32_t timerId) {
    // Any id other than SAMPLE_TIMER is handled as the report timer.
    if (timerId == SAMPLE_TIMER) {
        sample();
        server_.addTimer(this, timerMilliseconds(samplePeriod_), SAMPLE_TIMER);
        return;
    }
    NRV_LOG_DEBUG("MonitorInterfaceTraffic::onAlarm");
    // A fresh sample is taken first, so the report includes the bytes up to this moment.
    sample();
    std::vector<TrafficPair> traffic;
    for (InterfaceCounters& counters : interfaces_) traffic.push_back(counters.takePeriod());
    // The period restarts whether or not the server accepted the notification.
    sendNotify(traffic);
    periodStart_ = wallTime();
    server_.addTimer(this, timerMilliseconds(reportPeriod_), REPORT_TIMER);
}

void MonitorInterfaceTraffic::sample() {
    for (InterfaceCounters& counters : interfaces_) {
        uint64_t received = 0;
        uint64_t sent = 0;
        if (!readCounter(counters.name, "rx_bytes", received) || !readCounter(counters.name, "tx_bytes", sent)) {
            // A failed read is fed in as 0 and 0, which sample() treats as a reset, carrying the
            // bytes counted so far.
            received = 0;
            sent = 0;
        }
        counters.sample(received, sent);
    }
}
