/*
 * Sends one mail through qmail after checking the request against the stored SMTP settings. send
 * checks that SMTP is enabled and that a sender and a recipient are present. It then checks that
 * the request's fields have the right form, that the attachments resolve inside the attachment
 * folders and that the qmail daemons run. Only then does deliver write the mail text and the
 * uuencoded attachments to a temporary file and pipe it into qmail-inject. Every refusal is a
 * Result with an HTTP-style code and a text.
 */
#include "controllers/system/MailOutbox.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>

#include "controllers/system/Smtp.h"

namespace NRV {
namespace GWX {
namespace MailOutbox {

namespace {

const char* const QMAIL_BIN = "/var/qmail/bin";
const char* const QMAIL_INJECT = "/var/qmail/bin/qmail-inject";
const char* const MAIL_FILE_FOLDER = "/tmp";
const char* const UUENVIEW = "uuenview";
// Attachments may only come from the folders where the board's programs
// and uploads leave files for mailing.
const char* const ATTACHMENT_FOLDERS[] = {"/tmp", "/var/tmp"};
const char* const QMAIL_PROCESSES[] = {"qmail-send", "qmail-lspawn", "qmail-rspawn", "qmail-clean"};

// Wraps a code and a text into a Result.
Result refuse(uint32_t code, const std::string& text) { return Result{code, text}; }

bool holdsLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

std::string realPath(const std::string& path) {
    char resolved[PATH_MAX];
    // Empty when the path does not exist or cannot be resolved; links and "." or ".." elements are
    // resolved, so the folder test below sees the final target.
    return ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : std::string();
}

// The attachment's real path when it is a regular file inside one of the
// attachment folders, else "".
std::string checkedAttachment(const std::string& boardPath) {
    // Relative paths are refused before mapping.
    if (boardPath.empty() || boardPath[0] != '/') return std::string();
    const std::string file = realPath(NRV::Paths::map(boardPath));
    struct stat info;
    if (file.empty() || ::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::string();
    for (const char* folder : ATTACHMENT_FOLDERS) {
        const std::string root = realPath(NRV::Paths::map(folder));
        // The folder is resolved too and compared with a trailing "/", so a file in "/tmpx" does
        // not count as inside "/tmp".
        if (!root.empty() && file.compare(0, root.size() + 1, root + "/") == 0) return file;
    }
    return std::string();
}

// The request's form: texts where texts belong, no line break in a header,
// attachments that are files the board may mail.
Result checkRequest(const Json::Value& request, const std::string& sender, std::vector<std::string>& attachments) {
    for (const char* key : {SmtpKeys::TO, SmtpKeys::SUBJECT, SmtpKeys::BODY})
        if (!request[key].isString()) return refuse(400, std::string("[") + key + "] must be a string");
    for (const char* key : {SmtpKeys::TO, SmtpKeys::SUBJECT})
        if (holdsLineBreak(request[key].asString()))
            return refuse(400, std::string("[") + key + "] must not contain a line break");
    if (holdsLineBreak(sender))
        return refuse(400, std::string("[") + SmtpKeys::SOURCE_EMAIL_ADDRESS + "] must not contain a line break");
    const Json::Value& list = request[SmtpKeys::ATTACHMENTS];
    // A missing attachments member means no attachments, and so does an empty array.
    if (list.isNull()) return Result{200, std::string()};
    if (!list.isArray()) return refuse(400, "[attachments] must be an array");
    for (const Json::Value& element : list) {
        if (!element.isString()) return refuse(400, "[attachments] must hold file paths");
        const std::string file = checkedAttachment(element.asString());
        if (file.empty())
            return refuse(400, "[attachments] " + element.asString() + " is not a file under /tmp or /var/tmp");
        attachments.push_back(file);
    }
    return Result{200, std::string()};
}

bool qmailIsRunning() {
    for (const char* process : QMAIL_PROCESSES)
        if (NRV::System::execute("pgrep", {process}) != 0) return false;
    return true;
}

bool writeAll(int descriptor, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = ::write(descriptor, text.data() + written, text.size() - written);
        // After a partial write the loop goes on with the rest; a return of zero or an error ends
        // it as a failure.
        if (count <= 0) return false;
        written += static_cast<std::size_t>(count);
    }
    return true;
}

// Writes the mail and hands it to qmail-inject; the temporary file is gone
// afterwards whatever happened.
Result deliver(const std::string& text, const std::vector<std::string>& attachments, const std::string& sender) {
    std::string path = NRV::Paths::map(MAIL_FILE_FOLDER) + "/email.XXXXXX";
    // mkostemp replaces the six X in path in place, so from here on path names the created file.
    const int descriptor = ::mkostemp(&path[0], O_CLOEXEC);  // owner only (0600)
    if (descriptor < 0) {
        NRV_LOG_DEBUG("[SMTP] The command is failed.");
        return refuse(500, "The email could not be written");
    }
    Result result{200, std::string()};
    bool written = writeAll(descriptor, text);
    for (const std::string& file : attachments) {
        std::string encoded;
        // After a failed write no further attachment is encoded.
        if (!written) break;
        if (NRV::System::execute(UUENVIEW, {file}, encoded) != 0) {
            result = refuse(500, "The attachment could not be encoded");
            break;
        }
        written = writeAll(descriptor, encoded);
    }
    // A failing close also marks the mail as unwritten.
    if (::close(descriptor) != 0) written = false;
    // An earlier encoding refusal keeps its own text.
    if (!written && result.code == 200) result = refuse(500, "The email could not be written");
    if (result.code == 200) {
        // The qmail bin folder comes first in PATH for this one command, every argument is
        // shell-quoted, and the mail file is fed on standard input.
        const std::string line = "PATH=" + NRV::System::shellQuote(NRV::Paths::map(QMAIL_BIN)) + ":\"$PATH\"; " +
                                 NRV::System::shellCommand(QMAIL_INJECT, {"-f", sender}) + " < " +
                                 NRV::System::shellQuote(path);
        // Whatever the outcome, the temporary file is unlinked before returning.
        const int status = NRV::System::runShell(line);
        if (status != 0) {
            if (status == -1) NRV_LOG_DEBUG("[SMTP] The command is failed.");
            NRV_LOG_ERROR("[SMTP] qmail-inject did not take the email (status %d)", status);
            result = refuse(500, "The email could not be handed to qmail");
        }
    }
    ::unlink(path.c_str());
    return result;
}

}  // namespace

std::string mailText(const std::string& to, const std::string& from, const std::string& subject,
                     const std::string& body) {
    // For example to "T", from "F", subject "Hi" and body "Text" give "To: T\nFrom: F\nSubject:
    // Hi\nText\n".
    return "To: " + to + "\nFrom: " + from + "\nSubject: " + subject + "\n" + body + "\n";
}

Result send(const Smtp& settings, const Json::Value& request) {
    const Json::Value& enabled = settings[SmtpKeys::ENABLED];
    // A missing or non-boolean enabled setting counts as disabled.
    if (!enabled.isBool() || !enabled.asBool())
        return refuse(405, "SMTP is disabled and email cannot be sent. Enable SMTP to send email messages");
    const Json::Value& sender = settings[SmtpKeys::SOURCE_EMAIL_ADDRESS];
    if (!sender.isString() || sender.asString().empty()) return refuse(404, "Zentra Praxilon email address empty");
    // A request that is not an object has no recipient and is refused with 404.
    const Json::Value& to = request.isObject() ? request[SmtpKeys::TO] : Json::Value::nullSingleton();
    // A recipient that is present but not a string passes here and is then refused with 400 by
    // checkRequest.
    if (to.isNull() || (to.isString() && to.asString().empty()))
        return refuse(404, "Destination email address is empty");

    std::vector<std::string> attachments;
    const Result checked = checkRequest(request, sender.asString(), attachments);
    if (checked.code != 200) return checked;
    // The daemons are checked only after the request has passed, and nothing is written before
    // deliver.
    if (!qmailIsRunning()) return refuse(404, "The Qmail is still not running and the test email cannot be sent.");
    return deliver(mailText(to.asString(), sender.asString(), request[SmtpKeys::SUBJECT].asString(),
                            request[SmtpKeys::BODY].asString()),
                   attachments, sender.asString());
}

}  // namespace MailOutbox
}  // namespace GWX
}  // namespace NRV
