#pragma once
// Starts the firmware-update and multicast tools for schedule files, keeps
// the list of running tools with one "in progress" marker per kind, cancels
// runs by token, collects tools that exited and removes the multicast
// sessions that finished runs left behind.
//
// Threads: everything runs on the daemon's main thread; the SIGCHLD handler
// only wakes that thread, which then calls collectExited. Children are
// reaped one by one by their own process id, never with waitpid(-1), so the
// children of the network-server queries stay theirs.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "nrv/Lock.h"

namespace Tidewatch {

struct RunPaths {
    std::string workingDirectory;
    std::string logFile;
    std::string resultFile;
    std::string progressFile;
    std::string settingsFile;
    std::string program;
};

struct RunningTool {
    std::string settingsFile;
    int32_t token = 0;
    pid_t pid = -1;
    int kind = 0;
};

class ToolLauncher {
public:
    static constexpr int MESSAGE_KIND = 0;
    static constexpr int FIRMWARE_KIND = 1;

    // Directories are board paths; files are opened through the root.
    ToolLauncher(const std::string& firmwareTool, const std::string& messageTool, const std::string& toolDirectory,
                 const std::string& scheduleDirectory, const std::string& logDirectory);

    // The board paths of one run of the schedule file `fileName`.
    RunPaths buildRunPaths(const std::string& fileName, const std::string& tool) const;

    // Outcome 1 started, 2 settings file invalid, 3 tool could not be started.
    int launchFirmwareUpdate(int32_t token, const std::string& fileName);
    int launchMulticastMessage(int32_t token, const std::string& fileName);
    // SIGINT to every running tool with the token: outcome 4, else 5.
    int cancelOperation(int32_t token);
    // Reaps every recorded tool that has exited: its settings file goes,
    // and its kind's marker with the last tool of that kind.
    void collectExited();
    // Once after each set of launches, when no tool runs any more.
    void removeOldMulticastSessions();

    std::size_t runningCount();
    const std::string& markerPath(int kind) const { return m_markers[kind]; }

private:
    int launch(const std::string& tool, int kind, int32_t token, const std::string& fileName);
    bool kindRunning(int kind) const;

    const std::string m_firmwareTool;
    const std::string m_messageTool;
    const std::string m_toolDirectory;
    const std::string m_scheduleDirectory;
    const std::string m_logDirectory;
    std::string m_markers[2];

    NRV::Lock m_lock;
    std::vector<RunningTool> m_running;
    bool m_cleanUpDue = true;
};

}  // namespace Tidewatch
