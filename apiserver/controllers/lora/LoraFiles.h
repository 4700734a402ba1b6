#pragma once
// The files that the LoRa controller writes, lists and removes for the
// FOTA scheduler and the multicast tools:
// - schedule files "fota_<8 digits>_<clock>_<setup>" and "mcm_..." in the
//   schedule folder, which the scheduler picks up by their creation;
// - group files "group_<groupeui>" in the group folder (GroupFiles);
// - the tools' own result and progress files, listed back.
// Nothing here runs a shell: files are created, read and unlinked directly.
//
// Every entry fills an API response: success with a result, or an error
// text and HTTP code, so the controller only hands the response back.
#include <string>

#include <json/json.h>

#include "session/Response.h"

namespace NRV {
namespace GWX {
namespace LoraFiles {

// Board paths.
extern const char* const SCHEDULE_DIRECTORY;  // "/var/run/.fota"
extern const char* const PROGRESS_DIRECTORY;  // "/var/log"

// GET lora/fotaschedule, lora/fotaresults, lora/fotaprogress, lora/groups:
// the JSON objects of the matching files, [] when there are none.
void readFotaSchedules(API::Response& response);
void readFotaResults(API::Response& response);
void readFotaProgress(API::Response& response);
void readGroups(API::Response& response);

// POST lora/fota and lora/mcm: writes one schedule file from the request
// body; the result is {"status": "success"}. 400 for a bad
// "setupTimeFromScheduledTime", 500 when the file cannot be written.
void writeFotaSchedule(const Json::Value& request, API::Response& response);
void writeMulticastSchedule(const Json::Value& request, API::Response& response);

// POST lora/groups: one group object or an array of them; a group without
// "groupeui" gets one made from the MD5 of its JSON text. Stops at the first
// group that fails (those before it stay written).
void writeGroups(const Json::Value& request, API::Response& response);

// DELETE lora/groups/<id>, lora/fotaschedule/<name>, lora/fotafirmware/<name>,
// lora/fotaresults/<name>: `path` is the whole request path. A missing file
// is a success; a malformed path or name answers 404 with the texts
// "Group not found <id>", "Schedule not found <name>", "Firmware file not
// found <name>", "Result not found <name>".
void removeGroupFile(const std::string& path, API::Response& response);
void removeFotaSchedule(const std::string& path, API::Response& response);
void removeFotaFirmware(const std::string& path, API::Response& response);
void removeFotaResult(const std::string& path, API::Response& response);

}  // namespace LoraFiles
}  // namespace GWX
}  // namespace NRV
