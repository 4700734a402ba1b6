/*
 * Carries one skyfling run from its command line to its result file. run parses the command line
 * in passes (help, version, log options, settings files, run options), chooses the devices,
 * validates the network and connects the message queue, then hands over to runTransfer.
 * runTransfer builds the report, multicast group, clock sync, multicast session and slicer, and
 * transfers only a file that yields exactly one slice. runPhases ticks the multicast and
 * fragmentation sessions through fixed waits, ending each step with a 100 ms pause and a due
 * progress update. An interrupt counted in abortCount becomes an aborted exception that unwinds to
 * transfer.
 */
#include "Run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "LoraApp/ClkSync/ClkSyncService.h"
#include "LoraApp/Frag/FragSession.h"
#include "LoraApp/Frag/FragmentSlicer.h"
#include "LoraApp/Frag/ParityRows.h"
#include "LoraApp/KelpUdpClient.h"
#include "LoraApp/Mcm/McGroup.h"
#include "LoraApp/Mcm/McmSession.h"
#include "LoraApp/MessageQueue.h"
#include "LoraApp/NetworkServerQuery.h"
#include "LoraApp/Tool/ToolStart.h"
#include "LoraApp/NetworkSettings.h"
#include "LoraApp/RunReport.h"
#include "LoraApp/Tool/ToolAbort.h"
#include "LoraApp/ToolSettings.h"
#include "SendFile.h"
#include "Usage.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace Skyfling {

