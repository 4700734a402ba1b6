/*
 * Runs the service. parseOptions must come first, since it configures both database objects and
 * the configuration paths that run relies on. run loads the sensor map, builds the components
 * around one bus, starts the handlers and registers routes. It then sleeps 250 ms, drains the bus
 * and hands back freed memory, over and over, until SIGINT or SIGTERM sets the stop flag. On the
 * stop it ends the threads before emptying the bus, so the dropped count includes what they pushed
 * last.
 */
#include "DecoderService.h"

#include <json/json.h>
#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "Database.h"
#include "DatabaseHandler.h"
#include "EventQueue.h"
#include "EventQueueHandler.h"
#include "FreedMemory.h"
#include "LoRaWANDecoder.h"
#include "LoRaWANHandler.h"
#include "nrv/DefaultJson.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/System.h"
#include "plantlink/Env.h"
#include "plantlink/SensorMap.h"

namespace {

const char* const VERSION = "0.1-26-ge5b64c8";
const char* const BANNER_RULE = "****************************************";
const long PASS_PERIOD_NS = 250L * 1000 * 1000;

// Written by the signal handler, read by the main loop.
volatile sig_atomic_t g_stopRequested = 0;

// One period of the main loop; a signal does not shorten it.
void sleepOnePeriod() {
    timespec remaining{0, PASS_PERIOD_NS};
    // nanosleep writes the time left into remaining, so each retry after a signal sleeps only the
    // rest; the stop is then seen by the following process call, not by cutting the sleep short.
    while (nanosleep(&remaining, &remaining) == -1 && errno == EINTR) {
    }
}

void installSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = DecoderService::onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    // Ignoring SIGPIPE makes a write to a closed socket or pipe fail with an error instead of
    // ending the process.
    signal(SIGPIPE, SIG_IGN);
}

}  // namespace

void initLogger() {
    NRV::Logger::setPrintLevel(NRV::Logger::INFO_LEVEL, true);
    NRV::Logger::setup(NRV::Logger::SYSLOG, "sensorweave", 0, 0);
}

void printUsage(const char* programName) {
    std::fputs(serviceUsageText(programName).c_str(), stdout);
    std::fflush(stdout);
}

DecoderService& DecoderService::instance() {
    static DecoderService service;
    return service;
}

DecoderService::DecoderService() = default;
DecoderService::~DecoderService() = default;

void DecoderService::onSignal(int signalNumber) {
    if (signalNumber == SIGINT || signalNumber == SIGTERM) g_stopRequested = 1;
}

bool DecoderService::parseOptions(int argc, char* argv[]) {
    const ServiceOptions options = readServiceOptions(argc, argv);
    if (options.outcome == ServiceOptions::Outcome::Usage) {
        printUsage(argv[0]);
        std::exit(0);
    }
    if (options.outcome == ServiceOptions::Outcome::Fail) return false;

    m_deviceConfigPath = options.deviceConfigPath;
    NRV::SCADA::Conf& conf = NRV::SCADA::Env::inst().conf();
    if (options.sensorMapFile) conf.setSensorMapFile(*options.sensorMapFile);
    if (options.definitionsDefaultDir) conf.setDfnDefaultDir(*options.definitionsDefaultDir);
    if (options.definitionsCustomDir) conf.setDfnCustomDir(*options.definitionsCustomDir);
    if (options.standardOutput) NRV::Logger::setup(NRV::Logger::STANDARD_OUTPUT);
    if (options.printLevel) NRV::Logger::setPrintLevel(*options.printLevel, false);
    // A board path like the others: in a private root the root's server.
    const std::string socket = NRV::Paths::map(options.redisSocket);
    // Both objects get the same server and settings; EventQueue is a separate Database object, so
    // its blocking pops do not share the connection used for record writes.
    Database::instance().setup(socket, options.redisNumber, options.redisTtl);
    EventQueue::instance().setup(socket, options.redisNumber, options.redisTtl);
    return true;
}

void DecoderService::configureBroker() {
    if (m_deviceConfigPath.empty()) return;
    std::string text;
    Json::Value configuration;
    if (!NRV::System::readFile(NRV::Paths::map(m_deviceConfigPath), text) || !NRV::parseJson(text, configuration)) {
        NRV_LOG_ERROR("[APP] Failed to read the device configuration [%s]; the broker stays at its defaults",
                      m_deviceConfigPath.c_str());
        return;
    }
    // A configuration with no "mqtt" object leaves the broker at its defaults without a log line.
    if (configuration.isObject() && configuration["mqtt"].isObject()) m_lorawanHandler->configure(configuration["mqtt"]);
}

int DecoderService::run() {
    NRV_LOG_INFO("%s", BANNER_RULE);
    NRV_LOG_INFO("  LoRaWAN Decoder (%s)", VERSION);
    NRV_LOG_INFO("%s", BANNER_RULE);

    NRV::SCADA::SensorMap sensorMap;
    if (!sensorMap.Load()) return -1;

    m_decoder.reset(new LoRaWANDecoder(&sensorMap, &m_bus));
    m_lorawanHandler.reset(new LoRaWANHandler(&sensorMap, &m_bus));
    // Dereferences m_lorawanHandler, so it must come after the handler is created; it runs before
    // start.
    configureBroker();
    m_lorawanHandler->start();
    m_eventQueueHandler.reset(new EventQueueHandler(&m_bus));
    m_eventQueueHandler->start();
    m_databaseHandler.reset(new DatabaseHandler());

    // The order of registration is the order of delivery: a decoded record
    // is stored before it is published.
    m_bus.addConsumer(UplinkReceived, m_decoder.get());
    m_bus.addConsumer(UplinkDecoded, m_databaseHandler.get());
    m_bus.addConsumer(UplinkDecoded, m_lorawanHandler.get());
    m_bus.addConsumer(EventQueueNotice, m_eventQueueHandler.get());
    m_bus.addConsumer(DownlinkSendRequest, m_lorawanHandler.get());
    m_bus.addConsumer(DownlinkClearRequest, m_lorawanHandler.get());
    m_bus.addConsumer(DownlinkSendStatus, m_databaseHandler.get());
    m_bus.addConsumer(DownlinkClearStatus, m_databaseHandler.get());

    installSignalHandlers();
    const auto stopRequested = [] { return g_stopRequested != 0; };
    std::size_t dropped = 0;
    // A stop that arrives during the sleep still lets that pass take the queue; process then sees
    // the flag before the first message and reports every taken message as dropped.
    while (!stopRequested()) {
        sleepOnePeriod();
        // process returns 0 for a pass that ran to the end, so only the last pass's count can be
        // nonzero.
        dropped = m_bus.process(stopRequested);
        FreedMemory::handBackFreed();
    }

    NRV_LOG_DEBUG("[APP] Stopping the LoRaWAN Decoder service and shutting down...");
    m_lorawanHandler->disconnect();
    // The network thread reads the sensor map and pushes onto the bus: it
    // ends here, before the map goes with this function.
    m_lorawanHandler->loop_stop(false);
    m_eventQueueHandler->stop();
    // Clears only after both threads have ended, so messages they pushed while stopping are
    // counted too.
    dropped += m_bus.clear();
    if (dropped > 0)
        NRV_LOG_INFO("[APP] %zu queued messages dropped at the stop", dropped);
    return 0;
}
