// Installing a custom application package: announce its size, upload it to
// its staging name, then have the application manager install it in the
// background.
#include <cerrno>
#include <cstring>
#include <vector>

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/apps/CustomAppsConfig.h"
#include "controllers/apps/CustomAppsController.h"
#include "controllers/command/CommandControllers.h"
#include "controllers/command/StagedCustomApps.h"
#include "controllers/command/UploadFrame.h"

namespace NRV {
namespace GWX {

namespace {

using NRV::API::Response;

// Folder whose free space the announced package size is measured against in appPreUpload.
const char* const FREE_SPACE_FOLDER = "/var/tmp";

// Upload handler given to runUpload, which receives the client's file name and the stored upload's
// path. A name that is not plain and a failed move are both answered 500, so the client cannot
// tell them apart.
Response stageApplication(const std::string& fileName, const std::string& storedPath, const Json::Value&) {
    Response answer;
    // The staging name must stay a file of the staging folder.
    if (!UploadFrame::isPlainFileName(fileName)) {
        answer.setError("Failed to move custom app file to staging location.", 500);
        return answer;
    }
    // The logged rename text only describes the move for the log; the move itself is done by
    // StagedCustomApps.
    NRV_LOG_INFO("[CMDCTRLR][CUSTOM-APP-UPLOAD-CALLBACK] About to run command: %s",
                 NRV::Text::forLog("rename " + storedPath + " " + fileName).c_str());
    // An empty result from stage counts as failure, and the logged error text is whatever errno
    // that call left behind.
    if (StagedCustomApps::instance().stage(storedPath, fileName).empty()) {
        NRV_LOG_ERROR("[CMDCTRLR][CUSTOM-APP-UPLOAD-CALLBACK] mv command failed : %s", std::strerror(errno));
        answer.setError("Failed to move custom app file to staging location.", 500);
        return answer;
    }
    answer.setSuccess();
    return answer;
}

// A member that is missing, null, a number or an empty string fails, so an appId sent as a number
// is refused rather than converted.
bool isNonEmptyText(const Json::Value& value) { return value.isString() && !value.asString().empty(); }

}  // namespace

void CommandController::appPreUpload(const Json::Value& data, const Json::Value&, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR][PRE-CUSTOM-APP-UPLOAD] Pre Upload of Custom App");
    NRV_LOG_INFO("[CMDCTRLR][PRE-CUSTOM-APP-UPLOAD] Pre Upload Info: %s",
                 NRV::Text::forLog(data.toStyledString()).c_str());
    const UploadFrame::PreUpload run = UploadFrame::runPreUploadTool(
        "custom_app_pre_upload", data, "[CMDCTRLR][PRE-CUSTOM-APP-UPLOAD]", "Custom app");
    const int status = run.status;
    const bool sized = run.sized;
    const uint64_t size = run.size;
    // Tool status picks the text, always answered 400: 127 or 91 gives the could-not-execute text,
    // 98 the not-enough-space text, and any other non-zero status the generic failure text. For
    // example, status 98 answers 400 with the space text.
    if (status != 0) {
        std::string text = "Custom app pre-upload procedure failed.";
        if (status == 127 || status == 91) {
            text = "Failed to execute the custom_app_pre_upload command.";
        } else if (status == 98) {
            text = "Failed to start the load. There is not enough space available on the device to perform the "
                   "custom app upload.";
        }
        response.setError(text, 400);
        NRV_LOG_ERROR("[CMDCTRLR][PRE-CUSTOM-APP-UPLOAD] %s (exit status = %d)", text.c_str(), status);
        return;
    }
    uint64_t free = 0;
    // This check runs only when the tool reported a size and the free space could be read; if
    // reading fails the upload goes on. Equal sizes count as too little: size 500 with 500 free
    // answers 409, while 499 passes.
    if (sized && getFreeSpace(FREE_SPACE_FOLDER, free) && size >= free) {
        NRV_LOG_ERROR("[CMDCTRLR][PRE-CUSTOM-APP-UPLOAD] Not enough space for custom app upload. Needed: %lu, "
                      "free: %lu",
                      static_cast<unsigned long>(size), static_cast<unsigned long>(free));
        response.setError("Failed to start the upload. There is not enough space available on the device to perform "
                          "the custom app upload.",
                          409);
    }
}

void CommandController::appUpload(const Json::Value& data, const Json::Value& request, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR][CUSTOM-APP-UPLOAD] Begin: Custom App Upload");
    // Passes the texts for a missing and for a failed package, and stageApplication as the step
    // that moves the stored upload to its staging name.
    runUpload(data, request, "Custom app upload check failed. The custom app package is missing.",
              "Failed to upload the custom app package. Please try again.", true, stageApplication);
    NRV_LOG_INFO("[CMDCTRLR][CUSTOM-APP-UPLOAD] Completed: Custom App Upload");
}

