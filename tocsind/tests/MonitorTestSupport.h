#pragma once
// What the monitor tests share: an alert server that keeps a copy of every
// notification instead of dispatching it, so a test sees what its monitor
// raised; the management API's local socket as a stand-in that records the
// requests (device commands such as the restart); and the installation of a
// board-tool stand-in from platform/tools.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AlertConfig.h"
#include "AlertServer.h"
#include "Notify.h"
#include "TestRoot.h"
#include "UnixSocketStandIn.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

class RecordingAlertServer : public AlertServer {
public:
    bool notify(const Notify& record) override {
        types.push_back(record.type);
        if (auto* cpu = dynamic_cast<const NotifyCpuResources*>(&record)) cpuRecords.push_back(*cpu);
        if (auto* memory = dynamic_cast<const NotifyMemResources*>(&record)) memoryRecords.push_back(*memory);
        if (auto* ping = dynamic_cast<const NotifyPingFailure*>(&record)) pingRecords.push_back(*ping);
        if (auto* wan = dynamic_cast<const NotifyWanFailover*>(&record)) wanRecords.push_back(*wan);
        if (auto* event = dynamic_cast<const NotifySystemEvent*>(&record)) systemEvents.push_back(event->record());
        return true;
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

    std::vector<int32_t> types;
    std::vector<NotifyCpuResources> cpuRecords;
    std::vector<NotifyMemResources> memoryRecords;
    std::vector<NotifyPingFailure> pingRecords;
    std::vector<NotifyWanFailover> wanRecords;
    std::vector<NRV::SecurityEvent> systemEvents;
};

// The API's local socket in the root, answering every request with success.
class ApiStandIn {
public:
    ApiStandIn() {
        NRV::Paths::makeDirectories(NRV::Paths::map("/var/run/api"));
        api_.reset(new NRV::Testing::UnixSocketStandIn(NRV::Paths::map("/var/run/api/http.sock")));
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

// Installs the stand-in of platform/tools/<tool> as the root's /usr/bin/<tool>.
inline void installStandIn(const std::string& tool) {
    std::string script;
    ASSERT_TRUE(NRV::System::readFile(std::string(NRV_SOURCE_DIR) + "/platform/tools/" + tool, script)) << tool;
    NRV::Testing::writeBoardFile("/usr/bin/" + tool, script, 0755);
}
