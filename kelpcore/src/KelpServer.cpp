// kelpcore's start-up and end: command line, configuration, logging,
// gateway identity, the forced TLS settings, the port test, the MQTT client
// and thread, then the relay loop on this thread until the stop flag.
#include "KelpServer.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <vector>

#include "Database/Exception.h"
#include "Device/DeviceTransmitController.h"
#include "GatewayIdentity.h"
#include "KelpCommandLine.h"
#include "Process/ConfigJson.h"
#include "Process/ConfigurationFile.h"
#include "Process/MqttClient.h"
#include "Process/ProcessIdentity.h"
#include "Process/ProcessSignals.h"
#include "Process/RuntimeSettings.h"
#include "Process/SecretMask.h"
#include "Process/SharedHttp.h"
#include "Process/StopFlag.h"
#include "Process/ThreadTable.h"
#include "RelaySettings.h"
#include "Util/NetworkServerConfig.h"
#include "Util/UdpSocket.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace {

// File name placed in every Exception raised through fail(), and so in the text
// reportStartupException prints for a start-up failure.
const char* const SOURCE_NAME = "src/KelpServer";
// Used by setUpLogging only when no -l path was given on the command line.
const char* const DEFAULT_LOG_FILE = "/var/log/kelpcore.log";
// Every cloud call verifies the service against this CA and no other.
const char* const CLOUD_CA_FILE = "/etc/ssl/certs/DigiCert_Global_Root_CA.pem";
// The sections sectionThatIsNoObject checks before serve runs. Start-up reads or writes keys in
// udp, network, log and mqtt, and readRelaySettings reads kelp, so a section of another JSON type
// is refused up front.
const char* const CONFIG_SECTIONS[] = {"udp", "network", "log", "mqtt", "kelp"};
// How long serve waits for the MQTT thread to end, in milliseconds, before it drops the MQTT
// client anyway.
const uint64_t THREAD_END_WAIT_MS = 5000;

// A function-local static, so it exists before any caller in another translation unit touches it.
// setGatewayIdentityText writes it once during start-up, and gatewayIdentityText hands out a
// reference to it.
std::string& identityText() {
    static std::string identity;
    return identity;
}

// Throws the process's Exception, tagged with this file and the given source line. A code of -1
// makes reportStartupException leave out the "Error #" part.
[[noreturn]] void fail(int line, const std::string& message, int code) {
    throw Exception(Exception::KIND, line, SOURCE_NAME, message, code);
}

// Before the configuration is read, lines go to the -l file when one was
// given, else to the console.
void logToGivenFile(const std::string& logFilePath) {
    if (!logFilePath.empty()) NRV::Logger::setup(NRV::Logger::FILE, NRV::Paths::map(logFilePath));
}

// A section that is present must be an object: none of its keys could be
// read otherwise. The first one that is not, or null.
const char* sectionThatIsNoObject(const Json::Value& config) {
    // A missing section comes back null from ConfigJson::member and passes. For example, {"udp":
    // 5} stops at "udp", and runKelpServer exits with status 1.
    for (const char* name : CONFIG_SECTIONS) {
        const Json::Value& section = ConfigJson::member(config, name);
        if (!section.isNull() && !section.isObject()) return name;
    }
    return nullptr;
}

void setUpLogging(const Json::Value& config, const std::string& logFilePath) {
    const Json::Value& level = ConfigJson::member(ConfigJson::member(config, "log"), "level");
    // A level that is missing, negative or not a number leaves the logger's print level as it was.
    if (level.isUInt()) NRV::Logger::setPrintLevel(static_cast<int>(level.asUInt()));
    // The path and syslog identity are stored in the shared runtime settings just before
    // setUpLogger is called.
    runtimeSettings().logFilePath = logFilePath.empty() ? DEFAULT_LOG_FILE : logFilePath;
    runtimeSettings().syslogIdentity = "kelpcore";
    setUpLogger();
}

Json::Value readDeviceInfo(const std::string& varRunDirectory) {
    std::string text;
    Json::Value info;
    const std::string path = NRV::Paths::map(varRunDirectory + "/config/device_info.json");
    // A missing file, text that is not JSON, or JSON that is not an object all give an empty
    // object. Later lookups such as deviceId then find nothing instead of failing.
    if (!NRV::System::readFile(path, text) || !parseJsonString(text, info) || !info.isObject())
        return Json::Value(Json::objectValue);
    return info;
}

