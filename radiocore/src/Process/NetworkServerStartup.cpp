// Start-up, second part: database, MQTT, lists, ports, worker threads, and
// the gateway receive loop on the main thread.
#include <rapidjson/document.h>

#include <cstring>
#include <fstream>
#include <memory>

#include "Cloud/CloudClient.h"
#include "Database/DatabaseFiles.h"
#include "Database/DatabaseSettings.h"
#include "Database/Exception.h"
#include "Database/NetworkStatistics.h"
#include "Device/ProfileLists.h"
#include "Lora/GatewayMemoryList.h"
#include "Lora/MacLinks.h"
#include "Process/ConfigJson.h"
#include "Process/ConsoleService.h"
#include "Process/DatabaseStartup.h"
#include "Process/ForwarderPorts.h"
#include "Process/HardwareFlags.h"
#include "Process/MacLayerLinks.h"
#include "Process/MqttClient.h"
#include "Process/NetworkServerProcess.h"
#include "Process/PeriodicSettings.h"
#include "Process/ProcessIdentity.h"
#include "Process/ProcessSockets.h"
#include "Process/ReceivePool.h"
#include "Process/RecordLists.h"
#include "Process/RuntimeSettings.h"
#include "Process/SharedHttp.h"
#include "Process/StopFlag.h"
#include "Process/ThreadTable.h"
#include "Process/WorkerThreads.h"
#include "Util/HttpJson.h"
#include "Util/NetworkServerConfig.h"
#include "Util/UdpSocket.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/System.h"
#include "nrv/Text.h"

using ConfigJson::member;

namespace {

// Thrown with the source name every start-up failure carries.
const char* const SOURCE_NAME = "src/NetworkServer";
// Length of the pause, in milliseconds, taken after a port cannot be bound and before start-up is
// ended; it is passed to sleepUnlessStopping, so a stop request can cut it short.
const uint64_t PORT_FAILURE_PAUSE_MS = 10000;

// Every start-up failure leaves through here as an Exception. __LINE__ expands to this line, so
// all of them carry the same line and source name, and only the message and code tell them apart.
// Being [[noreturn]], it needs no return statement after the call site.
[[noreturn]] void failStartUp(const std::string& message, int code) {
    throw Exception(Exception::KIND, __LINE__, SOURCE_NAME, message, code);
}

// True only when the member is a bool or a number that converts to true. A missing member, a null
// or a string such as "true" all read as false, while 2 reads as true.
bool configFlag(const char* section, const char* key) {
    const Json::Value& value = member(member(networkServerConfig(), section), key);
    return (value.isBool() || value.isNumeric()) && value.asBool();
}

// Starts the detached thread whose table entry is given. A nonzero result from the thread start
// becomes the exception code, so start-up ends carrying the system's own result.
void startWorker(WorkerThread which, const char* logLine, const char* failure) {
    NRV_LOG_TRACE("%s", logLine);
    const int result = startDetachedThread(workerThread(which));
    if (result != 0) failStartUp(failure, result);
}

// The log names the port and the system's reason, then start-up ends: a
// port held by another process (a second server on this machine) would
// otherwise share its datagrams with it.
[[noreturn]] void failOnPort(uint16_t port, const std::string& message, int number) {
    // A nonzero number is a system error number and is shown through strerror; 0 means the failure
    // came with no error number.
    NRV_LOG_ERROR("UDP port %u cannot be bound: %s", static_cast<unsigned>(port),
                  number != 0 ? std::strerror(number) : "invalid address");
    // The pause comes before the throw, so the log line appears before start-up ends.
    sleepUnlessStopping(PORT_FAILURE_PAUSE_MS);
    failStartUp(message, number);
}

// Binds a packet-forwarder port once, so that a port in use ends start-up.
void testPort(UdpSocket& socket, uint16_t port, const char* failureText) {
    // bindForwarderSocket reports failure by throwing; the catch sends it through failOnPort so
    // that the log line and the pause happen too.
    try {
        bindForwarderSocket(socket, port, failureText);
    } catch (const Exception& exception) {
        failOnPort(port, exception.getMessage(), exception.getCode());
    }
    // Closed straight after a successful bind, so the port is free again once the test is done.
    socket.close();
}

// The same for a port of this machine's own clients (console, application
// downlinks), bound on loopback.
void testLoopbackPort(uint16_t port, const char* failureText) {
    UdpSocket socket;
    if (!socket.bind(port, false, UdpSocket::LOOPBACK)) {
        const UdpSocket::Error error = socket.lastError();
        // The message is the caller's text with the socket's own error text appended.
        failOnPort(port, failureText + error.text, error.number);
    }
    socket.close();
}

// Reads udp.<key> as an unsigned value, falling back when it is absent. The cast keeps only the
// low 16 bits, so 70000 becomes 4464.
uint16_t udpPort(const char* key, uint16_t fallback) {
    const Json::Value& udp = member(networkServerConfig(), "udp");
    return static_cast<uint16_t>(ConfigJson::unsignedOr(member(udp, key), fallback));
}

}  // namespace

