#include "MonitorPingFailure.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "AlertConfig.h"
#include "AlertServer.h"
#include "MonitorFactories.h"
#include "Notify.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/System.h"
#include "nrv/Text.h"

const char* const MonitorPingFailure::PING_SCRIPT = "alert-ping-failure";
const char* const MonitorPingFailure::RESULT_FOLDER = "/var/run/tocsind";
const char* const MonitorPingFailure::RESULT_FILE = "/var/run/tocsind/ping_res";

namespace {

const char* const RESULT_NAME = "ping_res";

// The result folder, opened without following a link; -1 unless it is a
// folder of this daemon's own user that no other account may enter. With
// `make`, a missing folder is made first (mode 0700).
int openResultFolder(bool make) {
    const std::string path = NRV::Paths::map(MonitorPingFailure::RESULT_FOLDER);
    if (make) {
        NRV::Paths::makeDirectories(path.substr(0, path.rfind('/')));
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    }
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return -1;
    struct stat status {};
    if (::fstat(folder, &status) != 0 || status.st_uid != ::geteuid() || (status.st_mode & 077) != 0) {
        ::close(folder);
        return -1;
    }
    return folder;
}

// Removes the result file from the open result folder; a missing one is no
// error.
void removeResult(int folder) {
    if (::unlinkat(folder, RESULT_NAME, 0) != 0 && errno != ENOENT)
        NRV_LOG_ERROR("MonitorPingFailure: can't remove %s: %s", MonitorPingFailure::RESULT_FILE,
                      std::strerror(errno));
}

// The answered pings the script wrote: one decimal integer, blanks around it
// allowed; -1 when the file holds anything else or nothing.
int32_t parseResult(const std::string& content) {
    const std::string text = NRV::Text::trim(content);
    if (text.empty()) return -1;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < INT32_MIN || value > INT32_MAX) return -1;
    return static_cast<int32_t>(value);
}

}  // namespace

MonitorPingFailure::MonitorPingFailure(AlertServer& server) : server_(server) {}

std::string MonitorPingFailure::interfaceOf(const std::string& netIface) {
    // "CELLURAL" is how the settings spell it.
    if (netIface == "CELLURAL") return "ppp0";
    if (netIface == "WIFI") return "wlan0";
    if (netIface == "ETHERNET") return "eth0";
    return "";
}

std::vector<std::string> MonitorPingFailure::scriptArguments(const std::string& resultFile,
                                                             const std::string& target, int32_t count,
                                                             const std::string& interface) {
    std::vector<std::string> arguments = {resultFile, target, std::to_string(count)};
    if (!interface.empty()) arguments.push_back(interface);
    return arguments;
}

bool MonitorPingFailure::init() {
    NRV_LOG_DEBUG("MonitorPingFailure: ping failure module init");
    server_.subscribe(this, RESULT_READY_KIND);
    server_.addTimer(this, FIRST_TICK_MS, 0);
    // A result left by an earlier run of the daemon is none of this run's.
    clearResult();
    return true;
}

bool MonitorPingFailure::clearResult() {
    const int folder = openResultFolder(true);
    if (folder < 0) {
        NRV_LOG_ERROR("MonitorPingFailure: %s is no folder of this daemon's own; no ping runs", RESULT_FOLDER);
        return false;
    }
    removeResult(folder);
    ::close(folder);
    return true;
}

void MonitorPingFailure::onAlarm(int32_t) {
    NRV_LOG_DEBUG("MonitorPingFailure::onAlarm");
    reapFinished();
    startScript();
    const int64_t interval = int64_t(AlertConfig::instance().pingFailure.pingInterval) * 60000;
    server_.addTimer(this, static_cast<int32_t>(interval > INT32_MAX ? INT32_MAX : interval), 0);
}

void MonitorPingFailure::startScript() {
    // Whatever result is there now predates this ping: only the script's own
    // may be read when its record arrives.
    if (!clearResult()) return;
    const PingFailureAlert& settings = AlertConfig::instance().pingFailure;
    const std::string program = NRV::System::resolveProgram(PING_SCRIPT);
    if (program.empty()) {
        NRV_LOG_ERROR("MonitorPingFailure: can't find %s", PING_SCRIPT);
        return;
    }
    // The target goes to the script as one argument, never through a shell.
    std::vector<std::string> arguments = scriptArguments(NRV::Paths::map(RESULT_FILE), settings.ipAddress,
                                                         settings.count, interfaceOf(settings.netIface));
    int pid = -1;
    if (!NRV::System::startDetached(PING_SCRIPT, arguments, pid, false)) {
        NRV_LOG_ERROR("MonitorPingFailure: can't start %s", PING_SCRIPT);
        return;
    }
    running_.push_back(pid);
}

void MonitorPingFailure::reapFinished() {
    for (auto it = running_.begin(); it != running_.end();) {
        int status = 0;
        const pid_t done = ::waitpid(*it, &status, WNOHANG);
        // Gone also when it is no child of ours any more (ECHILD).
        if (done == *it || (done < 0 && errno == ECHILD)) it = running_.erase(it);
        else ++it;
    }
}

void MonitorPingFailure::onMessage(const void*) {
    NRV_LOG_DEBUG("MonitorPingFailure::onMessage");
    reapFinished();
    // Neither a link nor anything but a plain file is taken for the result.
    const int folder = openResultFolder(false);
    const int fd = folder < 0 ? -1 : ::openat(folder, RESULT_NAME, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        NRV_LOG_ERROR("MonitorPingFailure: Can't open result file: %s", RESULT_FILE);
        if (fd >= 0) ::close(fd);
        if (folder >= 0) ::close(folder);
        return;
    }
    std::string content;
    char buffer[256];
    ssize_t got;
    while (content.size() < 4096 && (got = ::read(fd, buffer, sizeof buffer)) > 0)
        content.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);

    const int32_t result = parseResult(content);
    NRV_LOG_DEBUG("MonitorPingFailure: pingResult: %d", result);
    if (result < 0) {
        NRV_LOG_ERROR("MonitorPingFailure: Failed to read the result");
    } else {
        const PingFailureAlert& settings = AlertConfig::instance().pingFailure;
        if (int64_t(settings.count) - settings.failThreshold >= result) {
            NRV_LOG_DEBUG("MonitorPingFailure: Triggered notification");
            NotifyPingFailure record;
            record.pingResult = result;
            server_.notify(record);
        }
    }
    removeResult(folder);
    ::close(folder);
}

std::unique_ptr<Monitor> makeMonitorPingFailure(AlertServer& server) {
    return std::unique_ptr<Monitor>(new MonitorPingFailure(server));
}
