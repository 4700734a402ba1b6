/*
 * Drives one flockcast run: the command-line passes in a fixed order, the network and
 * message-queue setup, then one multicast session that delivers the collected messages while a run
 * report tracks its phases. The session is ticked from this thread in 100 ms steps: first until it
 * is active, then until it is ready, then until it ends. A SIGINT counted by the shared abort
 * handler turns any step into an aborted result. Afterwards the session is closed, the report's
 * files are written or removed, and the message queue is shut down on every path taken after it
 * was connected.
 */
#include "Run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "Abort.h"
#include "CommandLine.h"
#include "LoraApp/ClkSync/ClkSyncService.h"
#include "LoraApp/KelpUdpClient.h"
#include "LoraApp/Mcm/McGroup.h"
#include "LoraApp/Mcm/McmSession.h"
#include "LoraApp/MessageQueue.h"
#include "LoraApp/NetworkServerQuery.h"
#include "LoraApp/Tool/ToolStart.h"
#include "LoraApp/NetworkSettings.h"
#include "LoraApp/RunReport.h"
#include "LoraApp/ToolSettings.h"
#include "Payloads.h"
#include "Usage.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"

namespace Flockcast {

namespace {

using NRV::LoRa::Eui64;
using NRV::LoRa::NetworkSettings;
namespace Query = NRV::LoRa::NetworkServerQuery;
namespace Tool = NRV::LoRa::Tool;
using NRV::LoRa::Tool::applyVerbosity;
using NRV::LoRa::Tool::runDevices;

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;
// The pause between two session ticks in every wait loop.
constexpr long TICK_PAUSE_MS = 100;
// Progress is due every 5 seconds while devices are being set up, and every 15 seconds once the
// session is active and waiting to start.
constexpr uint32_t SETUP_PROGRESS_SECONDS = 5;
constexpr uint32_t SESSION_PROGRESS_SECONDS = 15;
// Byte specs of a generated multicast address: 0xF0DA and two random bytes.
constexpr unsigned RANDOM_BYTE = 256;
const unsigned MULTICAST_ADDRESS_SPECS[4] = {0xF0, 0xDA, RANDOM_BYTE, RANDOM_BYTE};

void printUsage(const std::string& programPath, const std::string& error) {
    std::fputs(usageText(programPath, error).c_str(), stdout);
    std::fflush(stdout);
}

// One wait step of the session loop.
void waitStep(NRV::LoRa::MCM::Session& session, RunReport& report) {
    // The session is ticked before the abort check, so each step still gives it one tick after a
    // SIGINT. The throw then leaves every wait loop of runSession at once.
    session.tick();
    if (abortCount > 0) throw aborted();
    sleepMilliseconds(TICK_PAUSE_MS);
    report.updateProgressIfDue();
}

void setProgressInterval(uint32_t seconds) {
    // Writes the shared progressIntervalSeconds. run also sets nextProgressDue for the first
    // report of the setup phase.
    progressIntervalSeconds = seconds;
}

void runSession(NRV::LoRa::MCM::Session& session, NRV::LoRa::MCM::McGroup& group, RunReport& report) {
    try {
        while (!session.isActive()) waitStep(session, report);
        NRV_LOG_INFO("Waiting for MCM session to start...");
        setProgressInterval(SESSION_PROGRESS_SECONDS);
        while (!session.isReady()) waitStep(session, report);
        // Once the session is ready, each member is marked once. It succeeds only if its setup
        // completed with no missing response and no failure. A member that already failed keeps
        // the reason recorded for it; any other gets the no-response reason.
        for (const NRV::LoRa::MCM::McGroupMember& member : group.members()) {
            if (member.setupComplete && !member.noResponse && !member.failed) {
                report.markSucceeded(member.deviceEui);
            } else {
                if (!member.failed) report.deviceReport(member.deviceEui).setFailureReason("No response from end-device.");
                report.markFailed(member.deviceEui);
            }
        }
        report.enterBroadcastingPhase();
        while (session.isActive()) waitStep(session, report);
        // The teardown and complete phases are entered back to back once the session is no longer
        // active.
        report.enterTeardownPhase();
        report.enterCompletePhase();
        report.setResultMessage("Complete");
    } catch (const aborted&) {
        NRV_LOG_WARNING("Aborted!");
        report.setResultMessage("Aborted");
    }
}

void closeSession(NRV::LoRa::MCM::Session& session) {
    NRV_LOG_INFO("Closing MCM session...");
    session.requestFinish();
    // Runs until the session clears its finish request. With an abort counted, each pass ticks
    // once and leaves without pausing, which happens on the first pass when runSession was
    // aborted.
    while (session.isFinishRequested()) {
        session.tick();
        if (abortCount > 0) break;
        sleepMilliseconds(TICK_PAUSE_MS);
    }
}

void removeFile(const std::string& path) {
    // Empty paths are skipped, so a payload file that no longer resolves is never removed. A
    // failing remove is ignored.
    if (!path.empty()) std::remove(path.c_str());
}

}  // namespace

int run(int argc, char** argv) {
    // The C random generator is seeded from the clock before any option is read.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    ToolSettings settings;
    NRV::Logger::setup(NRV::Logger::CONSOLE);
    // argv[0] is left out of the arguments and kept as the program path. An empty argv gives an
    // empty path and no arguments.
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    Options options;
    options.programPath = argc > 0 ? argv[0] : "";

    // Help and version are answered before logging, the abort handler or any settings file is set
    // up, and both exit with status 0.
    if (asksForHelp(arguments)) {
        printUsage(options.programPath, "");
        return EXIT_OK;
    }
    if (asksForVersion(arguments)) {
        std::printf("%s\n", VERSION);
        std::fflush(stdout);
        return EXIT_OK;
    }
    // The log options are scanned first, so that everything after them, settings-file errors
    // included, can reach the log file.
    scanLogOptions(arguments, options);
    if (!options.logFile.empty()) NRV::Logger::setup(NRV::Logger::CONSOLE_AND_FILE, NRV::Paths::map(options.logFile));
    if (!installAbortHandler()) {
        NRV_LOG_ERROR("Could not register ctrlc_handler() routine with signal SIGINT. Aborting Program...\n");
        return EXIT_FAILED;
    }
    std::string usageError;
    const Next loaded = loadSettingsFiles(arguments, options, settings, usageError);
    // STOP_OK from the settings pass prints the usage with its error, such as a -j without a file,
    // and still exits with status 0.
    if (loaded == Next::STOP_OK) {
        printUsage(options.programPath, usageError);
        return EXIT_OK;
    }
    if (loaded == Next::STOP_FAILED) return EXIT_FAILED;
    if (scanRunOptions(arguments, options, settings) != Next::RUN) return EXIT_FAILED;
    applyVerbosity(options.verbosity);

    // -listdeveuis prints the device list and exits before any network setup.
    const std::vector<Eui64> devices = runDevices(options, settings);
    if (options.listDevices) {
        for (const Eui64& eui : devices) std::printf("%s\n", eui.toString().c_str());
        std::fflush(stdout);
        return EXIT_OK;
    }
    // A multicast address is generated only when none was given, and a failed generation ends the
    // run.
    if (!settings.hasMulticastAddress()) {
        try {
            settings.setMulticastAddress(Query::generateUniqueDevAddr(MULTICAST_ADDRESS_SPECS));
        } catch (const std::exception& error) {
            NRV_LOG_ERROR("Error: '%s'\n", error.what());
            return EXIT_FAILED;
        }
    }
    NRV_LOG_INFO("Welcome to the Nor-Vane Multicast Utility");
    // Every flockcast run is a message run.
    if (!Tool::loadNetworkAndValidate(settings, TransmissionType::Message)) return EXIT_FAILED;
    if (!Tool::connectMessageQueue("flockcast-")) return EXIT_FAILED;

    int status = EXIT_OK;
    try {
        // The relay is built on every run but opened only when KELP is enabled in the network
        // settings and the schedule source is KELP. The report gets its address either way.
        NRV::LoRa::KelpUdpClient relay(NetworkSettings::instance().kelpPort);
        if (NetworkSettings::instance().kelpEnabled && settings.getScheduleSource() == ScheduleSource::KELP) {
            try {
                relay.open();
            } catch (const std::exception& error) {
                NRV_LOG_ERROR("%s", error.what());
                // The queue is already connected here, so this early exit has to shut it down
                // itself.
                NRV::MessageQueue::shutdown();
                return EXIT_FAILED;
            }
            NRV_LOG_INFO("KELP is enabled");
        }
        // Because the report is declared after the relay, it is destroyed before it, so its
        // pointer to the relay stays valid for the report's whole life.
        RunReport report(NRV::Paths::map(options.progressFile), NRV::Paths::map(options.resultFile), settings,
                         &relay);
        report.enterBlockedPhase();

        NRV::LoRa::MCM::McGroup group(settings.getMulticastGroupID(), settings.getMulticastAddress(),
                                      settings.getMulticastDeveui());
        for (const Eui64& eui : devices) {
            group.addMember(eui);
            report.addDevice(eui);
            NRV_LOG_INFO("%s", eui.toString().c_str());
        }
        NRV::LoRa::ClkSync::Service clockSync(devices);
        // The session is given the group, clock sync and report. Being declared after them, it is
        // destroyed first.
        NRV::LoRa::MCM::Session session(group, settings, clockSync, report);
        std::vector<std::string> messages;
        const bool accepted = collectMessages(settings, options.workingDirectory,
                                              NetworkSettings::instance().maxPayload, messages);
        // A refused message ends the run before the session starts, so nothing is sent at all.
        if (!accepted) {
            report.removeProgressFile();
            status = EXIT_FAILED;
        } else {
            for (const std::string& message : messages) session.queuePayload(message);
            session.start();
            setProgressInterval(SETUP_PROGRESS_SECONDS);
            // The first setup report falls due 5 seconds from now, matching the setup interval.
            nextProgressDue = std::chrono::system_clock::now() + std::chrono::seconds(SETUP_PROGRESS_SECONDS);
            report.enterSetupPhase();

            runSession(session, group, report);
            // Closing follows an aborted session as well as a completed one.
            closeSession(session);
            report.removeProgressFile();
            report.writeResultFile();
            // The log file is removed after the session, aborted or not, unless keep_log is set to
            // true.
            if (!options.logFile.empty() && !(settings.hasKeepLog() && settings.getKeepLog())) {
                removeFile(NRV::Paths::map(options.logFile));
            }
            if (options.removeInput && settings.hasMessagePayloadFile()) {
                // The payload path is resolved again here, and removeFile skips an empty result.
                removeFile(resolvePayloadFile(settings.getMessagePayloadFile(), options.workingDirectory));
            }
        }
        // The endpoints go after the queue has stopped delivering to them.
        NRV::MessageQueue::shutdown();
    } catch (const std::exception& error) {
        NRV_LOG_ERROR("Error: '%s'\n", error.what());
        NRV::MessageQueue::shutdown();
        status = EXIT_FAILED;
    }
    return status;
}

}  // namespace Flockcast
