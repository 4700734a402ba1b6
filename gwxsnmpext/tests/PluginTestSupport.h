#pragma once
// Shared pieces of the plug-in's unit tests: the plug-in's log lines, a
// settable board uptime, and a stand-in API on the board's local socket.
#include <string>
#include <vector>

#include <nrv/LocalApi.h>
#include <nrv/Paths.h>

#include "NrvJsonDb.h"
#include "NrvLog.h"
#include "UnixSocketStandIn.h"

namespace gwxsnmp {
namespace testing {

// Takes the plug-in's log lines while it lives.
class PluginLog {
public:
    PluginLog() {
        lines().clear();
        setLogSink([](int priority, const std::string& line) { lines().push_back({priority, line}); });
    }
    ~PluginLog() { setLogSink(nullptr); }
    struct Line {
        int priority;
        std::string text;
    };
    static std::vector<Line>& lines() {
        static std::vector<Line> captured;
        return captured;
    }
    bool has(int priority, const std::string& text) const {
        for (const Line& line : lines())
            if (line.priority == priority && line.text == text) return true;
        return false;
    }
};

// The board's uptime, in hundredths of a second, while it lives.
class FakeUptime {
public:
    explicit FakeUptime(long hundredths) {
        value() = hundredths;
        setUptimeSource([] { return value(); });
    }
    ~FakeUptime() { setUptimeSource(nullptr); }
    void setSeconds(long seconds) { value() = seconds * 100; }
    static long& value() {
        static long hundredths = 0;
        return hundredths;
    }
};

// The management API's local socket in the private root.
class StandInApi {
public:
    StandInApi() : m_server(socketPath()) {}
    void answer(const std::string& body, int status = 200) { m_server.answer(status, body); }
    std::vector<std::string> targets() const { return m_server.targets(); }
    bool isListening() const { return m_server.isListening(); }

private:
    static std::string socketPath() {
        const std::string path = NRV::Paths::map(NRV::LocalApi::SOCKET_PATH);
        NRV::Paths::makeDirectories(path.substr(0, path.rfind('/')));
        return path;
    }
    NRV::Testing::UnixSocketStandIn m_server;
};

}  // namespace testing
}  // namespace gwxsnmp
