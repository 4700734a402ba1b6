/*
 * Serves the "smtp" entry point. Reads of "smtp/maillog" and "smtp/mailqueue" go to MailReports,
 * and other reads go to the base controller. Edits are checked member by member and saved through
 * a local Smtp model. Adds hand one mail, with the stored settings, to MailOutbox. Removing
 * "smtp/maillog" clears that log, and applying restarts the mail service through its init script
 * in the background.
 */
#include "controllers/system/SmtpController.h"

#include <nrv/Logger.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include <vector>

#include "controllers/system/MailOutbox.h"
#include "controllers/system/MailReports.h"
#include "controllers/system/Smtp.h"

namespace NRV {
namespace GWX {

namespace {

const char* const ENTRY_POINT = "smtp";
const char* const MODEL_NAME = "smtp";
const char* const MAILLOG = "maillog";
const char* const MAILQUEUE = "mailqueue";
const char* const SMTP_INIT_SCRIPT = "/etc/init.d/smtp";

// The report word of a path of exactly two elements, else "".
std::string reportWord(const std::string& path) {
    const std::vector<std::string> elements = NRV::Text::split(path, '/');
    // Exactly two elements means exactly one slash. "smtp/maillog" gives "maillog", while "smtp"
    // or "smtp/maillog/x" give an empty word, which matches neither report.
    return elements.size() == 2 ? elements[1] : std::string();
}

}  // namespace

SmtpController::SmtpController() : Controller(Builder(ENTRY_POINT, MODEL_NAME).build()) {}

SmtpController::~SmtpController() = default;

bool SmtpController::doGet(const std::string& path, const Json::Value& request) {
    const std::string word = reportWord(path);
    Json::Value entries;
    if (word == MAILLOG) {
        if (MailReports::readMailLog(entries) != 0) {
            response.setError("MailLog file is NULL", 404);
            return false;
        }
        response.setSuccess();
        response.setResult(entries);
        return true;
    }
    if (word == MAILQUEUE) {
        // A nonzero code still ends in true: the error text from queueFailureText and whatever
        // entries were read both go into the response.
        const int code = MailReports::readMailQueue(entries);
        if (code == 0)
            response.setSuccess();
        else
            response.setError(MailReports::queueFailureText(code), 404);
        response.setResult(entries);
        return true;
    }
    return Controller::doGet(path, request);
}

bool SmtpController::doEdit(const std::string&, const Json::Value& data, const Json::Value&) {
    if (!data.isObject()) {
        response.setError("The smtp settings must be a JSON object", 400);
        return false;
    }
    // A local model: nothing reaches storage unless every later step passes, ending with
    // validateAndSave.
    Smtp model;
    // Every member name is checked with validateSet before anything is merged. The first refused
    // name ends the edit with the model's error text and code.
    for (const std::string& key : data.getMemberNames()) {
        if (!model.validateSet(key)) {
            NRV_LOG_DEBUG("[NETINTCTRLR] Error on keys");
            response.setError(model.getError(), static_cast<uint32_t>(model.getErrorCode()));
            return false;
        }
    }
    // The merge would turn a number into text; these members must be sent
    // as text, as they are stored.
    for (const char* key : {SmtpKeys::SOURCE_EMAIL_ADDRESS, SmtpKeys::USERNAME, SmtpKeys::PASSWORD,
                            SmtpKeys::MAX_NUMBER_OF_ENTRIES}) {
        if (data.isMember(key) && !data[key].isString()) {
            NRV_LOG_DEBUG("[NETINTCTRLR] Error on update");
            response.setError(std::string("[") + key + "] must be a string", 400);
            return false;
        }
    }
    if (!model.applyUpdate(SmtpKeys::COLLECTION, data)) {
        NRV_LOG_DEBUG("[NETINTCTRLR] Error on update");
        response.setError(model.getError(), static_cast<uint32_t>(model.getErrorCode()));
        return false;
    }
    if (!model.validateAndSave()) {
        NRV_LOG_DEBUG("[NETINTCTRLR] Error on save");
        response.setError(model.getError(), static_cast<uint32_t>(model.getErrorCode()));
        return false;
    }
    response.setSuccess();
    return true;
}

bool SmtpController::doAdd(const std::string&, const Json::Value& data, const Json::Value&) {
    // Default-constructed, so it carries the stored relay settings; the mail in data is passed to
    // MailOutbox::send as it came.
    const Smtp settings;
    const MailOutbox::Result result = MailOutbox::send(settings, data);
    // Only code 200 counts as sent; any other code, with its text, becomes the response error.
    if (result.code != 200) {
        response.setError(result.text, result.code);
        return false;
    }
    response.setSuccess();
    return true;
}

bool SmtpController::doRemove(const std::string& path, const Json::Value& request) {
    if (reportWord(path) == MAILLOG) {
        MailReports::clearMailLog();
        response.setSuccess();
        return true;
    }
    return Controller::doRemove(path, request);
}

bool SmtpController::doApplyNow() {
    NRV_LOG_WARNING("[SMTP] Applying smtp configurations NOW!");
    // The trailing " &" runs the restart in the background, so the call does not wait for it. A -1
    // from runShell is only logged, and the method still reports success.
    if (NRV::System::runShell(NRV::System::shellCommand(SMTP_INIT_SCRIPT, {"restart"}) + " &") == -1)
        NRV_LOG_DEBUG("[SMTP] The command is failed.");
    return true;
}

}  // namespace GWX
}  // namespace NRV
