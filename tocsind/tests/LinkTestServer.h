#pragma once
// A server for the link and traffic monitor tests: it keeps what the
// monitors notify and steps its clocks from timer to timer, so that a test
// lets minutes or hours pass without waiting.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include <nrv/LocalApi.h>
#include <nrv/Paths.h>

#include "AlertServer.h"
#include "Notify.h"
#include "TestRoot.h"

// The API's local socket inside the root, its folder made, for a stand-in
// that answers the monitors' requests.
inline std::string localApiSocket() {
    const std::string path = NRV::Testing::mapIntoRoot(NRV::LocalApi::SOCKET_PATH);
    NRV::Paths::makeDirectories(path.substr(0, path.rfind('/')));
    return path;
}

class LinkTestServer : public AlertServer {
public:
    // The wall time when the test's clock reads 0 ms.
    explicit LinkTestServer(time_t startWallTime = 1700000000) : start_(startWallTime) { setClock(0); }

    bool notify(const Notify& record) override {
        types.push_back(record.type);
        if (auto traffic = dynamic_cast<const NotifyEthernetTraffic*>(&record)) ethernet.push_back(*traffic);
        if (auto traffic = dynamic_cast<const NotifyCellularTraffic*>(&record)) cellular.push_back(*traffic);
        if (auto usage = dynamic_cast<const NotifyDataUsage*>(&record)) dataUsage.push_back(*usage);
        if (auto event = dynamic_cast<const NotifySecurityEvent*>(&record)) events.push_back(event->record());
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

    bool accept = true;
    std::vector<int32_t> types;
    std::vector<NotifyEthernetTraffic> ethernet;
    std::vector<NotifyCellularTraffic> cellular;
    std::vector<NotifyDataUsage> dataUsage;
    std::vector<NRV::SecurityEvent> events;

private:
    void setClock(int64_t ms) {
        setNowForTest(ms);
        setWallTimeForTest(start_ + static_cast<time_t>(ms / 1000));
    }

    time_t start_;
};