void NetworkServerProcess::startServer() {
    // Before the database: a second server started beside a running one
    // must stop here, before it restores the working copy the first one
    // has open.
    testForwarderPorts();
    // Only fills the identity's firmware version; a failure is logged and start-up goes on.
    readFirmwareVersion();
    // Leaves the database open and published, which the lists loaded further down depend on.
    openDatabase();

    NRV_LOG_TRACE("curl init");
    // A failure here is only logged and start-up continues. m_httpReady records the outcome so
    // that shutDown releases the handle only when it was created.
    m_httpReady = createSharedHttp();
    if (!m_httpReady) NRV_LOG_ERROR("Failed to create the shared HTTP handle");
    const Json::Value& whitelistEnabled = member(member(networkServerConfig(), "whitelist"), "enabled");
    // Unlike configFlag, this test needs a real bool: a whitelist "enabled" of 1 does not count as
    // enabled, so the request is still sent.
    if (m_httpReady && !(whitelistEnabled.isBool() && whitelistEnabled.asBool())) {
        // Sets up the connection (and TLS session) the joins will reuse;
        // the answer says nothing.
        Json::Value answer;
        // The answer is discarded, and the request is sent to whatever joinServer text the network
        // section holds.
        curlJsonRequest(sharedHttp(), ConfigJson::text(member(member(networkServerConfig(), "network"), "joinServer")),
                        Json::Value(Json::objectValue), answer, false, "POST");
    }

    connectMqtt();

    NRV_LOG_TRACE("Start Command Thread");
    // Only the entry point is chosen here, by log.console; the thread itself is started later, in
    // startWorkers.
    workerThread(COMMAND_THREAD).entry = commandThreadEntry(configFlag("log", "console"));

    connectMacLayer();
    connectCloudClient();
    // Comes after openDatabase because the device list loads from the database.
    loadLists();

    const HardwareFlags& hardware = hardwareFlags();
    // The three board kinds named get the large receive pool; every other board gets the standard
    // one.
    const bool largeBoard = hardware.accessPoint3 || hardware.gateway3Base || hardware.gateway3Lora16;
    receivePool().allocate(largeBoard ? LARGE_POOL_SIZE : STANDARD_POOL_SIZE);
    // Tells shutDown that the pool exists and may be released.
    m_poolAllocated = true;

    // Workers consult the role and the relay context: both exist first.
    createRoleAndRelayContext();
    // The backup schedule is settled before any worker starts.
    settleBackupSchedule();
    startWorkers();

    NRV_LOG_TRACE("Start GatewayReceive thread");
    // Runs the gateway receive loop on the calling thread; startServer returns only once that loop
    // returns.
    GatewayReceive();
}