// Overwrites whatever the configuration held: server checking on, no inline certificates or client
// key, and only the one CA file. Runs before the configuration is logged, so the log shows these
// values.
void forceTlsSettings(Json::Value& network) {
    network["joinServerCheck"] = true;
    network["joinServerCert"] = "";
    network["joinServerClientCert"] = "";
    network["joinServerClientKey"] = "";
    network["joinServerCertFile"] = CLOUD_CA_FILE;
}

void testRelayPort(const Json::Value& config) {
    NRV_LOG_TRACE("Testing Upstream Kelp Port");
    std::vector<std::string> ignored;
    // Only the port is needed here, and any warnings are discarded.
    const RelaySettings settings = readRelaySettings(config, ignored);
    UdpSocket socket;
    // Binding the loopback port and releasing it at once makes a port already in use end start-up.
    // The socket's error text and number are reported before HTTP or MQTT is set up.
    if (!socket.bind(settings.port, false, UdpSocket::LOOPBACK)) {
        const UdpSocket::Error error = socket.lastError();
        fail(__LINE__, "Cannot open Upstream UDP socket. " + error.text, error.number);
    }
    socket.close();
}

// Connects to the broker, starts the MQTT thread and runs the relay loop
// until the stop flag is set.
void runRelay() {
    NRV_LOG_TRACE("Connect to MQTT");
    const MqttBroker broker = configuredMqttBroker();
    // Replaces the process-wide MQTT client with one for the relay's client id and the configured
    // broker. serve sets it back to null after the threads are waited for.
    replaceMqttClient(new Mosquitto(KELP_CLIENT_ID, broker.host, broker.port));
    NRV_LOG_TRACE("Start Mqtt thread");
    ThreadDescriptor mqttThread;
    mqttThread.stackSize = WORKER_STACK_SIZE;
    mqttThread.entry = KelpMqttThread;
    // The thread is detached, not joined; serve later waits for it through waitForThreadsToEnd. A
    // non-zero result throws with that error number.
    const int error = startDetachedThread(mqttThread);
    if (error != 0) fail(__LINE__, "Unable to create mqtt thread", error);
    NRV_LOG_TRACE("Start KelpReceiveFunction thread");
    // Blocks this thread until the stop flag is set. Its return value is not used.
    KelpReceiveFunction();
}

void reportStartupException(const Exception& exception) {
    // For example, "File src/KelpServer Line <n>: Cannot create the HTTP client" with code -1 gets
    // no "Error #" suffix.
    std::string text = "File " + exception.getFile() + " Line " + std::to_string(exception.getLine()) + ": " +
                       exception.getMessage();
    if (exception.getCode() != -1) text += "   Error #" + std::to_string(exception.getCode());
    std::cerr << text << std::flush;
    NRV_LOG_ERROR("%s", text.c_str());
}

