// The command words and their handlers, and the words the listings offer
// with their read sides (a null read side: POST only).
#include "controllers/command/CommandControllers.h"

namespace NRV {
namespace GWX {

void CommandController::fillCommandTable() {
    // Assigning the brace list replaces the whole table, so a second call leaves no stale words.
    // Some words share a handler: "cellcmd" and "cell_cmd" both reach sendRadioAtCommand, and
    // "telit_upgrade" reaches the same flashRadioFirmware as the radio word "upgrade_firmware".
    // Every entry here is a write handler; the read sides live only in m_commandList.
    m_commands = {
        // Saving, applying and reverting the configuration.
        {"save", &CommandController::saveConfiguration},
        {"save_restart", &CommandController::saveAndRestart},
        {"save_apply", &CommandController::saveAndApply},
        {"apply_finished", &CommandController::applyFinished},
        {"restart", &CommandController::restartSystem},
        {"revert", &CommandController::revertSystem},
        {"legacy_sync", &CommandController::legacySync},
        // Configuration transfer and OEM defaults.
        {"upload_config", &CommandController::uploadConfiguration},
        {"download_config", &CommandController::downloadConfiguration},
        {"database_version_check", &CommandController::checkDatabaseVersion},
        {"clean_oem", &CommandController::cleanOemDefaults},
        {"save_oem", &CommandController::saveOemDefaults},
        // Passwords.
        {"passwd", &CommandController::changePassword},
        {"curl_passwd", &CommandController::changePasswordUnattended},
        {"sync_passwd", &CommandController::syncPasswords},
        // Services.
        {"restart_node_red", &CommandController::restartNodeRed},
        {"node_red_status", &CommandController::checkNodeRedStatus},
        {"custom_apps_allow", &CommandController::allowCustomApps},
        {"disable_wans", &CommandController::disableWans},
        {"disable_user_firewall_rules", &CommandController::disableUserFirewallRules},
        {"ppp_start", &CommandController::startPpp},
        {"ppp_stop", &CommandController::stopPpp},
        {"ppp_toggle", &CommandController::togglePpp},
        {"reset_modem", &CommandController::resetModem},
        // Remote management and boot loader.
        {"call_home_enable", &CommandController::enableCallHome},
        {"call_home_disable", &CommandController::disableCallHome},
        {"checkin_to_fleetora", &CommandController::checkInToFleetora},
        {"checkin_to_fleetora_sms", &CommandController::checkInToFleetoraBySms},
        {"bootloader_lock", &CommandController::lockBootloader},
        {"bootloader_console", &CommandController::setBootloaderConsole},
        // LoRa files.
        {"upload_lora_fota_file", &CommandController::uploadLoraFotaFile},
        {"upload_lora_multicast", &CommandController::uploadLoraMulticast},
        {"upload_group", &CommandController::uploadGroup},
        {"download_groups", &CommandController::downloadGroups},
        // Branding pictures.
        {"upload_logo", &CommandController::uploadLogo},
        {"upload_icon", &CommandController::uploadIcon},
        {"upload_image", &CommandController::uploadImage},
        {"remove_logo", &CommandController::removeLogo},
        {"remove_icon", &CommandController::removeIcon},
        {"remove_image", &CommandController::removeImage},
        // System firmware.
        {"firmware_pre_upgrade", &CommandController::firmwarePreUpgrade},
        {"firmware_check", &CommandController::firmwareCheck},
        {"firmware_upgrade", &CommandController::firmwareUpgrade},
        // Cellular radio.
        {"cellcmd", &CommandController::sendRadioAtCommand},
        {"cell_cmd", &CommandController::sendRadioAtCommand},
        {"radio", &CommandController::runRadioCommand},
        {"telit_upgrade", &CommandController::flashRadioFirmware},
        // Custom applications and the sensor-vendor console.
        {"app_pre_upload", &CommandController::appPreUpload},
        {"app_upload", &CommandController::appUpload},
        {"app_install", &CommandController::appInstall},
        {"setup_pellmar_console", &CommandController::setupPellmarConsole},
        // Replies to SMS requests and SMS actions.
        {"send_apn_through_sms", &CommandController::sendApnSms},
        {"send_cellularstatus_sms", &CommandController::sendCellularStatusSms},
        {"send_radiostatus_sms", &CommandController::sendRadioStatusSms},
        {"send_geoposition_sms", &CommandController::sendGeopositionSms},
        {"send_ethernetstatus_sms", &CommandController::sendEthernetStatusSms},
        {"send_wifistatus_sms", &CommandController::sendWifiStatusSms},
        {"send_wanstatus_sms", &CommandController::sendWanStatusSms},
        {"send_wanips_sms", &CommandController::sendWanIpsSms},
        {"send_serialstatus_sms", &CommandController::sendSerialStatusSms},
        {"sms_send", &CommandController::sendSmsFromBody},
        {"sms_restart", &CommandController::restartThroughSms},
        {"lns_restart_sms", &CommandController::restartNetworkServerThroughSms},
        {"set_cellular_through_sms", &CommandController::setCellularThroughSms},
        {"set_rm_through_sms", &CommandController::setRemoteManagementThroughSms},
        {"do_ping_through_sms", &CommandController::pingThroughSms},
        // Pings.
        {"ping", &CommandController::pingHost},
        {"continuous_ping_start", &CommandController::startContinuousPing},
        {"continuous_ping_stop", &CommandController::stopContinuousPing},
        // Small actions of the request layer.
        {"ddns_update", &CommandController::updateDynamicDns},
        {"reset_wifi", &CommandController::resetWifi},
        {"reset_bluetooth", &CommandController::resetBluetooth},
        {"restore_defaults", &CommandController::restoreDefaults},
        {"restore_factory", &CommandController::restoreFactoryDefaults},
        {"loglvl_warning", &CommandController::setLogLevelWarning},
        {"loglvl_info", &CommandController::setLogLevelInfo},
        {"loglvl_debug", &CommandController::setLogLevelDebug},
        {"loglvl_trace", &CommandController::setLogLevelTrace},
    };
}

// The listing is a subset of m_commands. Words such as "save_apply", "apply_finished",
// "sync_passwd", "disable_wans", the bootloader, LoRa, app and SMS words, and
// "checkin_to_fleetora_sms" have handlers but are not offered. Clearing first makes a repeated
// call rebuild the listing from scratch.
void CommandController::fillCommandList() {
    // A null GetHandler marks a word that has no read side, which the file's header defines as
    // POST only.
    const GetHandler NO_READ_SIDE = nullptr;
    m_commandList.clear();
    for (const char* word :
         {"call_home_disable", "call_home_enable", "checkin_to_fleetora", "clean_oem", "continuous_ping_start",
          "continuous_ping_stop", "curl_passwd", "custom_apps_allow", "database_version_check", "ddns_update",
          "download_config", "legacy_sync", "loglvl_debug", "loglvl_info", "loglvl_trace", "loglvl_warning",
          "node_red_status", "passwd", "ping", "ppp_start", "ppp_stop", "ppp_toggle", "remove_icon", "remove_image",
          "remove_logo", "reset_bluetooth", "reset_modem", "reset_wifi", "restart", "restart_node_red",
          "restore_defaults", "restore_factory", "revert", "save", "save_oem", "save_restart",
          "setup_pellmar_console", "telit_upgrade", "upload_config", "upload_icon", "upload_image", "upload_logo"}) {
        // operator[] inserts or overwrites, so a word repeated in the list would simply keep one
        // null entry.
        m_commandList[word] = NO_READ_SIDE;
    }
    // Only these four words are set outside the loop. "firmware_check" and "firmware_upgrade"
    // share getUploadType as their read side.
    m_commandList["firmware_check"] = &CommandController::getUploadType;
    // This entry is equivalent to adding "firmware_pre_upgrade" to the loop's list: it gets a null
    // read side.
    m_commandList["firmware_pre_upgrade"] = NO_READ_SIDE;
    m_commandList["firmware_upgrade"] = &CommandController::getUploadType;
    // "radio" is the one listed word whose read side is getRadio; its write side, runRadioCommand,
    // is looked up in m_commands.
    m_commandList["radio"] = &CommandController::getRadio;
}

void CommandController::fillRadioCommandTable() {
    // This table holds the words that follow the "radio" command, kept apart from m_commands.
    // Because of that, "firmware_check" and its siblings here reach the radio handlers, not the
    // system firmware ones. "cmd" and "upgrade_firmware" reuse the handlers of the top-level
    // "cellcmd" and "telit_upgrade".
    m_radioCommands = {
        {"cmd", &CommandController::sendRadioAtCommand},
        {"upgrade_firmware", &CommandController::flashRadioFirmware},
        {"firmware_pre_upgrade", &CommandController::radioFirmwarePreUpgrade},
        {"firmware_check", &CommandController::radioFirmwareCheck},
        {"firmware_upgrade", &CommandController::radioFirmwareUpgrade},
        {"firmware_upgrade_cancel", &CommandController::radioFirmwareUpgradeCancel},
        {"set_mdn", &CommandController::setRadioMdn},
        {"check_sim_status", &CommandController::checkSimStatus},
        {"unlock_sim_card", &CommandController::unlockSimCard},
        {"vzw_reset_class3_apn", &CommandController::resetClass3Apn},
        {"vzw_force_class3_apn", &CommandController::forceClass3Apn},
    };
}

void CommandController::fillRadioCommandList() {
    const GetHandler NO_READ_SIDE = nullptr;
    // The radio listing does not mirror m_radioCommands. "supported_cellular_modes" is listed with
    // a read side but has no write handler in the table. "firmware_upgrade_cancel" has a handler
    // but is not listed. Every other entry has a null read side, and the brace list replaces the
    // whole map.
    m_radioCommandList = {
        {"check_sim_status", NO_READ_SIDE},
        {"cmd", NO_READ_SIDE},
        {"firmware_check", NO_READ_SIDE},
        {"firmware_pre_upgrade", NO_READ_SIDE},
        {"firmware_upgrade", NO_READ_SIDE},
        {"set_mdn", NO_READ_SIDE},
        {"supported_cellular_modes", &CommandController::getSupportedCellularModes},
        {"unlock_sim_card", NO_READ_SIDE},
        {"upgrade_firmware", NO_READ_SIDE},
        {"vzw_force_class3_apn", NO_READ_SIDE},
        {"vzw_reset_class3_apn", NO_READ_SIDE},
    };
}

}  // namespace GWX
}  // namespace NRV