// Takes the first line of /etc/issue that contains "Version" and splits it on ": ". For example,
// "Version: 5.3.1" gives "5.3.1". A missing file or missing line leaves the version unchanged.
void NetworkServerProcess::readFirmwareVersion() {
    std::string issue;
    std::string versionLine;
    if (NRV::System::readFile(NRV::Paths::map("/etc/issue"), issue)) {
        std::size_t offset = 0;
        std::string line;
        while (versionLine.empty() && NRV::Text::getLine(issue, offset, line)) {
            if (line.find("Version") != std::string::npos) versionLine = line;
        }
    }
    const std::vector<std::string> parts = NRV::Text::split(versionLine, ": ");
    if (parts.size() < 2) {
        NRV_LOG_ERROR("Failed to retrieve version info for Zentra");
        return;
    }
    // Only the second field is used, so "Version: 5.3: x" gives "5.3".
    processIdentity().firmwareVersion = NRV::Text::trim(parts[1]);
}

void NetworkServerProcess::openDatabase() {
    const DatabaseSettings& settings = databaseSettings();
    // Also reports whether a backup must be taken once the database is open.
    const bool forceBackup = restoreWorkingDatabase(settings);

    // The check only logs: the database object is built whether or not the source file opens.
    std::ifstream test(NRV::Paths::map(settings.sourcePath));
    if (!test.is_open()) NRV_LOG_INFO("Failed to open database [%s].", settings.sourcePath.c_str());
    test.close();
    // Statistics are reset before the statistics client is created on the new connection.
    resetNetworkStatistics();

    NRV_LOG_TRACE("Connect to db");
    m_database.reset(new LoraDatabase(settings.sourcePath));
    NRV_LOG_TRACE("Init db");
    m_database->OpenDatabase();
    setCurrentDatabase(m_database.get());
    NRV_LOG_TRACE("Stats Client");
    // The client holds a pointer to the database's connection. shutDown therefore resets
    // m_statistics before m_database.
    m_statistics.reset(new LoraDatabase::StatsClient(&m_database->connection()));
    NRV_LOG_TRACE("force backup? %d", forceBackup ? 1 : 0);
    if (forceBackup) m_database->BackupDatabase(1);
    // The working copy holds the database now. Without compression the
    // source file is the persistent copy, and when the load failed it is
    // the only one: both are kept.
    if (settings.compression && m_database->connection().isOpen()) {
        // The source file is removed only when compression is on and the connection is open.
        DatabaseFiles::remove(NRV::Paths::map(settings.sourcePath));
    }
}

void NetworkServerProcess::connectMqtt() {
    NRV_LOG_TRACE("Connect to MQTT");
    if (!configFlag("mqtt", "enabled")) {
        // Writes false back, so later readers of the configuration see a plain bool; no client is
        // created.
        ConfigJson::section(networkServerConfig(), "mqtt")["enabled"] = false;
        return;
    }
    replaceMqttClient(createConfiguredMqttClient());
}

void NetworkServerProcess::loadLists() {
    NRV_LOG_TRACE("Initialize Lists");
    deviceProfileList().load();
    networkProfileList().load();
    setCurrentGatewayList(std::make_shared<GatewayMemoryList>(runtimeSettings().maxGateways, true));
    // The list is published before it loads, and m_devices keeps ownership of it.
    m_devices.reset(new DeviceMemoryList(false));
    setCurrentDeviceList(m_devices.get());
    m_devices->loadFromDatabase();
    applicationNetworkList().load();
    adrPolicyList().load();
}

void NetworkServerProcess::testForwarderPorts() {
    NRV_LOG_TRACE("Testing Upstream UDP Port");
    // Each test fails start-up on its own, so later ports are not tried once one fails.
    testPort(upstreamSocket(), configuredUpstreamPort(), "Cannot open Upstream UDP socket.  ");
    testPort(downstreamSocket(), configuredDownstreamPort(), "Cannot open Downstream UDP socket.  ");
    // Default ports are 1786 for application downlinks and 6677 for the console when the udp
    // section does not set them.
    testLoopbackPort(udpPort("appPortDown", 1786), "Cannot open appDataDown UDP socket.  ");
    // The console listens on UDP unless it reads standard input.
    if (!configFlag("log", "console")) testLoopbackPort(udpPort("consolePort", 6677), "Cannot open Console UDP socket.  ");
}

