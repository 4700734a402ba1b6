#pragma once
// Key and path-word texts of the custom applications and their settings.
namespace NRV {
namespace GWX {
namespace CustomAppKeys {

const char* const MODEL = "customApp";
const char* const COLLECTION = "customApps";
const char* const ID = "_id";
const char* const IDS = "ids";
const char* const NAME = "name";
const char* const VERSION = "version";
const char* const VERSION_NOTES = "versionNotes";
const char* const DESCRIPTION = "description";
const char* const STATUS = "status";
const char* const INFO = "info";
const char* const CONFIGS = "configs";
const char* const CONFIG_IDS = "config_ids";
const char* const START = "start";
const char* const STOP = "stop";

const char* const SETTINGS = "customAppsConfig";
const char* const ALLOWED = "allowed";
const char* const ENABLED = "enabled";
const char* const BACKUP_ON_INSTALL = "backupOnInstall";

}  // namespace CustomAppKeys
}  // namespace GWX
}  // namespace NRV
