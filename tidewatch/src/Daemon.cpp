/*
 * Runs the schedule daemon. It installs the stop handlers, handles the version flag and log
 * options, and opens an inotify descriptor and two eventfds: one that KelpService signals for
 * queued downloads and one given to the signal code as a wake descriptor. It then starts the
 * message queue and the relay, watches and scans the schedule directory, and loops. Each pass
 * polls the three descriptors with a timeout taken from the next due schedule and any running
 * tools. It queues complete schedule files, runs queued downloads, collects exited tools and hands
 * due schedules to the launcher by kind. Descriptors closes what was opened on every return path.
 */
#include "Daemon.h"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "KelpService.h"
#include "LoraApp/ClkSync/ClkSyncService.h"
#include "LoraApp/KelpUdpClient.h"
#include "LoraApp/MessageQueue.h"
#include "LoraApp/NetworkServerQuery.h"
#include "LoraApp/NetworkSettings.h"
#include "PendingSchedules.h"
#include "ScheduleName.h"
#include "Signals.h"
#include "ToolLauncher.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"

namespace Tidewatch {

namespace {

namespace Query = NRV::LoRa::NetworkServerQuery;

// Returned for start-up failures and caught exceptions; failures to watch or scan the directory
// return their errno instead.
constexpr int EXIT_FAILED = 1;
// While a tool runs the loop looks for its exit at least this often: a
// SIGCHLD that arrives while a network-server query holds the default
// disposition is lost.
constexpr int RUNNING_CHECK_MS = 5000;
// One read of the notification descriptor takes as many events as fit here.
constexpr std::size_t EVENT_BUFFER_SIZE = 32768;

// Tool names handed to ToolLauncher together with TOOL_DIRECTORY.
const char* const FIRMWARE_TOOL = "skyfling";
const char* const MESSAGE_TOOL = "flockcast";

// Exact matches only; argv[0] is skipped.
bool hasArgument(int argc, char** argv, const char* text) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], text) == 0) return true;
    }
    return false;
}

// Only the first "-v" counts. The argument after it, whatever it is, becomes the log file mapped
// through Paths::map. For example, "-v /tmp/t.log" logs to the console and that file, and a
// trailing "-v" logs to the console only.
void applyLogOptions(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-v") != 0) continue;
        NRV::Logger::setPrintLevel(NRV::Logger::INFO_LEVEL);
        if (i + 1 < argc) {
            NRV::Logger::setup(NRV::Logger::CONSOLE_AND_FILE, NRV::Paths::map(argv[i + 1]));
        } else {
            NRV::Logger::setup(NRV::Logger::CONSOLE);
        }
        return;
    }
}

// The descriptors of the loop; closed at the end in any case.
struct Descriptors {
    // -1 marks a descriptor that was never opened; the destructor skips it.
    int notifications = -1;
    int events = -1;
    int wake = -1;
    int watch = -1;
    // The watch is removed while its inotify descriptor is still open. The watch itself is not a
    // file descriptor, so it is left out of the close loop.
    ~Descriptors() {
        if (notifications >= 0 && watch >= 0) inotify_rm_watch(notifications, watch);
        for (int descriptor : {notifications, events, wake}) {
            if (descriptor >= 0) ::close(descriptor);
        }
    }
};

// The value of an eventfd; 0 when nothing was there.
uint64_t readCounter(int descriptor, bool& read) {
    // A failed read also gives 0, with read set to false.
    uint64_t value = 0;
    // Reading an eventfd returns its counter and resets it to zero. The events descriptor blocks
    // but is read only after poll reports it ready.
    read = ::read(descriptor, &value, sizeof value) == sizeof value;
    return read ? value : 0;
}