namespace {

using NRV::LoRa::Eui64;
using NRV::LoRa::NetworkSettings;
using NRV::LoRa::Tool::abortCount;
using NRV::LoRa::Tool::aborted;
using NRV::LoRa::Tool::sleepMilliseconds;
namespace Query = NRV::LoRa::NetworkServerQuery;
namespace Tool = NRV::LoRa::Tool;
using FragSession = NRV::LoRa::Frag::Session;
using McmSession = NRV::LoRa::MCM::Session;

// runTransfer returns EXIT_OK whenever it reaches its end, even after a failed or aborted
// transfer; the outcome of such runs is in the result file.
constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
// Every wait loop pauses this long between ticks, so abort checks and progress checks come roughly
// every 100 ms plus the time a tick takes.
constexpr long TICK_PAUSE_MS = 100;
// Progress updates come every 5 seconds during setup and teardown, and every 15 seconds while the
// session starts and broadcasts.
constexpr uint32_t SETUP_PROGRESS_SECONDS = 5;
constexpr uint32_t SESSION_PROGRESS_SECONDS = 15;

// The flush makes the text appear before run returns and the process exits.
void printUsage(const std::string& programPath, const std::string& error) {
    std::fputs(usageText(programPath, error).c_str(), stdout);
    std::fflush(stdout);
}

// Only the interval changes here; runPhases sets nextProgressDue itself, and only at its start.
void setProgressInterval(uint32_t seconds) { progressIntervalSeconds = seconds; }

// The end of one wait step: the pause, then the progress file when due.
void pause(RunReport& report) {
    sleepMilliseconds(TICK_PAUSE_MS);
    report.updateProgressIfDue();
}

// abortCount is raised by the handler that run installs before the settings load, so an interrupt
// at any tick unwinds runPhases to the catch in transfer.
void abortCheck() {
    if (abortCount > 0) throw aborted();
}

// What the run drives, built once the report exists.
struct Transfer {
    NRV::LoRa::MCM::McGroup& group;
    McmSession& multicast;
    FragSession& fragmentation;
    NRV::LoRa::Frag::FragmentSlicer& slicer;
    RunReport& report;
};

// Members whose multicast setup failed take no part in the transfer.
void dropFailedMembers(Transfer& run) {
    // Both kinds of failed member are marked skipped and removed from the fragmentation session,
    // and this runs before fragmentation.start, so fragmentation never sets them up. Only a member
    // with no response gets a failure reason in its device report.
    for (const NRV::LoRa::MCM::McGroupMember& member : run.group.members()) {
        const std::string eui = member.deviceEui.toString();
        if (member.noResponse) {
            run.report.deviceReport(member.deviceEui)
                .setFailureReason("No response to multicast session setup from end-device.");
            NRV_LOG_WARNING("Device %s did not respond to multicast setup", eui.c_str());
        } else if (member.failed) {
            NRV_LOG_WARNING("Device %s did not complete multicast setup", eui.c_str());
        } else {
            continue;
        }
        run.report.markSkipped(member.deviceEui);
        run.fragmentation.removeDevice(member.deviceEui);
    }
}

// Five waits in a fixed order: multicast active, fragmentation setup over, multicast ready,
// sending over, fragmentation idle. Fragmentation starts only after failed members are dropped,
// and broadcasting begins only once the multicast session is ready.
void runPhases(Transfer& run) {
    setProgressInterval(SETUP_PROGRESS_SECONDS);
    // The first progress update is due 5 seconds after the phases begin.
    nextProgressDue = std::chrono::system_clock::now() + std::chrono::seconds(SETUP_PROGRESS_SECONDS);
    abortCheck();
    while (!run.multicast.isActive()) {
        // In this first wait, a true result from tick is handled like an interrupt.
        if (run.multicast.tick()) throw aborted();
        abortCheck();
        pause(run.report);
    }
    dropFailedMembers(run);

    run.fragmentation.start(&run.slicer);
    while (!run.fragmentation.isSetupOver()) {
        run.fragmentation.tick();
        pause(run.report);
        abortCheck();
    }

    NRV_LOG_INFO("Waiting for MCM session to start...");
    setProgressInterval(SESSION_PROGRESS_SECONDS);
    while (!run.multicast.isReady()) {
        run.multicast.tick();
        abortCheck();
        pause(run.report);
    }

    // The report phases follow the waits: broadcasting now, then teardown, then complete.
    run.report.enterBroadcastingPhase();
    while (!run.fragmentation.isSendingOver()) {
        run.fragmentation.tick();
        pause(run.report);
        abortCheck();
    }

    run.report.enterTeardownPhase();
    // Teardown uses the short setup interval again.
    setProgressInterval(SETUP_PROGRESS_SECONDS);
    while (!run.fragmentation.isIdle()) {
        run.fragmentation.tick();
        pause(run.report);
        abortCheck();
    }
    run.report.enterCompletePhase();
    run.report.setResultMessage("Complete");
}

// After a SIGINT the close gets a single step; after a finished multicast
// session it runs to its end.
void closeMulticast(McmSession& multicast) {
    // A session that never became active or ready has nothing to close, for example after an abort
    // during multicast setup.
    if (!multicast.isActive() && !multicast.isReady()) return;
    NRV_LOG_INFO("Closing MCM session...");
    multicast.requestFinish();
    while (multicast.isFinishRequested()) {
        multicast.tick();
        if (abortCount > 0) break;
        sleepMilliseconds(TICK_PAUSE_MS);
    }
}

// Only aborted is caught here; any other exception passes up to run's catch, which skips the
// progress and result files of runTransfer.
void transfer(Transfer& run) {
    try {
        runPhases(run);
    } catch (const aborted&) {
        NRV_LOG_WARNING("Aborted!");
        run.report.setResultMessage("Aborted");
        // Fragmentation is aborted only once its setup is over; an abort earlier leaves it as it
        // is.
        if (run.fragmentation.isSetupOver()) run.fragmentation.abort();
    }
    // The multicast session is closed after both a finished and an aborted run.
    closeMulticast(run.multicast);
}

void removeIfExists(const std::string& path) {
    // An empty path is skipped; the result of std::remove is not checked.
    if (!path.empty() && NRV::System::fileExists(path)) std::remove(path.c_str());
}

// What the command line leaves for the run.
struct StartUp {
    Tool::Options options;
    std::vector<Eui64> devices;
};

// For example, a file that the slicer cuts into two slices fails every device with "Could not
// fragment file.".
bool fragmentable(const NRV::LoRa::Frag::FragmentSlicer& slicer) {
    // Only the first slice is ever sent: a file of several slices would
    // arrive cut short.
    return slicer.sliceCount() == 1;
}

// The run proper, once the message queue is up; answers the exit status.
int runTransfer(const StartUp& start, ToolSettings& settings) {
    const Tool::Options& options = start.options;
    const std::vector<Eui64>& devices = start.devices;
    // The relay is always built, so the report always gets a pointer to it, but it is opened only
    // when KELP is enabled and the settings take their schedule from it. A failed open ends the
    // run before the report exists, so no result file is written.
    NRV::LoRa::KelpUdpClient relay(NetworkSettings::instance().kelpPort);
    if (NetworkSettings::instance().kelpEnabled && settings.getScheduleSource() == ScheduleSource::KELP) {
        try {
            relay.open();
        } catch (const std::exception& error) {
            NRV_LOG_ERROR("%s", error.what());
            return EXIT_FAILED;
        }
        NRV_LOG_INFO("KELP is enabled");
    }
    RunReport report(NRV::Paths::map(options.progressFile), NRV::Paths::map(options.resultFile), settings, &relay);
    // The report stays blocked until the file has been checked.
    report.enterBlockedPhase();

    NRV::LoRa::MCM::McGroup group(settings.getMulticastGroupID(), settings.getMulticastAddress(),
                                  settings.getMulticastDeveui());
    // Each device becomes both a group member and a report entry, in the order given.
    for (const Eui64& eui : devices) {
        group.addMember(eui);
        report.addDevice(eui);
    }
    NRV_LOG_INFO("File to transfer: %s", (options.workingDirectory + "/" + settings.getFotaFile()).c_str());
    // The log shows the requested path, but fileToSend answers empty when the file lies outside
    // the working directory.
    const std::string path = fileToSend(options.workingDirectory, settings.getFotaFile());

    NRV::LoRa::ClkSync::Service clockSync(devices);
    McmSession multicast(group, settings, clockSync, report);
    NRV::LoRa::Frag::Ldpc::SimpleForwardErrorCorrection generator;
    NRV::LoRa::Frag::FragmentSlicer slicer(path, &generator, settings.getMaxPacketSize());

    // The slicer is built even for an empty path; the checks short-circuit, so nextSlice is called
    // only for a single-slice file. On failure every device is marked failed and the result is
    // "Failed", yet the exit status is still EXIT_OK.
    if (path.empty() || !fragmentable(slicer) || !slicer.nextSlice()) {
        for (const Eui64& eui : devices) {
            report.deviceReport(eui).setFailureReason("Could not fragment file.");
            report.markFailed(eui);
        }
        report.enterCompletePhase();
        report.setResultMessage("Failed");
    } else {
        const NRV::LoRa::Frag::FragmentSlice& slice = *slicer.currentSlice();
        report.setFragmentSessionCount(static_cast<uint16_t>(slicer.sliceCount()));
        report.setTotalFragments(slicer.totalFragments());
        report.setFragmentsPerSession(slice.fragmentCount);
        report.setFragmentSession(slice.index);
        report.enterSetupPhase();
        // The estimate uses the total fragment count and the number of devices, and it is stored
        // before multicast.start so that the session is started with it.
        const uint32_t duration =
            FragSession::estimateDuration(slicer.totalFragments(), settings, static_cast<uint32_t>(devices.size()));
        NRV_LOG_INFO("Session duration: %d", static_cast<int>(duration));
        settings.setMaxSessionSeconds(duration);
        settings.setMulticastSessionTimeout(0);
        multicast.start();
        // Built after multicast.start because it takes multicast.sessionEnd().
        FragSession fragmentation(group.multicastEui(), false, static_cast<uint8_t>(settings.getMulticastGroupID()),
                                  devices, &generator, multicast.sessionEnd(), &settings, &report);
        Transfer run{group, multicast, fragmentation, slicer, report};
        transfer(run);
    }

    // These clean-up steps run after both branches, including after an abort.
    report.removeProgressFile();
    report.writeResultFile();
    // The log is removed unless the settings keep it. The input is removed on -rminput only when
    // fileToSend accepted it, that is, when the path is not empty.
    if (!options.logFile.empty() && !settings.getKeepLog()) removeIfExists(NRV::Paths::map(options.logFile));
    if (options.removeInput && !path.empty()) removeIfExists(path);
    // The remaining endpoints go after the queue has stopped delivering.
    NRV::MessageQueue::shutdown();
    NRV_LOG_INFO("Exiting");
    return EXIT_OK;
}

}  // namespace

