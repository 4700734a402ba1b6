// Replacing the cellular radio's firmware. Two roads: the direct flash of an
// uploaded image whose MD5 the client sends along, and the checked job that
// mirrors the system firmware steps (announce, check, start, cancel), whose
// upgrade runs on the radio interface's own thread.
#include <string>
#include <vector>

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/StrictJson.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/command/CommandControllers.h"
#include "controllers/command/CommandRequest.h"
#include "controllers/radio/SystemRadio.h"

namespace NRV {
namespace GWX {

namespace {

using NRV::API::Response;

const char* const MISSING_FILE_TEXT = "Missing upgrade file. Files must be posted.";
const char* const UPLOAD_ERROR_TEXT = "Error handling file upload.";
const char* const CHECK_FAILED = "Radio firmware check failed.";

// The file's MD5 as md5sum prints it; false when the tool fails or prints
// no digest.
bool fileDigest(const std::string& path, std::string& digest) {
    std::string output;
    // md5sum prints "<digest>  <path>", so the first field of a two-space split is the digest.
    if (NRV::System::execute("md5sum", {path}, output) != 0) return false;
    const std::vector<std::string> fields = Text::split(output, "  ");
    if (fields.empty() || fields[0].empty()) return false;
    digest = fields[0];
    return true;
}

// The digest of the stored upload against the request parameter `key`: an
// error answer, or success when they match.
Response checkDigest(const std::string& path, const Json::Value& context, const char* key,
                     const char* mismatchText) {
    // Every outcome is carried in this local Response; nothing is written to the controller's
    // response here.
    Response answer;
    std::string digest;
    if (!fileDigest(path, digest)) {
        answer.setError("Failed to calculate MD5 checksum.", 400);
        return answer;
    }
    std::string expected;
    // The expected digest is read from the request parameter named by `key` ("telitMD5" or "MD5").
    requestText(context, key, expected);
    if (digest != expected) {
        answer.setError(mismatchText, 400);
        return answer;
    }
    answer.setSuccess();
    return answer;
}

// The stored path is mapped before use; after the digest matches, telit_flash is run on the file,
// and when it fails its output becomes the 400 error text. On success the answer is still the
// success set by checkDigest.
Response flashUpload(const std::string&, const std::string& storedPath, const Json::Value& context) {
    const std::string path = Paths::map(storedPath);
    Response answer = checkDigest(path, context, "telitMD5", "MD5 check failed");
    if (answer.isError()) {
        NRV_LOG_DEBUG("[COMMAND][TELIT_UPGRADE]  MD5 check failed");
        return answer;
    }
    NRV_LOG_DEBUG("[COMMAND][TELIT_UPGRADE] telit_flash %s", path.c_str());
    std::string output;
    if (NRV::System::execute("telit_flash", {path}, output) != 0) {
        NRV_LOG_DEBUG("[COMMAND][TELIT_UPGRADE][FAILED] result : %s", NRV::Text::forLog(output).c_str());
        answer.setError(output, 400);
        return answer;
    }
    NRV_LOG_DEBUG("[COMMAND][TELIT_UPGRADE][SUCCESS] result : %s", NRV::Text::forLog(output).c_str());
    return answer;
}

// The exit statuses 91 to 96 of radio_fw_check each get their own sentence: 96, for example, gives
// "Radio firmware check failed. Not enough free space to flash the firmware." Any other non-zero
// status gets the bare text.
std::string checkFailureText(int status) {
    const std::string failed = std::string(CHECK_FAILED) + " ";
    switch (status) {
        case 91: return failed + "Failed to execute the radio firmware check command.";
        case 92: return failed + "Firmware package format is invalid or not supported.";
        case 93: return failed + "Firmware image is not compatible with the current radio.";
        case 94: return failed + "Firmware image is not compatible with the current firmware.";
        case 95: return failed + "Unable to request information from the radio.";
        case 96: return failed + "Not enough free space to flash the firmware.";
        default: return CHECK_FAILED;
    }
}

// In order: digest against "MD5", then radio_fw_check, then SystemRadio storing the image; the
// first failure ends the check with a 400.
Response checkUpload(const std::string&, const std::string& storedPath, const Json::Value& context) {
    const std::string path = Paths::map(storedPath);
    Response answer = checkDigest(path, context, "MD5", "Bad radio firmware upgrade file. MD5 mismatch");
    if (answer.isError()) return answer;

    std::string output;
    const int status = NRV::System::execute("radio_fw_check", {path}, output);
    Json::Value report;
    std::string errors;
    if (!parseStrictJson(output, report, errors)) {
        NRV_LOG_WARNING("[COMMAND] Error Parsing JSON [%s]", errors.c_str());
        // JSON that does not parse leaves a null report, which is what the result holds when the
        // check passes.
        report = Json::Value();
    }
    // The report is parsed before the status is tested, so the parse warning is logged even when
    // the check fails.
    if (status != 0) {
        answer.setError(checkFailureText(status), 400);
        return answer;
    }
    if (!SystemRadio::instance().storeFirmwareImage(path)) {
        answer.setError(CHECK_FAILED, 400);
        return answer;
    }
    // The check tool's report becomes the result for the client.
    answer.setResult(report);
    return answer;
}

}  // namespace

void CommandController::flashRadioFirmware(const Json::Value& data, const Json::Value& request, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] Upgrading Radio Firmware");
    // The stored upload is handed to flashUpload, which runs the digest check and the flash.
    runUpload(data, request, MISSING_FILE_TEXT, UPLOAD_ERROR_TEXT, true, flashUpload);
}

void CommandController::radioFirmwarePreUpgrade(const Json::Value& data, const Json::Value&, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR][PRE-UPGRADE] Pre Upgrading Radio Firmware");
    preUpgradeFirmware(data, false);
}

void CommandController::radioFirmwareCheck(const Json::Value& data, const Json::Value& request, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] Checking Radio Firmware");
    runUpload(data, request, MISSING_FILE_TEXT, UPLOAD_ERROR_TEXT, true, checkUpload);
    // Services are started again here only when the check fails; after a passing check that is
    // left to the upgrade or cancel step.
    if (response.isError()) startServices();
}

void CommandController::radioFirmwareUpgrade(const Json::Value&, const Json::Value&, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] Upgrading Radio Firmware");
    std::string message;
    // On success nothing is set here; SystemRadio carries out the upgrade.
    if (!SystemRadio::instance().startFirmwareUpgrade(message)) {
        response.setError(message, 400);
        startServices();
    }
}

void CommandController::radioFirmwareUpgradeCancel(const Json::Value&, const Json::Value&, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] Canceling Upgrading Radio Firmware");
    // A failed cancel is answered 400 with an empty error text; services are started again whether
    // the cancel works or not.
    if (!SystemRadio::instance().cancelFirmwareUpgrade()) response.setError("", 400);
    startServices();
}

}  // namespace GWX
}  // namespace NRV
