/*
 * Drives the server's life in a single Application object. parseOptions reads the command line,
 * sets up the logger and banner, and stores each option in the static setting of the part that
 * uses it. initialize clears files that earlier runs left, starts the session handler with the
 * controller factory, loads the configuration, and opens the listen socket when a path was given.
 * run and shutdown hand over to the session handler. The factory must be set before initialize
 * runs.
 */
#include "session/Application.h"

#include <cstdlib>

#include "controllers/apps/AppStoreInterface.h"
#include "controllers/command/CheckedFirmwareImage.h"
#include "controllers/command/CommandControllers.h"
#include "controllers/command/StagedCustomApps.h"
#include "controllers/lora/JoinServer.h"
#include "controllers/radio/SmsStorageDecorators.h"
#include "controllers/radio/SystemRadio.h"
#include "controllers/system/CaCertificates.h"
#include "controllers/system/CustomRole.h"
#include "controllers/system/PasswordComplexityRules.h"
#include "controllers/system/SnmpController.h"
#include "controllers/system/User.h"
#include "core/ControllerFactoryInterface.h"
#include "nrv/Lock.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "session/ApplicationOptions.h"
#include "session/Authorizer.h"
#include "session/GatewaySessionHandler.h"
#include "core/ConfigurationDatabase.h"

namespace NRV {
namespace GWX {

const char* const Application::SYSLOG_IDENTITY = "API";

Application& Application::instance() {
    // The lock ensures that concurrent first calls build only one object; the object is never
    // deleted.
    static Lock lock;
    static Application* application = nullptr;
    LockGuard guard(lock);
    if (application == nullptr) application = new Application();
    return *application;
}

// The program entry hands over the controller factory before start-up; the
// session handler loads no controllers without one.
Application::Application() : m_deviceInfoPath("/var/run/config/device_info.json"), m_controllerFactory(nullptr) {}

Application::~Application() = default;

bool Application::parseOptions(int argc, char* argv[]) {
    const ApplicationOptions options = parseCommandLine(argc, argv);
    // Falls back to "api" when argv is empty or argv[0] is null.
    const std::string programName = argc > 0 && argv[0] != nullptr ? argv[0] : "api";
    if (options.action == ApplicationOptions::SHOW_HELP) {
        printUsage(programName);
        // Help and version end the process before the logger is set up, so their text goes out
        // through the logger's default output.
        std::exit(0);
    }
    if (options.action == ApplicationOptions::SHOW_VERSION) {
        Logger::printf("NRV API version: %s\n", m_version.c_str());
        std::exit(0);
    }
    if (!options.nonOptions.empty()) {
        NRV_LOG_DEBUG("non-option ARGV-elements: ");
        for (const std::string& argument : options.nonOptions) NRV_LOG_DEBUG("%s", argument.c_str());
    }

    const std::vector<std::string> banner = bannerLines(options, m_version);
    // The logger is set up before the banner is printed, so the banner's info lines reach the
    // chosen syslog or file.
    setUpLogger(options);
    printBanner(banner);
    Logger::setPrintLevel(options.printLevel, false);

    Database::setCurrentPath(options.databaseFile);
    Database::setDefaultPath(options.defaultDatabaseFile);
    SessionHandler& handler = SessionHandler::instance();
    handler.setControllersDirectory(options.controllersDirectory);
    // No idle expiry until the configuration gives the timeout.
    handler.setSessionTimeout(0);
    m_listenPath = options.listenPath;
    m_deviceInfoPath = options.deviceInfoFile;
    // Each value here was range-checked by parseCommandLine; a value that was left out or rejected
    // there arrives as the ApplicationOptions default.
    SnmpController::setFallbackCommunity(options.snmpFallbackCommunity);
    CommandController::setUploadPauseSeconds(options.uploadPauseSeconds);
    JoinServer::setCaBundle(options.joinServerCaBundle);
    CommandController::setNodeRedPort(options.nodeRedPort);
    CommandController::setModemResetWaitSeconds(options.modemResetWaitSeconds);
    SystemRadio::setDynamicPeriodMs(options.radioDynamicPeriodMs);
    NRV::API::Authorizer::setClockSpeed(options.idleClockSpeed);
    CommandController::setVendorConsoleUrl(options.vendorConsoleUrl);
    CommandController::setVendorConsoleCaBundle(options.vendorConsoleCaBundle);
    return true;
}

void Application::setUpLogger(const ApplicationOptions& options) const {
    if (options.useSyslog) {
        // If syslog cannot be opened, logging falls back to the console, and the failure is
        // reported there.
        if (!Logger::setup(Logger::SYSLOG, SYSLOG_IDENTITY, 0, 0)) {
            Logger::setup(Logger::CONSOLE);
            Logger::printfError("%s\n", "Unable to log to Syslog");
        }
        return;
    }
    // The log file path goes through Paths::map first; if the file cannot be used, logging falls
    // back to the console as with syslog.
    if (!Logger::setup(Logger::FILE, Paths::map(options.logFile))) {
        Logger::setup(Logger::CONSOLE);
        Logger::printfError("%s\n", "Unable to log to file");
    }
}

void Application::printUsage(const std::string& programName) const {
    Logger::printf("%s\n", usageText(programName).c_str());
}

void Application::printBanner(const std::vector<std::string>& lines) const {
    for (const std::string& line : lines) {
        Logger::printf("%s\n", line.c_str());
        // Each banner line is both printed and logged at info level.
        NRV_LOG_INFO("%s", line.c_str());
    }
}

bool Application::initialize() {
    NRV_LOG_INFO("[APPLICATION] INITIALIZING");
    // Before any controller exists: a staging folder found now is no live
    // one's, but one that a crash left with its messages.
    removeSmsStagingLeftovers();
    // Receives the pointer given to setControllerFactory, which stays null if none was set.
    SessionHandler::instance().initialize(m_controllerFactory);
    SystemRadio::instance();
    // A file kept past its request lives no longer than the program that
    // kept it.
    CheckedFirmwareImage::instance().removeLeftovers();
    StagedCustomApps::instance().removeLeftovers();
    CACertificateController::removeLeftovers();
    AppStoreInterface::removeSessionLeftovers();
    // A failed load ends the start-up with false: leftovers are already gone, but account sync,
    // password rules, custom roles and the socket are skipped.
    if (!loadDatabase()) return false;
    // A failed sync is only logged; the start-up goes on.
    if (!User::syncSystemAccounts()) NRV_LOG_ERROR("[APPLICATION][initialize] Error sync to shadow files");
    // The run folder is emptied at boot: the PAM password options come back
    // from the stored rules.
    PasswordComplexityRules::instance();
    CustomRole::reloadCustomRoles();
    // Without a listen path no socket is opened here.
    if (!m_listenPath.empty()) openSocket();
    NRV_LOG_INFO("[APPLICATION] INITIALIZATION COMPLETED");
    return true;
}

void Application::run() { SessionHandler::instance().run(); }

void Application::shutdown() { SessionHandler::instance().stop(); }

}  // namespace GWX
}  // namespace NRV
