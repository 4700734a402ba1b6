// Start-up, first part: command line, configuration file, completion,
// identity, and the configuration-generation mode.
#include <curl/curl.h>

#include <cstdlib>
#include <ctime>
#include <iostream>
#include <sstream>

#include "Database/DatabaseSettings.h"
#include "Database/Exception.h"
#include "Lora/ChannelPlan.h"
#include "Forwarder/GlobalConf.h"
#include "Lora/SpectralScan.h"
#include "Process/ChannelPlanSetup.h"
#include "Process/ConfigJson.h"
#include "Process/ConfigurationCompletion.h"
#include "Process/ConfigurationFile.h"
#include "Process/HardwareFlags.h"
#include "Process/MqttClient.h"
#include "Process/NetworkIdentity.h"
#include "Process/NetworkServerProcess.h"
#include "Process/ProcessIdentity.h"
#include "Process/ProcessSignals.h"
#include "Process/RuntimeSettings.h"
#include "Process/SecretMask.h"
#include "Util/HexText.h"
#include "Util/NetworkServerConfig.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/System.h"
#include "nrv/Text.h"

using ConfigJson::has;
using ConfigJson::member;

namespace {

// Joined after the run directory and mapped when it is read.
const char* const DEVICE_INFO_FILE = "/config/device_info.json";

// Before the logger set-up: a log file named on the command line still
// gets the reason the configuration cannot be used.
void reportConfigurationFailure(const std::string& logFilePath) {
    // With no path named, the logger is left as it was.
    if (!logFilePath.empty()) NRV::Logger::setup(NRV::Logger::FILE, NRV::Paths::map(logFilePath));
}

// Lets settings such as the redundancy role match whatever their letter case.
std::string lowerText(const Json::Value& value) { return NRV::Text::toLowerCase(ConfigJson::text(value)); }

}  // namespace

NetworkServerProcess::NetworkServerProcess() = default;
NetworkServerProcess::~NetworkServerProcess() = default;

// Marks the process as the network server, and not the relay, for the MQTT side. It then runs the
// start-up steps in order. Each step returns CONTINUE to go on, or an exit status that skips the
// rest. startServer runs only when every step continued. shutDown receives the status on every
// path, including after an exception.
int NetworkServerProcess::run(int argc, char** argv) {
    mqttProcessKind().networkServer.store(true);
    mqttProcessKind().relay.store(false);
    detectHardware();
    if (curl_global_init(CURL_GLOBAL_ALL) != CURLE_OK) {
        NRV_LOG_FATAL("Failed to init curl library");
        return 1;
    }
    m_curlReady = true;
    // Seeded from the time in whole seconds, so two starts within one second share the sequence.
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    // Drops the program name; with argc of 0 the list is empty.
    const std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
    int status = CONTINUE;
    try {
        status = readCommandLineAndConfiguration(words);
        if (status == CONTINUE) status = completeConfiguration();
        if (status == CONTINUE) status = generateForwarderConfiguration();
        if (status == CONTINUE) {
            startServer();
            status = 0;
        }
    } catch (const Exception& exception) {
        std::string text = "File " + exception.getFile() + " Line " + std::to_string(exception.getLine()) + ": " +
                           exception.getMessage();
        // A code of -1 means the exception carries no error number, so none is appended.
        if (exception.getCode() != -1) text += "   Error #" + std::to_string(exception.getCode());
        std::cerr << text << std::flush;
        NRV_LOG_ERROR("%s", text.c_str());
        status = 1;
    } catch (const std::exception& exception) {
        NRV_LOG_ERROR("Start-up failed: %s", exception.what());
        status = 1;
    }
    return shutDown(status);
}

int NetworkServerProcess::readCommandLineAndConfiguration(const std::vector<std::string>& words) {
    // When the first pass has already done all there is to do, the process ends with status 0
    // without reading the file.
    if (readFirstPass(words, m_options, std::cout) == FirstPassResult::FINISHED) return 0;

    Json::Value& root = networkServerConfig();
    switch (loadConfigurationFile(m_options.configPath, root)) {
        case ConfigurationFileResult::NOT_FOUND:
            reportConfigurationFailure(m_options.logFilePath);
            NRV_LOG_ERROR("Configuration file not found [%s]", m_options.configPath.c_str());
            return 1;
        case ConfigurationFileResult::INVALID:
            reportConfigurationFailure(m_options.logFilePath);
            NRV_LOG_ERROR("Failed to parse config file [%s], invalid JSON", m_options.configPath.c_str());
            return 1;
        case ConfigurationFileResult::LOADED:
            break;
    }
    // The report is gathered in a stream so that one text can go to standard error and, on
    // failure, to the log line by line.
    std::ostringstream optionReport;
    const bool applied = applyOptions(words, m_options, root, optionReport);
    std::cerr << optionReport.str() << std::flush;
    if (!applied) {
        // The log file tells the failure as well as standard error.
        reportConfigurationFailure(m_options.logFilePath);
        std::istringstream lines(optionReport.str());
        for (std::string line; std::getline(lines, line);) NRV_LOG_ERROR("%s", line.c_str());
        return 1;
    }

    // readDeviceInformation reads its file under the run directory, so the directory must be
    // copied first. Signal handlers are installed only once the configuration is usable.
    runtimeSettings().logFilePath = m_options.logFilePath;
    runtimeSettings().varRunDirectory = m_options.varRunDirectory;
    processIdentity().card1Info = m_options.card1Info;
    processIdentity().card2Info = m_options.card2Info;
    installSignalHandlers();
    readDeviceInformation();
    return CONTINUE;
}

