/*
 * Turns a schedule file into a detached tool process. It builds the run's board paths, checks that
 * the settings load, starts the tool and records its token and pid under the lock, and writes the
 * kind's marker for the first tool of that kind. collectExited later reaps tools by pid and
 * removes their settings files and the marker. removeOldMulticastSessions clears leftover sessions
 * once launches have finished and nothing runs.
 */
#include "ToolLauncher.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "LoraApp/NetworkServerQuery.h"
#include "LoraApp/ToolSettings.h"
#include "PendingSchedules.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace Tidewatch {

namespace Query = NRV::LoRa::NetworkServerQuery;

namespace {

// Cuts at the last dot, so "fota_3_100_20.json" gives "fota_3_100_20"; a name without a dot stays
// whole.
std::string baseName(const std::string& fileName) {
    const std::size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

// The board path is mapped into the root first, and the remove result is ignored.
void removeBoardFile(const std::string& boardPath) { std::remove(NRV::Paths::map(boardPath).c_str()); }

}  // namespace

ToolLauncher::ToolLauncher(const std::string& firmwareTool, const std::string& messageTool,
                           const std::string& toolDirectory, const std::string& scheduleDirectory,
                           const std::string& logDirectory)
    : m_firmwareTool(firmwareTool),
      m_messageTool(messageTool),
      m_toolDirectory(toolDirectory),
      m_scheduleDirectory(scheduleDirectory),
      m_logDirectory(logDirectory) {
    m_markers[MESSAGE_KIND] = scheduleDirectory + "/.mcm_in_progress";
    m_markers[FIRMWARE_KIND] = scheduleDirectory + "/.fota_in_progress";
}

// For "mcm_5.json" the log is "<log>/log_mcm_5.log", the progress file is
// "<log>/progress_mcm_5.json", the results go to "<schedule>/results_mcm_5.json" and the settings
// file is "<schedule>/mcm_5.json".
RunPaths ToolLauncher::buildRunPaths(const std::string& fileName, const std::string& tool) const {
    const std::string base = baseName(fileName);
    RunPaths paths;
    paths.workingDirectory = m_scheduleDirectory;
    paths.logFile = m_logDirectory + "/log_" + base + ".log";
    paths.resultFile = m_scheduleDirectory + "/results_" + base + ".json";
    paths.progressFile = m_logDirectory + "/progress_" + base + ".json";
    paths.settingsFile = m_scheduleDirectory + "/" + fileName;
    paths.program = m_toolDirectory + "/" + tool;
    return paths;
}

int ToolLauncher::launchFirmwareUpdate(int32_t token, const std::string& fileName) {
    return launch(m_firmwareTool, FIRMWARE_KIND, token, fileName);
}

int ToolLauncher::launchMulticastMessage(int32_t token, const std::string& fileName) {
    return launch(m_messageTool, MESSAGE_KIND, token, fileName);
}

int ToolLauncher::launch(const std::string& tool, int kind, int32_t token, const std::string& fileName) {
    const RunPaths paths = buildRunPaths(fileName, tool);
    ToolSettings settings;
    // An unreadable settings file returns before any process starts or any marker is written.
    if (!settings.loadFromFile(paths.settingsFile)) return SETTINGS_INVALID;

    // The tools map these board paths into the root themselves.
    const std::vector<std::string> arguments{"-d",         paths.workingDirectory,
                                             "-log",       paths.logFile,
                                             "-resultfile", paths.resultFile,
                                             "-progfile",  paths.progressFile,
                                             "-vv",        "-rminput",
                                             "-j",         paths.settingsFile};

    NRV_LOG_INFO("Starting process \"%s\"...", paths.program.c_str());
    // The tools' own messages go where ours go.
    int pid = -1;
    const bool started = NRV::System::startDetached(paths.program, arguments, pid, true);
    NRV_LOG_INFO("   STATUS: %d, PID: %d", started ? 0 : -1, pid);
    if (!started) return START_FAILED;

    {
        NRV::LockGuard guard(m_lock);
        // This is checked before the new tool is listed, so the marker is written only when no
        // tool of this kind was running. collectExited removes it again when the last one leaves.
        const bool firstOfKind = !kindRunning(kind);
        m_running.push_back(RunningTool{paths.settingsFile, token, pid, kind});
        if (firstOfKind) NRV::System::writeFileSynced(NRV::Paths::map(m_markers[kind]), "");
        // Arms the multicast clean-up for when these tools have all ended.
        m_cleanUpDue = true;
    }
    // A tool that ends at once may have sent its SIGCHLD before it was
    // listed.
    collectExited();
    return STARTED;
}

bool ToolLauncher::kindRunning(int kind) const {
    for (const RunningTool& tool : m_running) {
        if (tool.kind == kind) return true;
    }
    return false;
}

int ToolLauncher::cancelOperation(int32_t token) {
    NRV::LockGuard guard(m_lock);
    bool signalled = false;
    for (const RunningTool& tool : m_running) {
        // Every listed tool with the token is signalled. Each stays listed until collectExited
        // reaps it.
        if (tool.token == token && ::kill(tool.pid, SIGINT) == 0) signalled = true;
    }
    return signalled ? CANCELLED : NOTHING_TO_CANCEL;
}

void ToolLauncher::collectExited() {
    NRV::LockGuard guard(m_lock);
    // The iterator advances only for tools still running; erase hands back the next one.
    for (auto tool = m_running.begin(); tool != m_running.end();) {
        int status = 0;
        const pid_t reaped = ::waitpid(tool->pid, &status, WNOHANG);
        // -1: no such child any more (reaped elsewhere); it is gone too.
        if (reaped == 0) {
            ++tool;
            continue;
        }
        NRV_LOG_INFO("Child process %d exited", static_cast<int>(tool->pid));
        removeBoardFile(tool->settingsFile);
        const int kind = tool->kind;
        tool = m_running.erase(tool);
        // Checked after the erase, so the marker goes only with the last tool of its kind.
        if (!kindRunning(kind)) removeBoardFile(m_markers[kind]);
    }
}

std::size_t ToolLauncher::runningCount() {
    NRV::LockGuard guard(m_lock);
    return m_running.size();
}

void ToolLauncher::removeOldMulticastSessions() {
    // The flag is cleared before listing, so a failed listing is not retried until a new launch
    // sets it again. Because it starts true, the first idle call after construction also cleans
    // up.
    if (!m_cleanUpDue || runningCount() != 0) return;
    m_cleanUpDue = false;
    std::vector<NRV::LoRa::Eui64> sessions;
    try {
        Query::findMulticastSessions(sessions, 0, NRV::LoRa::Eui64(0));
    } catch (const std::exception& error) {
        NRV_LOG_WARNING("Multicast sessions could not be listed: %s", error.what());
        return;
    }
    for (const NRV::LoRa::Eui64& eui : sessions) {
        NRV_LOG_INFO("Removing old multicast session %s", eui.toString().c_str());
        // Both the device and the session are deleted for each EUI, and neither result is checked.
        Query::deleteDevice(eui);
        Query::deleteSession(eui);
    }
}

}  // namespace Tidewatch
