// Upgrading the gateway's own firmware in three steps: announce the package
// (the services that an upgrade does without are stopped), upload it for the
// board's check, then install the checked image. The board tools give their
// verdict by exit status; a failed step starts the services again. The
// checked image waits for the upgrade in a folder of its own
// (CheckedFirmwareImage).
#include <cerrno>
#include <cstring>
#include <vector>

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/command/CheckedFirmwareImage.h"
#include "controllers/command/CommandControllers.h"
#include "controllers/command/UploadFrame.h"
#include "controllers/system/SystemSettings.h"
#include "core/CommandNotifier.h"
#include "core/JsonPath.h"
#include "core/Notifiers.h"
#include "session/Session.h"

namespace NRV {
namespace GWX {

namespace {

using NRV::API::Response;

const char* const FREE_SPACE_FOLDER = "/var/tmp";
const char* const NO_SPACE_REASON = "Not enough space available on the device to perform the firmware upgrade";
const char* const NO_SPACE_TEXT =
    "Failed to start the upgrade. There is not enough space available on the device to perform the firmware "
    "upgrade.";
const char* const BAD_PACKAGE_TEXT =
    "Unable to either decrypt the firmware update package or validate the signature on the firmware update "
    "package. Please try another file.";

CommandNotifier& notifier() { return Notifiers::instance().getCommandNotifier(); }

std::string invalidVersionText() {
    return "Firmware check failed. Invalid firmware version for [" + System()["hardwareVersion"].asString() +
           "] hardware.";
}

// What a check verdict does with the images: the new one is kept in place
// of an earlier one, the tool did not run (an earlier image stays), or the
// check failed (no image stays).
enum ImageFate { KEEP_NEW, KEEP_EARLIER, REMOVE };

// How a check verdict is answered: what becomes of the images, the reason
// reported ("" for none; invalid packages are reported apart), and the text
// of the 400 answer ("" for success).
struct CheckVerdict {
    ImageFate image;
    bool invalidPackage;
    const char* reason;
    std::string answer;
};

// The runner's status for a program that cannot be run.
const int NOT_RUN = 127;

CheckVerdict checkVerdict(int status) {
    switch (status) {
        case 96:
        case 97:
        case 100: return {KEEP_NEW, false, "", ""};
        case 92: return {REMOVE, true, "", "Firmware check failed. Invalid firmware update package."};
        case 93: return {REMOVE, false, "MD5 check failed", BAD_PACKAGE_TEXT};
        case 94: return {REMOVE, false, "Bad signature", BAD_PACKAGE_TEXT};
        case 95:
            return {REMOVE, false, "Wrong firmware for this hardware",
                    "Firmware upgrade failed. Invalid firmware update package for this hardware."};
        case 99:
            return {REMOVE, false, "Invalid device configuration",
                    "Firmware check failed. Invalid device configuration."};
        case 105:
            return {REMOVE, false, "The differential image is not compatible with the current firmware version",
                    "The differential image is not compatible with the current firmware version."};
        case 107:
            return {REMOVE, false, "The differential firmware image cannot be used",
                    "Firmware check failed. The differential firmware image cannot be used. Please perform a full "
                    "firmware upgrade."};
        case 108: return {REMOVE, false, "", invalidVersionText()};
        case NOT_RUN:
            return {KEEP_EARLIER, false, "Failed to execute command", "Failed to execute the firmware check command."};
        default: return {REMOVE, false, "Unexpected error", "Firmware check failed."};
    }
}

// Runs the check tool on the stored upload, telling it to write the image
// into a fresh folder of its own; the tool's status, NOT_RUN when no folder
// could be made for it.
int runCheckTool(const std::string& storedPath, const std::string& place) {
    if (place.empty()) {
        NRV_LOG_ERROR("[COMMAND][CHECK] No folder for the checked image could be made");
        return NOT_RUN;
    }
    const System system;
    const bool signedOnly = system["signedFirmwareValidation"].isBool() && system["signedFirmwareValidation"].asBool();
    const std::vector<std::string> arguments = {Paths::map(storedPath), Paths::map(place),
                                                signedOnly ? "true" : "false"};
    NRV_LOG_INFO("[COMMAND][CHECK] %s",
                 NRV::Text::forLog(NRV::System::shellCommand("firmware_check", arguments)).c_str());
    errno = 0;
    const int status = NRV::System::execute("firmware_check", arguments);
    const int error = errno;
    NRV_LOG_INFO("[COMMAND][CHECK] Call to system() returned: [%d] errno = [%d] error: [%s]", status, error,
                 std::strerror(error));
    return status;
}

Response checkFirmware(const std::string&, const std::string& storedPath, const Json::Value&) {
    CheckedFirmwareImage& images = CheckedFirmwareImage::instance();
    const std::string place = images.placeForCheck();
    const CheckVerdict verdict = checkVerdict(runCheckTool(storedPath, place));
    if (verdict.image == KEEP_NEW) {
        images.keep(place);
    } else {
        images.discard(place);
        if (verdict.image == REMOVE) images.drop();
    }
    if (verdict.invalidPackage) notifier().notifyFirmwareInvalid();
    if (verdict.reason[0] != '\0') notifier().notifyFirmwareUpgradeFailed(verdict.reason);
    Response answer;
    if (verdict.answer.empty()) {
        answer.setSuccess();
    } else {
        answer.setError(verdict.answer, 400);
    }
    return answer;
}

// An upgrade tool's failure: the reason reported ("" for none) and the text.
std::pair<std::string, std::string> upgradeFailure(int status) {
    switch (status) {
        case 91:
        case 127: return {"Failed to execute command", "Failed to execute the firmware upgrade command."};
        case 92: return {"Failed to execute command", "Firmware upgrade failed. Invalid firmware update package."};
        case 93: return {"MD5 check failed", BAD_PACKAGE_TEXT};
        case 94: return {"Bad signature", BAD_PACKAGE_TEXT};
        case 95:
            return {"Wrong firmware for this hardware",
                    "Firmware upgrade failed. Invalid firmware for this hardware."};
        case 98: return {NO_SPACE_REASON, NO_SPACE_TEXT};
        case 106:
            return {"The differential upgrade failed.",
                    "The differential upgrade failed. Failed to create a full firmware upgrade file."};
        case 108: return {"", invalidVersionText()};
        default: return {"Unexpected error", "Firmware upgrade failed."};
    }
}

// Without a checked image no tool runs (nothing else is ever handed to it):
// the upgrade is answered as the tool's status for an invalid package.
const int NO_CHECKED_IMAGE = 92;

// Runs the upgrade tool on the checked image; the image goes once the tool
// has ended, however it ended.
int runUpgradeTool() {
    const std::string imagePath = CheckedFirmwareImage::instance().take();
    if (imagePath.empty()) {
        NRV_LOG_ERROR("[COMMAND][UPGRADE] No checked firmware image to install");
        return NO_CHECKED_IMAGE;
    }
    const std::vector<std::string> arguments = {Paths::map(imagePath)};
    NRV_LOG_INFO("[COMMAND][UPGRADE] %s",
                 NRV::Text::forLog(NRV::System::shellCommand("firmware_upgrade", arguments)).c_str());
    errno = 0;
    const int status = NRV::System::execute("firmware_upgrade", arguments);
    const int error = errno;
    NRV_LOG_INFO("[COMMAND][UPGRADE] Call to system() returned: [%d] errno = [%d] error: [%s]", status, error,
                 std::strerror(error));
    CheckedFirmwareImage::instance().discard(imagePath);
    return status;
}

Response upgradeFirmware() {
    const int status = runUpgradeTool();
    Response answer;
    if (status == 0) {
        answer.setSuccess();
        return answer;
    }
    const auto failure = upgradeFailure(status);
    if (!failure.first.empty()) notifier().notifyFirmwareUpgradeFailed(failure.first);
    answer.setError(failure.second, 400);
    return answer;
}

}  // namespace

void CommandController::firmwarePreUpgrade(const Json::Value& data, const Json::Value&, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR][PRE-UPGRADE] Pre Upgrading System Firmware");
    preUpgradeFirmware(data, true);
}

void CommandController::preUpgradeFirmware(const Json::Value& data, bool notify) {
    NRV_LOG_INFO("[CMDCTRLR][PRE-UPGRADE] Firmware Upgrade Info: %s", NRV::Text::forLog(data.toStyledString()).c_str());
    const UploadFrame::PreUpload run =
        UploadFrame::runPreUploadTool("firmware_pre_upgrade", data, "[CMDCTRLR][PRE-UPGRADE]", "Firmware");
    const int status = run.status;
    const bool sized = run.sized;
    const uint64_t size = run.size;
    if (status != 0) {
        std::string reason = "Firmware pre-upgrade procedure failed";
        std::string text = "Firmware pre-upgrade procedure failed.";
        if (status == 127 || status == 91) {
            reason = "Failed to execute the firmware pre-upgrade command";
            text = "Failed to execute the firmware pre-upgrade command.";
        } else if (status == 98) {
            reason = NO_SPACE_REASON;
            text = NO_SPACE_TEXT;
        }
        if (notify) notifier().notifyFirmwareUpgradeFailed(reason);
        NRV_LOG_ERROR("[CMDCTRLR][PRE-UPGRADE] %s (exit status = %d)", text.c_str(), status);
        response.setError(text, 400);
        return;
    }
    uint64_t free = 0;
    if (sized && getFreeSpace(FREE_SPACE_FOLDER, free) && size >= free) {
        if (notify) notifier().notifyFirmwareUpgradeFailed(NO_SPACE_REASON);
        NRV_LOG_ERROR("[CMDCTRLR][PRE-UPGRADE] Not enough space for FW upgrade. Needed: %lu, free: %lu",
                      static_cast<unsigned long>(size), static_cast<unsigned long>(free));
        response.setError(NO_SPACE_TEXT, 409);
        return;
    }
    stopServices();
}

void CommandController::firmwareCheck(const Json::Value& data, const Json::Value& request, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] Checking System Firmware");
    const UploadOutcome outcome =
        runUpload(data, request, "Firmware check failed. The firmware update package is missing.",
                  "Failed to upload the firmware update package. Please try again.", true, checkFirmware);
    if (outcome == UPLOAD_MISSING) notifier().notifyFirmwareUpgradeFailed("The firmware update package is missing");
    if (outcome == UPLOAD_NOT_HANDLED)
        notifier().notifyFirmwareUpgradeFailed("Failed to upload the firmware update package");
    if (response.isError()) startServices();
}

void CommandController::firmwareUpgrade(const Json::Value&, const Json::Value& request, const std::string&) {
    const Json::Value* session = API::findMember(request, "session");
    const NRV::API::Session caller = session != nullptr ? NRV::API::Session(*session) : NRV::API::Session();
    NRV_LOG_INFO("[CMDCTRLR] Upgrading System Firmware");
    notifier().notifyFirmwareUpgradeStarted(caller);
    response = upgradeFirmware();
    if (response.isError()) startServices();
}

}  // namespace GWX
}  // namespace NRV