// What runs once the configuration is in place; the exit status.
int serve(const KelpCommandLine& line) {
    // The process-wide configuration already loaded by runKelpServer. The kelpPort default and the
    // TLS keys written below change it for every later reader.
    Json::Value& config = networkServerConfig();
    setUpLogging(config, line.logFilePath);
    NRV_LOG_INFO("Lora KELP Server started, version %s", RADIOCORE_VERSION);
    Json::Value& udp = ConfigJson::section(config, "udp");
    // The default is written into the configuration itself, so the logged configuration and later
    // reads of udp.kelpPort show it.
    if (!udp.isMember("kelpPort")) udp["kelpPort"] = RelaySettings::DEFAULT_PORT;

    const Json::Value deviceInfo = readDeviceInfo(line.varRunDirectory);
    processIdentity().deviceInfo = deviceInfo;
    std::string identity;
    // Both sources are tried. If neither gives an identity, start-up ends with status 1 before any
    // socket, HTTP client or thread exists.
    if (!buildGatewayIdentity(deviceInfo, ConfigJson::member(config, "network"), identity)) {
        NRV_LOG_ERROR("Cannot build the gateway identity: network.gatewayKey is not 16 bytes of hex and the "
                      "device information has no uuid of at least %zu characters",
                      GATEWAY_ID_MINIMUM_LENGTH);
        return 1;
    }
    setGatewayIdentityText(identity);
    const Json::Value& deviceId = ConfigJson::member(deviceInfo, "deviceId");
    // A deviceId that is missing or not text leaves gatewaySerial as it was.
    if (deviceId.isString()) processIdentity().gatewaySerial = deviceId.asString();

    forceTlsSettings(ConfigJson::section(config, "network"));
    NRV_LOG_INFO("KELP Server Config --------------------- \r\n%s", configurationLogText(config).c_str());
    NRV_LOG_INFO("-------------------------------------------");

    // Only Exception is caught. It is reported, the stop is requested so the MQTT thread can wind
    // down, and the shutdown steps below still run.
    try {
        testRelayPort(config);
        // curl's global initialisation comes before the shared HTTP client is created. Either one
        // failing throws with code -1.
        if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK || !createSharedHttp())
            fail(__LINE__, "Cannot create the HTTP client", -1);
        const Json::Value& enabled = ConfigJson::member(ConfigJson::member(config, "mqtt"), "enabled");
        // Anything but the boolean true counts as disabled, including the text "true" or the
        // number 1. The HTTP client is then released and the exit status is 0.
        if (!(enabled.isBool() && enabled.asBool())) {
            NRV_LOG_ERROR("MQTT must be enabled.");
            releaseSharedHttp();
            return 0;
        }
        runRelay();
    } catch (const Exception& exception) {
        reportStartupException(exception);
        requestProcessStop();
    }
    // The MQTT thread publishes what is still queued and lets go of the
    // client; the process does not end under it.
    if (!waitForThreadsToEnd(THREAD_END_WAIT_MS)) NRV_LOG_WARNING("MQTT thread still running at exit");
    // The client is dropped only after the wait, so the MQTT thread does not lose it while it
    // still publishes.
    replaceMqttClient(nullptr);
    NRV_LOG_DEBUG("Program closing");
    releaseSharedHttp();
    return 0;
}

}  // namespace

const std::string& gatewayIdentityText() { return identityText(); }
void setGatewayIdentityText(const std::string& identity) { identityText() = identity; }

int runKelpServer(int argc, char** argv) {
    // Marks the process as the relay, not the network server, for the shared MQTT code. This
    // happens before anything else runs.
    mqttProcessKind().relay.store(true);
    mqttProcessKind().networkServer.store(false);
    // Seeds rand() from the clock so that separate runs draw different values.
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    // argv[0] is skipped, so only the options are parsed.
    const KelpCommandLine line = readKelpCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (line.action) {
        case KelpCommandLine::Action::PRINT_VERSION:
            std::cout << kelpVersionText() << std::flush;
            return 0;
        case KelpCommandLine::Action::PRINT_USAGE:
            std::cout << kelpUsageText() << std::flush;
            return 0;
        case KelpCommandLine::Action::MISSING_VALUE:
            // No -l file has been set up on this path, so the line goes to the logger's default
            // output.
            NRV_LOG_ERROR("Option %s needs a value", line.optionWithoutValue.c_str());
            return 1;
        case KelpCommandLine::Action::RUN:
            break;
    }

    Json::Value& config = networkServerConfig();
    switch (loadConfigurationFile(line.configPath, config)) {
        case ConfigurationFileResult::NOT_FOUND:
            logToGivenFile(line.logFilePath);
            NRV_LOG_ERROR("Configuration file not found [%s]", line.configPath.c_str());
            return 1;
        case ConfigurationFileResult::INVALID:
            logToGivenFile(line.logFilePath);
            NRV_LOG_ERROR("Failed to parse config file [%s], invalid JSON", line.configPath.c_str());
            return 1;
        case ConfigurationFileResult::LOADED:
            break;
    }
    // Checked before the signal handlers are installed and serve runs, so a section of the wrong
    // type exits with status 1 with nothing started.
    if (const char* section = sectionThatIsNoObject(config)) {
        logToGivenFile(line.logFilePath);
        NRV_LOG_ERROR("Configuration section \"%s\" must be a JSON object", section);
        return 1;
    }
    installSignalHandlers();
    return serve(line);
}
