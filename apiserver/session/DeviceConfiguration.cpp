// Loading the configuration at start-up and merging the device information
// file into the system settings.
#include <climits>
#include <cstdio>
#include <unistd.h>

#include "controllers/lora/LoraNetwork.h"
#include "controllers/network/RemoteAccess.h"
#include "controllers/system/Snmp.h"
#include "controllers/system/SystemSettings.h"
#include "core/JsonFile.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "session/Application.h"
#include "session/GatewaySessionHandler.h"
#include "core/ConfigurationDatabase.h"

namespace NRV {
namespace GWX {

namespace {

// Room for the host name; the buffer below has one more zeroed byte, so the text stays terminated
// even if gethostname truncates it.
const std::size_t HOST_NAME_SIZE = 64;

// Only checks that the mapped path opens for reading; "e" asks for close-on-exec, and the file is
// closed at once.
bool isReadable(const std::string& boardPath) {
    std::FILE* file = std::fopen(Paths::map(boardPath).c_str(), "re");
    if (file == nullptr) return false;
    std::fclose(file);
    return true;
}

void logSystemDump(const System& system, const Json::Value& deviceInfo) {
    NRV_LOG_ERROR("[APPLICATION] System Dump [%s] Device Info Dump [%s]", system.toStyledString().c_str(),
                  deviceInfo.toStyledString().c_str());
}

// The LoRa settings' "lora" object, or null when the stored settings have a
// shape that cannot hold the bands.
Json::Value* loraSection(LoraNetwork& lora) {
    // On a null settings value, the non-const lookup below makes it an object holding an empty
    // "lora" member, which jsoncpp allows; any other non-object shape is refused.
    if (!lora.isObject() && !lora.isNull()) return nullptr;
    Json::Value& section = lora["lora"];
    return section.isObject() || section.isNull() ? &section : nullptr;
}

// Nothing changes unless card 1 reports a band; a missing card 2 band is stored as 0, so
// "frequencyBand2" is always written together with the first.
void determineLoraBands(LoraNetwork& lora) {
    Json::Value band;
    if (!lora.getCardFrequencyBand(band, 1)) return;
    Json::Value* section = loraSection(lora);
    if (section == nullptr) return;
    (*section)["frequencyBand"] = band;
    Json::Value secondBand;
    (*section)["frequencyBand2"] = lora.getCardFrequencyBand(secondBand, 2) ? secondBand : Json::Value(0);
    lora.validateAndSave();
}

}  // namespace

bool Application::loadDeviceInfo() {
    Json::Value info;
    if (!API::readJsonFile(m_deviceInfoPath, info, "")) {
        NRV_LOG_ERROR("[APPLICATION] Failed to load Device Info from file [%s]", m_deviceInfoPath.c_str());
        return false;
    }
    // The capability mask is the factory's; it never reaches the settings.
    const Json::Value& readInfo = info;
    // The check goes through the constant view so an absent "capabilities" member is not created;
    // only an object member loses its "mask".
    if (readInfo.isObject() && readInfo["capabilities"].isObject()) info["capabilities"].removeMember("mask");
    // m_deviceInfo is replaced only after a successful read; a failed read leaves the earlier
    // content.
    m_deviceInfo.swap(info);
    return true;
}

// Steps run in order: reload, device info, host name, merge, LoRa bands, SNMP defaults, status
// flags, save. Any failure before the session settings returns false without touching the session
// handler.
bool Application::loadDatabase() {
    NRV_LOG_DEBUG("Initializing Database");
    Database& database = Database::instance();
    // A configuration that did not read must not be written back over the
    // file: the merged device facts stay in memory only.
    const bool loaded = database.reload();
    NRV_LOG_TRACE("[APPLICATION] Loaded Database:\n%s", database.toStyledString().c_str());

    System system;
    LoraNetwork lora;
    if (!loadDeviceInfo()) return false;

    // Read through a constant view: a missing member must not be created.
    const Json::Value& settings = system;
    // Filled only when "deviceHostname" exists and is an empty text; an absent or non-empty value
    // is left as it is.
    if (settings.isObject() && settings["deviceHostname"].isString() && settings["deviceHostname"].asString().empty()) {
        char hostName[HOST_NAME_SIZE + 1] = {0};
        if (::gethostname(hostName, HOST_NAME_SIZE) == 0) system["deviceHostname"] = std::string(hostName);
    }
    if (!system.setData(m_deviceInfo)) {
        NRV_LOG_ERROR("[APPLICATION] Failed to update Device Info into System [%s] [%d]",
                      system.getError().c_str(), system.getErrorCode());
        logSystemDump(system, m_deviceInfo);
        return false;
    }

    // Runs after the device information is merged into the system settings, and does nothing if
    // card 1 reports no band.
    determineLoraBands(lora);

    Snmp snmp;
    snmp.prepareDefaults();
    snmp.validateAndSave();

    // True when the OEM configuration file can be opened for reading; the other two flags are
    // cleared on every start.
    system["oemConfigSet"] = isReadable(Database::getOemPath());
    system["dbDirty"] = false;
    system["restartNeeded"] = false;
    if (!system.validateAndSave()) {
        NRV_LOG_ERROR("[APPLICATION] Failed to save Device Info into System [%s] [%d]", system.getError().c_str(),
                      system.getErrorCode());
        logSystemDump(system, m_deviceInfo);
        return false;
    }
    if (settings["firstTimeSetup"].isBool() && settings["firstTimeSetup"].asBool()) {
        NRV_LOG_INFO("[APPLICATION] Performing first time setup operations");
        NRV_LOG_INFO("[APPLICATION] Finished first time setup operations");
    }

    // Marked clean first, so the merged facts are not treated as unsaved changes, and saved only
    // when the reload succeeded.
    database.setModified(false);
    if (loaded) database.save();
    NRV_LOG_TRACE("[APPLICATION] Initialized Database:\n%s", database.toStyledString().c_str());

    SessionHandler& handler = SessionHandler::instance();
    RemoteAccess remoteAccess;
    if (remoteAccess.isBruteForcePreventionEnabled()) {
        NRV_LOG_TRACE("[APPLICATION] Enabling Brute Force Prevention");
        handler.setBruteForcePrevention(remoteAccess.getFailAttempts(), remoteAccess.getLockoutSeconds(), true);
    }
    const uint32_t timeout = remoteAccess.getTimeoutSeconds();
    // The configured timeout is unsigned but the handler takes a signed value, so larger values
    // are clamped; 3000000000 becomes 2147483647.
    handler.setSessionTimeout(timeout > static_cast<uint32_t>(INT_MAX) ? INT_MAX : static_cast<int32_t>(timeout));
    return true;
}

}  // namespace GWX
}  // namespace NRV