void CommandController::appInstall(const Json::Value& data, const Json::Value&, const std::string&) {
    const CustomAppsConfig settings;
    NRV_LOG_INFO("[CMDCTRLR][CUSTOM-APP-INSTALL] Begin: Custom App Install");
    // A body that is not an object yields null here, so the checks below answer 400.
    const Json::Value& info = data.isObject() ? data["info"] : Json::Value::null;
    if (!info.isObject() || !isNonEmptyText(info["appId"]) || !isNonEmptyText(info["appName"]) ||
        !isNonEmptyText(info["appFile"])) {
        response.setError("Custom App Install could not determine appId and appName", 400);
        return;
    }
    const std::string appId = info["appId"].asString();
    const std::string appFile = info["appFile"].asString();
    if (!CustomAppsController::isValidAppId(appId)) {
        response.setError("Invalid App ID. App ID cannot be empty and must only contain hexadecimal digits.", 400);
        return;
    }
    // The package must be one that the upload staged.
    if (!UploadFrame::isPlainFileName(appFile)) {
        response.setError("Invalid App File. The app file must be a plain file name.", 400);
        return;
    }
    // Each value is its own element of the argument list; --noAppBackup and --appfile are appended
    // after these.
    std::vector<std::string> arguments = {"app-manager", "--command", "local", "--apptype", "CUSTOM", "--appid",
                                          appId, "--appname", info["appName"].asString()};
    if (!settings.isBackupOnInstall()) arguments.push_back("--noAppBackup");
    // Only a package that this process staged itself reaches the manager.
    const std::string staged = StagedCustomApps::instance().pathOf(appFile);
    // An empty path is answered 500 and nothing is run.
    if (staged.empty()) {
        NRV_LOG_ERROR("[CMDCTRLR][CUSTOM-APP-INSTALL] No folder for the staged custom apps");
        response.setError("Failed to install custom app.", 500);
        return;
    }
    arguments.push_back("--appfile");
    arguments.push_back(Paths::map(staged));
    std::string line;
    // Joined only for the log, with a trailing space; the manager gets the vector itself.
    for (const std::string& argument : arguments) line += argument + " ";
    NRV_LOG_INFO("[CMDCTRLR][CUSTOM-APP-INSTALL] Running App Install Command: %s",
                 NRV::Text::forLog(line).c_str());
    std::string output;
    // Only a zero status from nrv-exec-bg counts as success; otherwise its output is logged and
    // the client gets 500.
    if (NRV::System::execute("nrv-exec-bg", arguments, output) != 0) {
        NRV_LOG_ERROR("[CMDCTRLR][CUSTOM-APP-INSTALL] app-manager command failed : %s",
                      NRV::Text::forLog(output).c_str());
        response.setError("Failed to install custom app.", 500);
        return;
    }
    NRV_LOG_INFO("[CMDCTRLR][CUSTOM-APP-INSTALL] Completed: Custom App Install command");
}

}  // namespace GWX
}  // namespace NRV
