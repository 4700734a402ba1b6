// Commands that move the configuration as a whole: the archive export and
// import, the version check of an uploaded database, and the OEM default
// layer. The archive format, the comparison and the OEM partition belong to
// the board's tools; these commands hand them files and turn their exit
// statuses into answers. Every path reaches a tool as an argument of its
// own, never inside a shell line.
#include <unistd.h>

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/command/CommandControllers.h"
#include "controllers/system/ModifiedFlagKeeper.h"
#include "controllers/system/SystemSettings.h"
#include "core/DownloadNames.h"
#include "core/Downloads.h"
#include "core/JsonPath.h"
#include "core/Notifiers.h"
#include "session/SessionHandler.h"
#include "session/Session.h"

namespace NRV {
namespace GWX {

namespace {

using NRV::API::Response;

const char* const KEY_FILES = "files";
const char* const KEY_SESSION = "session";
const char* const MISSING_FILE = "Missing config file.  Files must be posted.";
const char* const UPLOAD_FAILED = "Error handling file upload.";
const char* const DOWNLOAD_FAILED = "Configuration download could not be set up.";
const char* const VERSION_CHECK_FAILED = "An error occured while comparing the database version";
// The export tool's own working files in the upload folder.
const char* const EXPORT_WORK_FOLDER = "/var/tmp/";
const char* const EXPORT_WORK_FILE = "/var/tmp/config";

const char* const IMPORT_TOOL = "import_config";
const char* const EXPORT_TOOL = "export_config";
const char* const VERSION_TOOL = "database_version_check";

NRV::API::Session sessionOf(const Json::Value& request) {
    const Json::Value* session = API::findMember(request, KEY_SESSION);
    return session != nullptr ? NRV::API::Session(*session) : NRV::API::Session();
}

bool hasFiles(const Json::Value& data) { return API::findMember(data, KEY_FILES) != nullptr; }

// The upload layer answers "unknown" when no stored file was there to take.
bool isUnhandled(const Response& upload) {
    return upload[Response::KEY_STATUS] == Json::Value(Response::STATUS_UNKNOWN);
}

// A tool's output as an error text: its last line break is noise.
std::string toolMessage(const std::string& output) { return Text::trim(output); }

Response importConfiguration(const std::string&, const std::string& storedPath, const Json::Value&) {
    Response answer;
    std::string output;
    const int status = NRV::System::execute(IMPORT_TOOL, {Paths::map(storedPath)}, output);
    if (status != 0) {
        NRV_LOG_ERROR("[CMDCTRLR] Configuration import failed [%d]", status);
        answer.setError(toolMessage(output), 400);
        return answer;
    }
    answer.setSuccess();
    return answer;
}

Response compareDatabaseVersion(const std::string&, const std::string& storedPath, const Json::Value&) {
    Response answer;
    const int status = NRV::System::execute(VERSION_TOOL, {Paths::map(storedPath)});
    const char* verdict = nullptr;
    switch (status) {
    case 110: verdict = "Equal"; break;
    case 111: verdict = "Higher"; break;
    case 112: verdict = "Lower"; break;
    default: break;
    }
    if (verdict == nullptr) {
        NRV_LOG_ERROR("[CMDCTRLR] Database version check answered [%d]", status);
        answer.setError(VERSION_CHECK_FAILED, 500);
        return answer;
    }
    answer.setSuccess();
    answer.setResult(verdict);
    return answer;
}

struct OemStep {
    const char* tool;
    bool oemConfigSet;
    const char* tag;
    const char* infoLog;
    const char* failedUpdateLog;
};

const OemStep SAVE_OEM = {"save_oem", true, "[CMD][SAVE_OEM]",
                          "[CMD][SAVE_OEM] Attempting to save current settings as OEM Defaults.",
                          "[CMD][SAVE_OEM] Failed updating System collection after saving to OEM partition"};
const OemStep CLEAN_OEM = {"clean_oem", false, "[CMD][CLEAN_OEM]",
                           "[CMD][CLEAN_OEM] Attempting to clean OEM partition.",
                           "[CMD][CLEAN_OEM] Failed updating System collection after cleaning OEM partition"};

// Runs the OEM tool and records the outcome in the system model. A failed
// tool leaves "oemConfigSet" as it was, so the flag keeps telling the truth
// about the partition.
void runOemStep(const OemStep& step, Response& response) {
    NRV_LOG_INFO("%s", step.infoLog);
    std::string output;
    const int status = NRV::System::execute(step.tool, {}, output);
    if (status != 0) {
        NRV_LOG_ERROR("%s [%s] failed [%d]", step.tag, step.tool, status);
        response.setError(toolMessage(output), 500);
        return;
    }
    // The flag follows the partition, which the tool has already changed:
    // it is not a pending change of the configuration.
    const ModifiedFlagKeeper keeper;
    System system;
    system[SystemRecord::KEY_OEM_CONFIG_SET] = step.oemConfigSet;
    if (!system.validateAndSave()) {
        NRV_LOG_ERROR("%s", step.failedUpdateLog);
        NRV_LOG_ERROR("%s [%s][%d]", step.tag, system.getError().c_str(), system.getErrorCode());
    }
}

}  // namespace

void CommandController::uploadConfiguration(const Json::Value& data, const Json::Value& request,
                                            const std::string&) {
    const NRV::API::Session session = sessionOf(request);
    CommandNotifier& notifier = Notifiers::instance().getCommandNotifier();
    NRV_LOG_INFO("[CMDCTRLR] Receiving Configuration Upload");
    notifier.notifyConfigUploadStarted(session);
    if (!hasFiles(data)) {
        response.setError(MISSING_FILE, 400);
        notifier.notifyConfigUploadFailed();
        return;
    }
    response = NRV::API::SessionHandler::handleUpload(data, request, importConfiguration);
    if (isUnhandled(response)) response.setError(UPLOAD_FAILED, 500);
    if (response.isSuccess()) {
        notifier.notifyConfigUploadSucceeded();
        // The next start loads the imported configuration.
        scheduleReboot();
    } else {
        notifier.notifyConfigUploadFailed();
    }
    response[Response::KEY_TYPE] = "upload";
}

void CommandController::downloadConfiguration(const Json::Value&, const Json::Value& request, const std::string&) {
    const NRV::API::Session session = sessionOf(request);
    CommandNotifier& notifier = Notifiers::instance().getCommandNotifier();
    NRV_LOG_INFO("[CMDCTRLR] Offering Configurations Download");
    notifier.notifyConfigDownloadStarted(session);

    const System system;
    const std::string name = API::plainFileName("config_" + system.buildFileTag() + ".tar.gz");
    const API::DownloadPlace place(name);
    if (!place.ready()) {
        response.setError(DOWNLOAD_FAILED, 500);
        notifier.notifyConfigDownloadFailed();
        return;
    }
    // The download's folder is its only secret: the line names the file alone.
    NRV_LOG_DEBUG("Creating Config Download: %s %s", EXPORT_TOOL, name.c_str());
    std::string output;
    const int status = NRV::System::execute(EXPORT_TOOL, {place.mappedFile()}, output);
    if (status != 0) {
        NRV_LOG_ERROR("[CMDCTRLR] Configuration export failed [%d]", status);
        // Whatever the tool left is not a download.
        place.discard();
        response.setError(toolMessage(output), 400);
        notifier.notifyConfigDownloadFailed();
        return;
    }
    response[Response::KEY_TYPE] = "file";
    response[Response::KEY_FILE] = place.file();
    Json::Value workFiles(Json::arrayValue);
    workFiles.append(EXPORT_WORK_FOLDER + name);
    workFiles.append(EXPORT_WORK_FILE);
    response[Response::KEY_FILES] = workFiles;
    place.removeLater();
    notifier.notifyConfigDownloadSucceeded();
}

void CommandController::checkDatabaseVersion(const Json::Value& data, const Json::Value& request,
                                             const std::string&) {
    NRV_LOG_INFO("[CMDCTRRLR] Checking System Configuration");
    if (!hasFiles(data)) {
        response.setError(MISSING_FILE, 400);
        return;
    }
    response = NRV::API::SessionHandler::handleUpload(data, request, compareDatabaseVersion);
    if (isUnhandled(response)) response.setError(UPLOAD_FAILED, 500);
    response[Response::KEY_TYPE] = "upload";
}

void CommandController::saveOemDefaults(const Json::Value&, const Json::Value&, const std::string&) {
    runOemStep(SAVE_OEM, response);
}

void CommandController::cleanOemDefaults(const Json::Value&, const Json::Value&, const std::string&) {
    runOemStep(CLEAN_OEM, response);
}

}  // namespace GWX
}  // namespace NRV