int run(int argc, char** argv) {
    // The random generator is seeded from the time; the usage text says -seed is accepted only for
    // compatibility.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    ToolSettings settings;
    NRV::Logger::setup(NRV::Logger::CONSOLE);
    // argv[0] is not among the arguments; with argc 0 the range is empty.
    const Tool::Arguments arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    StartUp start;
    Tool::Options& options = start.options;
    options.programPath = argc > 0 ? argv[0] : "";

    // Help and version are answered before logging, the abort handler or any settings.
    if (Tool::asksForHelp(arguments)) {
        printUsage(options.programPath, "");
        return EXIT_OK;
    }
    if (Tool::asksForVersion(arguments)) {
        std::printf("%s\n", Tool::VERSION);
        std::fflush(stdout);
        return EXIT_OK;
    }
    // Log options are read first, so file logging covers every later pass.
    Tool::scanLogOptions(arguments, options);
    if (!options.logFile.empty()) NRV::Logger::setup(NRV::Logger::CONSOLE_AND_FILE, NRV::Paths::map(options.logFile));
    if (!Tool::installAbortHandler()) {
        NRV_LOG_ERROR("Could not register ctrlc_handler() routine with signal SIGINT. Aborting Program...\n");
        return EXIT_FAILED;
    }
    std::string usageError;
    // STOP_OK prints the usage with the error the pass gave and exits with 0.
    const Tool::Next loaded = Tool::loadSettingsFiles(arguments, options, settings, usageError);
    if (loaded == Tool::Next::STOP_OK) {
        printUsage(options.programPath, usageError);
        return EXIT_OK;
    }
    if (loaded == Tool::Next::STOP_FAILED) return EXIT_FAILED;
    // Any result other than RUN from skyfling's own pass counts as a failure.
    if (scanRunOptions(arguments, options, settings) != Tool::Next::RUN) return EXIT_FAILED;
    Tool::applyVerbosity(options.verbosity);

    // -listdeveuis prints the chosen devices and exits before the network check and the message
    // queue.
    start.devices = Tool::runDevices(options, settings);
    if (options.listDevices) {
        for (const Eui64& eui : start.devices) std::printf("%s\n", eui.toString().c_str());
        std::fflush(stdout);
        return EXIT_OK;
    }
    NRV_LOG_INFO("Welcome to the Nor-Vane File Over The Air (FOTA) Utility");
    // Every skyfling run is a firmware run.
    if (!Tool::loadNetworkAndValidate(settings, TransmissionType::FOTA)) return EXIT_FAILED;
    if (!Tool::connectMessageQueue("skyfling-")) return EXIT_FAILED;
    // Stays EXIT_FAILED when runTransfer throws.
    int status = EXIT_FAILED;
    try {
        status = runTransfer(start, settings);
    } catch (const std::exception& error) {
        NRV_LOG_ERROR("Error: '%s'\n", error.what());
    }
    NRV::MessageQueue::shutdown();
    return status;
}

}  // namespace Skyfling