void onNotifications(int descriptor, PendingSchedules& pending) {
    // Aligned so the events can be read in place through inotify_event pointers.
    alignas(inotify_event) char buffer[EVENT_BUFFER_SIZE];
    const ssize_t length = ::read(descriptor, buffer, sizeof buffer);
    if (length < 0) {
        // The descriptor is non-blocking, so EAGAIN only means nothing was queued.
        if (errno != EAGAIN) std::perror("read");
        return;
    }
    for (ssize_t offset = 0; offset < length;) {
        const inotify_event* event = reinterpret_cast<const inotify_event*>(buffer + offset);
        // Advanced before any skip: each record is the header plus a padded name of len bytes.
        offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        // A zero len means the event concerns the watched directory itself; subdirectory events
        // are ignored too.
        if (event->len == 0 || (event->mask & IN_ISDIR) != 0) continue;
        const std::string name = event->name;
        if ((event->mask & IN_CREATE) != 0) NRV_LOG_INFO("File created %s", name.c_str());
        // A file is queued once it is whole: closed after writing, or
        // renamed into the directory.
        if ((event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0 && isScheduleName(name)) {
            pending.addNoticed(name, std::time(nullptr));
        }
    }
}

// Kind "fota" launches the firmware tool and "mcm" the message tool. Any other kind cancels the
// token's operation and deletes the schedule file. The launcher's outcome is returned.
int actOn(ToolLauncher& launcher, const std::string& name, const ScheduleName& parsed) {
    if (parsed.kind == "fota") return launcher.launchFirmwareUpdate(parsed.token, name);
    if (parsed.kind == "mcm") return launcher.launchMulticastMessage(parsed.token, name);
    const int outcome = launcher.cancelOperation(parsed.token);
    std::remove(NRV::Paths::map(std::string(SCHEDULE_DIRECTORY) + "/" + name).c_str());
    return outcome;
}

// Step 12 of the start-up: every schedule file already there.
bool scanScheduleDirectory(PendingSchedules& pending, int& error) {
    // The mapped path is opened, but the log names the unmapped directory.
    const std::string directory = NRV::Paths::map(SCHEDULE_DIRECTORY);
    DIR* folder = ::opendir(directory.c_str());
    if (folder == nullptr) {
        error = errno;
        NRV_LOG_ERROR("Error '%d' opening dir '%s'\n", error, SCHEDULE_DIRECTORY);
        return false;
    }
    NRV_LOG_INFO("Scanning %s for scheduled files...", SCHEDULE_DIRECTORY);
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(folder)) names.push_back(entry->d_name);
    ::closedir(folder);
    // In name order, so that a restart considers the files the same way.
    std::sort(names.begin(), names.end());
    // Every file found gets the same time, taken after the listing.
    const std::time_t now = std::time(nullptr);
    for (const std::string& name : names) {
        // addFound decides which names are kept; only those are logged.
        if (pending.addFound(name, now)) NRV_LOG_INFO("  Found %s", name.c_str());
    }
    return true;
}

// Takes seconds until the next check times 1000, or 0 once it is due. Example: next check 12 s
// ahead with one tool running gives min(12000, 5000) = 5000 ms; with no tool it gives 12000.
int waitTimeoutMs(const PendingSchedules& pending, ToolLauncher& launcher) {
    const std::time_t now = std::time(nullptr);
    long timeoutMs = pending.nextCheck() > now ? static_cast<long>(pending.nextCheck() - now) * 1000 : 0;
    if (launcher.runningCount() > 0) timeoutMs = std::min<long>(timeoutMs, RUNNING_CHECK_MS);
    // The one-day cap keeps a far-off check within int range.
    return static_cast<int>(std::min<long>(timeoutMs, 24L * 3600 * 1000));
}

void mainLoop(Descriptors& descriptors, PendingSchedules& pending, ToolLauncher& launcher,
              NRV::KelpService& cloud) {
    // stopCount is raised by the stop handlers installed in run.
    while (stopCount == 0) {
        // The network-server queries put SIGCHLD back to its default while
        // they run; two of them on different threads can leave it there.
        // The handler only wakes this loop, so it may stand at any time.
        installHandler(SIGCHLD, onChildExit);
        std::time_t now = std::time(nullptr);
        // Called on every pass, before the timeout is taken from nextCheck.
        pending.idle(now);
        pollfd waited[3] = {{descriptors.notifications, POLLIN, 0},
                            {descriptors.events, POLLIN, 0},
                            {descriptors.wake, POLLIN, 0}};
        const int ready = ::poll(waited, 3, waitTimeoutMs(pending, launcher));
        // Any other poll failure, such as EINTR from SIGCHLD, still falls through to collecting
        // exited tools.
        if (ready < 0 && errno == EINTR && stopCount != 0) break;
        if (ready > 0) {
            if ((waited[0].revents & POLLIN) != 0) onNotifications(descriptors.notifications, pending);
            bool read = false;
            if ((waited[1].revents & POLLIN) != 0) {
                const uint64_t value = readCounter(descriptors.events, read);
                if (read) NRV_LOG_INFO("Event received");
                // A non-zero counter means KelpService queued downloads. They run on this thread,
                // so the loop waits while wget fetches.
                if (value != 0) cloud.runQueuedCommands();
            }
            // Drained so a wake-up does not keep poll ready on the next pass.
            if ((waited[2].revents & POLLIN) != 0) readCounter(descriptors.wake, read);
        }
        // Every wake-up also looks for tools that ended.
        launcher.collectExited();
        launcher.removeOldMulticastSessions();
        if (stopCount != 0) break;
        now = std::time(nullptr);
        // Schedules are processed only when the check time has come and something is pending.
        if (now < pending.nextCheck() || pending.empty()) continue;
        // processDue calls the lambda for each due schedule with its file name and parsed name.
        pending.processDue(now, [&launcher](const std::string& name, const ScheduleName& parsed) {
            return actOn(launcher, name, parsed);
        });
    }
    // Logged at error level whenever the loop ends.
    NRV_LOG_ERROR("Interrupt/Terminate signaled. Aborting Program...");
}

}  // namespace

