#pragma once
// What the monitor tests share: an alert server that keeps a copy of every
// notification instead of dispatching it and can step its clocks from timer
// to timer, so that a test sees what its monitor raised and lets minutes or
// hours pass without waiting; the management API's local socket as a
// stand-in that records the requests (device commands such as the
// restart); and the installation of a board-tool stand-in from
// platform/tools.
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "AlertConfig.h"
#include "AlertServer.h"
#include "Notify.h"
#include "TestRoot.h"
#include "UnixSocketStandIn.h"
#include "nrv/LocalApi.h"
#include "nrv/Paths.h"
#include "nrv/SecurityEvent.h"
#include "nrv/System.h"

class MonitorTestServer : public AlertServer {
public:
    // The clocks as the server leaves them; a test sets them itself.
    MonitorTestServer() = default;
    // The test clock at 0 ms, when the wall time reads `startWallTime`.
    explicit MonitorTestServer(time_t startWallTime) : start_(startWallTime) { setClock(0); }

    bool notify(const Notify& record) override {
        types.push_back(record.type);
        if (auto* traffic = dynamic_cast<const NotifyEthernetTraffic*>(&record)) ethernet.push_back(*traffic);
        if (auto* traffic = dynamic_cast<const NotifyCellularTraffic*>(&record)) cellular.push_back(*traffic);
        if (auto* usage = dynamic_cast<const NotifyDataUsage*>(&record)) dataUsage.push_back(*usage);
        if (auto* cpu = dynamic_cast<const NotifyCpuResources*>(&record)) cpuRecords.push_back(*cpu);
        if (auto* memory = dynamic_cast<const NotifyMemResources*>(&record)) memoryRecords.push_back(*memory);
        if (auto* ping = dynamic_cast<const NotifyPingFailure*>(&record)) pingRecords.push_back(*ping);
        if (auto* wan = dynamic_cast<const NotifyWanFailover*>(&record)) wanRecords.push_back(*wan);
        if (auto* security = dynamic_cast<const NotifySecurityViolation*>(&record)) texts.push_back(security->message);
        if (auto* flash = dynamic_cast<const NotifyFmcViolation*>(&record)) texts.push_back(flash->reason);
        if (auto* event = dynamic_cast<const NotifySecurityEvent*>(&record)) events.push_back(event->record());
        return accept;
    }

    // Fires every timer due up to `ms` on the test clock, each at its own
    // expiry, and leaves the clock at `ms`.
    void runUntil(int64_t ms) {
        while (!timers().empty() && timers().front().expiry <= ms) {
            setClock(timers().front().expiry);
            fireDueTimers();
        }
        setClock(ms);
    }
    void runForSeconds(int64_t seconds) { runUntil(now() + seconds * 1000); }

    bool hasTimer(int32_t timerId, int64_t expiry) const {
        for (const TimerEntry& entry : timers())
            if (entry.timerId == timerId && entry.expiry == expiry) return true;
        return false;
    }
    bool hasTimer(int32_t timerId) const {
        for (const TimerEntry& entry : timers())
            if (entry.timerId == timerId) return true;
        return false;
    }
    // The timers armed for `handler`, as (interval from now, id) pairs.
    std::vector<std::pair<int64_t, int32_t>> timersOf(const OnAlarm* handler) const {
        std::vector<std::pair<int64_t, int32_t>> found;
        for (const TimerEntry& timer : timers())
            if (timer.handler == handler) found.emplace_back(timer.expiry - timer.start, timer.timerId);
        return found;
    }
    bool isSubscribed(const OnMessage* handler, int32_t kind) const {
        for (const Subscription& subscription : subscriptions())
            if (subscription.handler == handler && subscription.kind == kind) return true;
        return false;
    }

    bool accept = true;  // what notify answers
    std::vector<int32_t> types;
    std::vector<NotifyEthernetTraffic> ethernet;
    std::vector<NotifyCellularTraffic> cellular;
    std::vector<NotifyDataUsage> dataUsage;
    std::vector<NotifyCpuResources> cpuRecords;
    std::vector<NotifyMemResources> memoryRecords;
    std::vector<NotifyPingFailure> pingRecords;
    std::vector<NotifyWanFailover> wanRecords;
    std::vector<std::string> texts;  // security violation messages and flash violation reasons
    std::vector<NRV::SecurityEvent> events;  // user, system and syslog events

private:
    void setClock(int64_t ms) {
        setNowForTest(ms);
        setWallTimeForTest(start_ + static_cast<time_t>(ms / 1000));
    }

    time_t start_ = 0;
};

// The API's local socket inside the root, its folder made, for a stand-in
// that answers the monitors' requests.
inline std::string localApiSocket() {
    const std::string path = NRV::Testing::mapIntoRoot(NRV::LocalApi::SOCKET_PATH);
    NRV::Paths::makeDirectories(path.substr(0, path.rfind('/')));
    return path;
}

// The API's local socket in the root, answering every request with success.
class ApiStandIn {
public:
    ApiStandIn() {
        api_.reset(new NRV::Testing::UnixSocketStandIn(localApiSocket()));
        api_->answer(200, R"({"status":"success","code":200,"result":{}})");
    }
    // How many requests went to `target` ("/api/command/restart").
    std::size_t count(const std::string& target) const {
        std::size_t found = 0;
        for (const std::string& seen : api_->targets())
            if (seen == target) ++found;
        return found;
    }

private:
    std::unique_ptr<NRV::Testing::UnixSocketStandIn> api_;
};

// Installs the stand-in of platform/tools/<tool> as the root's /usr/bin/<tool>
// with no calls recorded yet: the root is the whole test program's, and the
// calls of an earlier test (or of an earlier --gtest_repeat) must not count.
inline void installStandIn(const std::string& tool) {
    std::string script;
    ASSERT_TRUE(NRV::System::readFile(std::string(NRV_SOURCE_DIR) + "/platform/tools/" + tool, script)) << tool;
    NRV::Testing::removeBoardPath("/calls/" + tool + ".log");
    NRV::Testing::removeBoardPath("/calls/" + tool + ".argv");
    NRV::Testing::writeBoardFile("/usr/bin/" + tool, script, 0755);
}