void NetworkServerProcess::readDeviceInformation() {
    ProcessIdentity& identity = processIdentity();
    std::string text;
    Json::Value info;
    std::istringstream stream;
    // An unreadable file, or one that does not parse to an object, leaves the earlier device
    // information in place.
    if (NRV::System::readFile(NRV::Paths::map(runtimeSettings().varRunDirectory + DEVICE_INFO_FILE), text)) {
        stream.str(text);
        if (parseJsonStream(stream, info, false) && info.isObject()) identity.deviceInfo = info;
    }
    const Json::Value& device = identity.deviceInfo;
    // Each identity field is replaced only when the device information holds it as a string.
    if (member(device, "deviceId").isString()) identity.gatewaySerial = device["deviceId"].asString();
    if (member(device, "productId").isString()) identity.gatewayProductId = device["productId"].asString();
    if (member(device, "vendorId").isString()) identity.gatewayVendorId = device["vendorId"].asString();
}

int NetworkServerProcess::completeConfiguration() {
    Json::Value& root = networkServerConfig();
    RuntimeSettings& runtime = runtimeSettings();
    ProcessIdentity& identity = processIdentity();

    const Json::Value& level = member(member(root, "log"), "level");
    // Applied before the completion steps so that their messages follow the configured level.
    if (level.isInt()) NRV::Logger::setPrintLevel(level.asInt(), false);

    // Taken before the NetID check, as an invalid text still gives a value.
    identity.netId = parseNetId(ConfigJson::text(member(member(root, "lora"), "netID")));
    // The low 24 bits, most significant byte first; for example 0x123456 gives 0x12, 0x34, 0x56.
    identity.netIdBytes[0] = static_cast<uint8_t>(identity.netId >> 16);
    identity.netIdBytes[1] = static_cast<uint8_t>(identity.netId >> 8);
    identity.netIdBytes[2] = static_cast<uint8_t>(identity.netId);

    completeCloudAndRx1Keys(root);
    completeNetworkMode(root);
    completeJoinDelay(root);
    completeNetId(root);

    // A log path from the command line wins over the file. A missing path in the file is reported
    // along with the whole configuration, but start-up goes on.
    if (runtime.logFilePath.empty()) {
        const Json::Value& path = member(member(root, "log"), "path");
        if (path.isNull()) {
            NRV_LOG_ERROR("['%s']['%s'] not found in config: \r\n%s", "log", "path", configurationLogText(root).c_str());
        } else {
            runtime.logFilePath = ConfigJson::text(path);
        }
    }
    // The logger is set up only once its path is settled, so the start-up line below lands in the
    // configured log.
    setUpLogger();
    NRV_LOG_INFO("Lora Network Server started, Version: %s GwSerial: %s", RADIOCORE_VERSION,
                 identity.gatewaySerial.c_str());

    completeUdpPorts(root);
    completeUpstreamReceiveBuffer(root, runtime);
    // completeRadioKeys reads the current channel plan, so the plan must be set up first, and a
    // failure here ends start-up.
    if (!setUpChannelPlan()) return 1;
    if (!checkRedundancySettings()) return 1;
    completeTimingKeys(root, runtime);

    // Needs the gateway serial read from the device information.
    if (!establishNetworkIdentity(ConfigJson::section(root, "network"), identity.gatewaySerial)) return 1;
    // Without a card EUI the value is all ones.
    identity.cardEui = m_options.card1Eui.empty() ? ~0ULL : hexToUint64(m_options.card1Eui, 8);

    completeJoinAndAdrKeys(root, runtime);
    completeRadioKeys(root, *Lora::currentChannelPlan, runtime);
    // The plans take their settings when they are made: the plan is made
    // again from the completed keys.
    if (!installChannelPlan()) return 1;
    applyConfiguredChannelMask();

    completeWhitelist(root);
    identity.fleetoraJoinServer = applyManagementJoinServer(root);
    completeJoinServerKeys(root);
    identity.gatewayIdentity = gatewayIdentityText(identity.deviceInfo, member(root, "network"), identity.gatewaySerial);

    logConfiguration();
    // Runs after the configuration is logged, so keys completed here do not appear in the logged
    // text.
    completeQueueAndLeaseKeys(root, runtime);

    DatabaseSettings& database = databaseSettings();
    database.runDirectory = runtime.varRunDirectory;
    // These database paths are fixed; only the run directory comes from the options.
    database.sourcePath = "/var/run/lora/radiocore.db";
    database.backupBasePath = "/var/config/lora/radiocore.db";
    database.compression = true;
    return CONTINUE;
}

