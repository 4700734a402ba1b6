// The command words and their handlers. A null handler marks a command whose
// work is not built yet: it answers "unknown command" (the listings still
// name it).
#include "controllers/command/CommandControllers.h"

namespace NRV {
namespace GWX {

void CommandController::fillCommandTable() {
    const PostHandler NOT_BUILT = nullptr;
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
        {"restart_node_red", NOT_BUILT},
        {"node_red_status", NOT_BUILT},
        {"custom_apps_allow", NOT_BUILT},
        {"disable_wans", NOT_BUILT},
        {"disable_user_firewall_rules", NOT_BUILT},
        {"ppp_start", NOT_BUILT},
        {"ppp_stop", NOT_BUILT},
        {"ppp_toggle", NOT_BUILT},
        {"reset_modem", NOT_BUILT},
        // Remote management and boot loader.
        {"call_home_enable", NOT_BUILT},
        {"call_home_disable", NOT_BUILT},
        {"checkin_to_fleetora", NOT_BUILT},
        {"checkin_to_fleetora_sms", NOT_BUILT},
        {"bootloader_lock", NOT_BUILT},
        {"bootloader_console", NOT_BUILT},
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
        {"cellcmd", NOT_BUILT},
        {"cell_cmd", NOT_BUILT},
        {"radio", NOT_BUILT},
        {"telit_upgrade", NOT_BUILT},
        // Custom applications and the sensor-vendor console.
        {"app_pre_upload", &CommandController::appPreUpload},
        {"app_upload", &CommandController::appUpload},
        {"app_install", &CommandController::appInstall},
        {"setup_pellmar_console", NOT_BUILT},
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
        {"sms_send", NOT_BUILT},
        {"sms_restart", NOT_BUILT},
        {"lns_restart_sms", NOT_BUILT},
        {"set_cellular_through_sms", NOT_BUILT},
        {"set_rm_through_sms", NOT_BUILT},
        {"do_ping_through_sms", NOT_BUILT},
        // Pings.
        {"ping", NOT_BUILT},
        {"continuous_ping_start", NOT_BUILT},
        {"continuous_ping_stop", NOT_BUILT},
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

void CommandController::fillCommandList() {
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
        m_commandList[word] = NO_READ_SIDE;
    }
    m_commandList["firmware_check"] = &CommandController::getUploadType;
    m_commandList["firmware_pre_upgrade"] = NO_READ_SIDE;
    m_commandList["firmware_upgrade"] = &CommandController::getUploadType;
    m_commandList["radio"] = &CommandController::getRadio;
}

void CommandController::fillRadioCommandTable() {
    const PostHandler NOT_BUILT = nullptr;
    m_radioCommands = {
        {"cmd", NOT_BUILT},
        {"upgrade_firmware", NOT_BUILT},
        {"firmware_pre_upgrade", NOT_BUILT},
        {"firmware_check", NOT_BUILT},
        {"firmware_upgrade", NOT_BUILT},
        {"firmware_upgrade_cancel", NOT_BUILT},
        {"set_mdn", NOT_BUILT},
        {"check_sim_status", NOT_BUILT},
        {"unlock_sim_card", NOT_BUILT},
        {"vzw_reset_class3_apn", NOT_BUILT},
        {"vzw_force_class3_apn", NOT_BUILT},
    };
}

void CommandController::fillRadioCommandList() {
    const GetHandler NOT_BUILT = nullptr;
    m_radioCommandList = {
        {"check_sim_status", NOT_BUILT},
        {"cmd", NOT_BUILT},
        {"firmware_check", NOT_BUILT},
        {"firmware_pre_upgrade", NOT_BUILT},
        {"firmware_upgrade", NOT_BUILT},
        {"set_mdn", NOT_BUILT},
        {"supported_cellular_modes", NOT_BUILT},
        {"unlock_sim_card", NOT_BUILT},
        {"upgrade_firmware", NOT_BUILT},
        {"vzw_force_class3_apn", NOT_BUILT},
        {"vzw_reset_class3_apn", NOT_BUILT},
    };
}

}  // namespace GWX
}  // namespace NRV