int run(int argc, char** argv) {
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    // The stop handlers go in first, so a signal during start-up raises stopCount and the loop
    // exits at its first check.
    if (!installHandler(SIGINT, onStopSignal)) {
        NRV_LOG_ERROR("Could not register SIGINT handler routine. Aborting Program...");
        return EXIT_FAILED;
    }
    if (!installHandler(SIGTERM, onStopSignal)) {
        NRV_LOG_ERROR("Could not register SIGTERM handler routine. Aborting Program...");
        return EXIT_FAILED;
    }
    // Checked after the handlers but before any descriptor or logging setup, so nothing else runs.
    if (hasArgument(argc, argv, "-version") || hasArgument(argc, argv, "--version")) {
        std::printf("%s\n", VERSION);
        std::fflush(stdout);
        return 0;
    }
    applyLogOptions(argc, argv);

    Descriptors descriptors;
    // Non-blocking, so a read with no queued events returns EAGAIN instead of stopping the loop.
    descriptors.notifications = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (descriptors.notifications < 0) {
        NRV_LOG_ERROR("Failed to create notification descriptor");
        return EXIT_FAILED;
    }
    descriptors.events = eventfd(0, EFD_CLOEXEC);
    descriptors.wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (descriptors.events < 0 || descriptors.wake < 0) {
        NRV_LOG_ERROR("Failed to create event descriptor");
        return EXIT_FAILED;
    }
    // Lets the handlers wake poll through the wake eventfd.
    setWakeDescriptor(descriptors.wake);

    const std::string directory = NRV::Paths::map(SCHEDULE_DIRECTORY);
    ::mkdir(directory.c_str(), 0755);
    // In-progress markers left from an earlier run are removed before any tool starts.
    std::remove((directory + "/.fota_in_progress").c_str());
    std::remove((directory + "/.mcm_in_progress").c_str());

    NRV::LoRa::ClkSync::Service clockSync;
    Query::loadNetworkConfig();
    std::string host = "127.0.0.1";
    uint16_t port = 1883;
    std::string userName;
    std::string password;
    // The defaults above stay in place for any value getMqttConfig does not set.
    Query::getMqttConfig(host, port, userName, password);
    // "lora/kelp" is the topic KelpService::handle accepts.
    if (!NRV::MessageQueue::initialize("lora-app-", host, port, userName, password,
                                       {"lora/+/up", "lora/+/packet_sent", "lora/+/down_queued", "lora/kelp"})) {
        NRV_LOG_ERROR("Could not initialize message queue");
        return EXIT_FAILED;
    }

    // 0 after a normal stop, errno after a watch or scan failure, EXIT_FAILED after an exception.
    int status = 0;
    try {
        const NRV::LoRa::NetworkSettings& network = NRV::LoRa::NetworkSettings::instance();
        // Opened only when enabled; otherwise KelpService's check-in handling returns at once
        // because the relay is not open.
        NRV::LoRa::KelpUdpClient relay(network.kelpPort);
        if (network.kelpEnabled) {
            NRV_LOG_INFO("KELP is enabled");
            relay.open();
        }
        // Receives the events eventfd, which it writes to when it queues a download.
        NRV::KelpService cloud(relay, SCHEDULE_DIRECTORY, descriptors.events);
        {
            // The inner scope destroys the launcher before cloud and relay.
            ToolLauncher launcher(FIRMWARE_TOOL, MESSAGE_TOOL, TOOL_DIRECTORY, SCHEDULE_DIRECTORY, LOG_DIRECTORY);
            // A failure only warns; while tools run, the loop still wakes at least every
            // RUNNING_CHECK_MS to collect them.
            if (!installHandler(SIGCHLD, onChildExit)) NRV_LOG_WARNING("Could not register the SIGCHLD handler");
            NRV_LOG_INFO("Starting tidewatch");
            launcher.removeOldMulticastSessions();

            // Pending schedules start from the current time.
            PendingSchedules pending(std::time(nullptr));
            int error = 0;
            // The watch comes first, so that no file made during the scan is missed.
            descriptors.watch =
                inotify_add_watch(descriptors.notifications, directory.c_str(), IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO);
            if (descriptors.watch < 0) {
                error = errno;
                NRV_LOG_ERROR("Error '%d' watching dir '%s'", error, SCHEDULE_DIRECTORY);
                // Neither the scan nor the loop runs; errno becomes the exit status.
                status = error;
            } else if (!scanScheduleDirectory(pending, error)) {
                status = error;
            } else {
                mainLoop(descriptors, pending, launcher, cloud);
                NRV_LOG_INFO("Closing");
            }
        }
    } catch (const std::exception& error) {
        NRV_LOG_ERROR("%s", error.what());
        status = EXIT_FAILED;
    }
    // The handlers go after the queue has stopped delivering to them.
    NRV::MessageQueue::shutdown();
    // Returned after the queue has shut down, whichever way the try block ended.
    return status;
}

}  // namespace Tidewatch