bool NetworkServerProcess::checkRedundancySettings() {
    const Json::Value& redundancy = member(networkServerConfig(), "redundancy");
    const Json::Value& enabled = member(redundancy, "enabled");
    // Redundancy counts as on only for a boolean true; anything else passes without checks.
    if (!(enabled.isBool() && enabled.asBool())) return true;
    if (!member(redundancy, "primaryAddress").isString()) {
        NRV_LOG_ERROR("Invalid redundancy primary server address");
        return false;
    }
    if (!member(redundancy, "secondaryAddress").isString()) {
        NRV_LOG_ERROR("Invalid redundancy secondary server address");
        return false;
    }
    const std::string role = lowerText(member(redundancy, "role"));
    if (role != "primary" && role != "secondary") {
        NRV_LOG_ERROR("Invalid redundancy role");
        return false;
    }
    return true;
}

void NetworkServerProcess::logConfiguration() {
    const ProcessIdentity& identity = processIdentity();
    NRV_LOG_INFO("Lora Card AP 1: %s %s", ConfigJson::text(member(identity.card1Info, "productId")).c_str(),
                 ConfigJson::text(member(identity.card1Info, "hwVersion")).c_str());
    NRV_LOG_INFO("Lora Card AP 2: %s %s", ConfigJson::text(member(identity.card2Info, "productId")).c_str(),
                 ConfigJson::text(member(identity.card2Info, "hwVersion")).c_str());
    NRV_LOG_INFO("Network Server Config --------------------- \r\n%s",
                 configurationLogText(networkServerConfig()).c_str());
    NRV_LOG_INFO("-------------------------------------------");
}

int NetworkServerProcess::generateForwarderConfiguration() {
    Json::Value& root = networkServerConfig();
    // Runs only when a forwarder path, a first card EUI and a "lora" section are all present;
    // otherwise start-up simply continues.
    if (m_options.loraPath.empty() || m_options.card1Eui.empty() || !has(root, "lora")) return CONTINUE;

    const Json::Value& forwarderMode = member(member(root, "lora"), "packetForwarderMode");
    if (forwarderMode.isBool() && forwarderMode.asBool()) {
        // In forwarder mode the "lora" section is replaced by the "packetForwarder" one. The
        // process then writes the forwarder configuration and exits, with status 0 on success,
        // without starting the server.
        root["lora"] = member(root, "packetForwarder");
        const Json::Value& forwarderPublic = member(member(root, "packetForwarder"), "public");
        ConfigJson::section(root, "network")["public"] =
            (forwarderPublic.isBool() || forwarderPublic.isNumeric()) && forwarderPublic.asBool() ? 1 : 0;
        if (!setUpChannelPlan()) return 1;
        // Reads the plan name from the replaced section, so it is the forwarder's plan.
        const bool written = writeForwarderConfigurationFor(ConfigJson::text(member(root["lora"], "channelPlan")));
        NRV_LOG_INFO("Exiting.");
        return written ? 0 : 1;
    }
    if (has(root["lora"], "frequencyBand")) {
        // Whether the write succeeds is ignored here, and start-up continues.
        writeForwarderConfigurationFor(ConfigJson::text(root["lora"]["frequencyBand"]));
    }
    return CONTINUE;
}

bool NetworkServerProcess::writeForwarderConfigurationFor(const std::string& planName) {
    const std::string hwVersion = ConfigJson::text(member(m_options.card1Info, "hwVersion"));
    const std::string& path = m_options.loraPath;
    const std::string& eui1 = m_options.card1Eui;
    const std::string& eui2 = m_options.card2Eui;
    // The checks run in order, so the access-point flag matters only when neither of the first two
    // versions matches. The 2G4 card gets no plan name.
    if (hwVersion == "PXBD-LORA-2.1") {
        const bool written = writeForwarderConfiguration(ForwarderCard::SECOND_GENERATION, path, eui1, eui2, planName);
        NRV_LOG_INFO("Generating configuration for V2.");
        return written;
    }
    if (hwVersion == "PXBD-LORA-2G4-0.0") {
        NRV_LOG_INFO("Generating configuration for 2G4.");
        return writeForwarderConfiguration(ForwarderCard::ISM2400, path, eui1, eui2, std::string());
    }
    if (hwVersion == "PXBD-003-0.0" || hwVersion == "PXBD-003-0.1" || hardwareFlags().accessPoint3) {
        NRV_LOG_INFO("Generating configuration for Sx1303.");
        return writeForwarderConfiguration(ForwarderCard::SX1303, path, eui1, eui2, planName);
    }
    const bool written = writeForwarderConfiguration(ForwarderCard::FIRST_GENERATION, path, eui1, eui2, planName);
    NRV_LOG_INFO("Generating configuration for V1.");
    const Json::Value& root = networkServerConfig();
    // Spectral-scan settings are loaded only for the first-generation card, after its
    // configuration is written.
    if (has(root, "spectralScan")) spectralScanSettings.loadConfig(root["spectralScan"]);
    return written;
}
