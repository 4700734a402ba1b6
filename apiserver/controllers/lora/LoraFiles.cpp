#include "controllers/lora/LoraFiles.h"

namespace NRV {
namespace GWX {
namespace LoraFiles {

const char* const SCHEDULE_DIRECTORY = "/var/run/.fota";
const char* const PROGRESS_DIRECTORY = "/var/log";

namespace {
void notYet(API::Response& response) { response.setError("not implemented yet", 501); }
}  // namespace

void readFotaSchedules(API::Response& response) { notYet(response); }
void readFotaResults(API::Response& response) { notYet(response); }
void readFotaProgress(API::Response& response) { notYet(response); }
void readGroups(API::Response& response) { notYet(response); }
void writeFotaSchedule(const Json::Value&, API::Response& response) { notYet(response); }
void writeMulticastSchedule(const Json::Value&, API::Response& response) { notYet(response); }
void writeGroups(const Json::Value&, API::Response& response) { notYet(response); }
void removeGroupFile(const std::string&, API::Response& response) { notYet(response); }
void removeFotaSchedule(const std::string&, API::Response& response) { notYet(response); }
void removeFotaFirmware(const std::string&, API::Response& response) { notYet(response); }
void removeFotaResult(const std::string&, API::Response& response) { notYet(response); }

}  // namespace LoraFiles
}  // namespace GWX
}  // namespace NRV
