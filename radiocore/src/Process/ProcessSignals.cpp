/*
 * Installs the process's signal handlers and sets up the logger from the log settings. The
 * handlers only store into lock-free atomics and call requestProcessStop. Logging the signal and
 * re-running setUpLogger after a SIGHUP wait until serviceProcessSignals is called from ordinary
 * code, as shutDown does. setUpLogger picks syslog over a log file, and a log file over the
 * console, with the console option adding standard error or console output where it applies.
 */
#include "Process/ProcessSignals.h"

#include <atomic>
#include <csignal>
#include <syslog.h>

#include "Process/ConfigJson.h"
#include "Process/RuntimeSettings.h"
#include "Process/StopFlag.h"
#include "Util/NetworkServerConfig.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"

namespace {

// The atomics are touched inside signal handlers, which requires them to be lock-free.
static_assert(std::atomic<int>::is_always_lock_free, "written from signal handlers");
std::atomic<int> receivedShutdownSignal{0};
std::atomic<bool> shutdownSignalLogged{false};
std::atomic<bool> hangupPending{false};

void onShutdownSignal(int signal) {
    receivedShutdownSignal.store(signal);
    // The signal number is stored before the stop is requested.
    requestProcessStop();
}

void onHangupSignal(int) { hangupPending.store(true); }

void install(int signal, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // Calls interrupted by these signals are restarted instead of failing.
    action.sa_flags = SA_RESTART;
    sigaction(signal, &action, nullptr);
}

bool logFlag(const char* key) {
    const Json::Value& value = ConfigJson::member(ConfigJson::member(networkServerConfig(), "log"), key);
    return (value.isBool() || value.isNumeric()) && value.asBool();
}

}  // namespace

void installSignalHandlers() {
    install(SIGINT, onShutdownSignal);
    install(SIGTERM, onShutdownSignal);
    install(SIGHUP, onHangupSignal);
    // A closed log or console pipe must not end the process.
    install(SIGPIPE, SIG_IGN);
}

void serviceProcessSignals() {
    const int signal = receivedShutdownSignal.load();
    // The exchange makes sure the shutdown signal is logged only once, however many calls follow.
    if (signal != 0 && !shutdownSignalLogged.exchange(true)) NRV_LOG_INFO("Shutdown signal received %d", signal);
    if (hangupPending.exchange(false)) setUpLogger();
}

// For example, no syslog, a log file set and the console on gives 4; no syslog, no file and no
// console gives 0.
int loggerPrintMode(bool syslog, bool haveLogFile, bool console) {
    if (syslog) return console ? 5 : 3;
    if (haveLogFile) return console ? 4 : 2;
    return console ? 1 : 0;
}

void setUpLogger() {
    const std::string& logFile = runtimeSettings().logFilePath;
    switch (loggerPrintMode(logFlag("syslog"), !logFile.empty(), logFlag("console"))) {
        case 5:
            // The system log library copies each line to standard error.
            NRV::Logger::setup(NRV::Logger::SYSLOG, runtimeSettings().syslogIdentity, LOG_PID | LOG_PERROR,
                               LOG_DAEMON);
            break;
        case 3:
            NRV::Logger::setup(NRV::Logger::SYSLOG, runtimeSettings().syslogIdentity, LOG_PID, LOG_DAEMON);
            break;
        case 4:
            // A failure to open the file is only logged.
            if (!NRV::Logger::setup(NRV::Logger::CONSOLE_AND_FILE, NRV::Paths::map(logFile))) {
                NRV_LOG_ERROR("Cannot open log file %s, logging to the console", logFile.c_str());
            }
            break;
        case 2:
            if (!NRV::Logger::setup(NRV::Logger::FILE, NRV::Paths::map(logFile))) {
                NRV_LOG_ERROR("Cannot open log file %s, logging to the console", logFile.c_str());
            }
            break;
        case 1:
            NRV::Logger::setup(NRV::Logger::CONSOLE);
            break;
        default:
            // Mode 0 sends all output to /dev/null.
            NRV::Logger::setup(NRV::Logger::FILE, "/dev/null");
            break;
    }
}