void NetworkServerProcess::createRoleAndRelayContext() {
    m_relayContext.reset(new PellmarConsole());
    // The relay context is started before it is published, so other code never sees it before
    // start() has run.
    m_relayContext->start();
    setCurrentPellmarConsole(m_relayContext.get());
    // The hook looks up the current relay context on every uplink, so it does nothing once that
    // context is cleared.
    macLinks().postUplink = [](const rapidjson::Document& uplink, uint64_t gatewayEui) {
        if (PellmarConsole* relay = currentPellmarConsole()) relay->postUplink(uplink, gatewayEui);
    };

    const Json::Value& redundancy = member(networkServerConfig(), "redundancy");
    const Json::Value& enabled = member(redundancy, "enabled");
    // Redundancy is on only when "enabled" is a bool true; any other value gives the disabled
    // role.
    if (enabled.isBool() && enabled.asBool()) {
        // The role is compared case-insensitively, so "Primary" is accepted. Any other text ends
        // start-up with code -1.
        const std::string role = NRV::Text::toLowerCase(ConfigJson::text(member(redundancy, "role")));
        if (role != "primary" && role != "secondary") failStartUp("Redundancy role not set", -1);
        const RedundancySettings settings = RedundancySettings::fromConfig(redundancy);
        if (role == "primary") m_role.reset(new Redundancy_Primary(settings));
        else m_role.reset(new Redundancy_Secondary(settings));
    } else {
        m_role.reset(new Redundancy_Disabled());
    }
    setRedundancyRole(m_role.get());
}

// A thread that fails to start throws, so the ones after it are not started, while the ones
// already running keep running.
void NetworkServerProcess::startWorkers() {
    startWorker(COMMAND_THREAD, "Start Command Receive thread", "Unable to create command receive thread");
    startWorker(BEACON_THREAD, "Start Beacon thread", "Unable to create beacon thread");
    startWorker(TIME_THREAD, "Start Time thread", "Unable to create time thread");
    startWorker(DB_BACKUP_THREAD, "Start Db Backup thread", "Unable to create Db Backup thread");
    startWorker(MQTT_THREAD, "Start Mqtt thread", "Unable to create mqtt thread");
    startWorker(KELP_THREAD, "Start Kelp thread", "Unable to create kelp thread");
    startWorker(MONITOR_THREAD, "Start Monitor thread", "Unable to create monitor thread");
    startWorker(APP_DATA_THREAD, "Start appData thread", "Unable to create appData thread");
    startWorker(SPECTRAL_SCAN_THREAD, "Start Spectral Scan thread", "Unable to create Spectral Scan thread");

    if (configFlag("pellmarConsole", "enabled")) {
        startWorker(PELLMAR_CONSOLE_THREAD, "Start Pellmar Console thread", "Unable to create Pellmar Console thread");
    }
    const Json::Value& redundancy = member(networkServerConfig(), "redundancy");
    if (configFlag("redundancy", "enabled")) {
        // Any role other than "primary" starts the secondary thread.
        const bool primary = NRV::Text::toLowerCase(ConfigJson::text(member(redundancy, "role"))) == "primary";
        startWorker(primary ? REDUNDANCY_PRIMARY_THREAD : REDUNDANCY_SECONDARY_THREAD, "Start Redundancy thread",
                    "Unable to create Redundancy thread");
    }
    // The downstream receive thread is started last, after all the others.
    startWorker(DOWNSTREAM_RECEIVE_THREAD, "Start GatewayDownstreamReceive thread",
                "Unable to create downstream receive thread");
}
