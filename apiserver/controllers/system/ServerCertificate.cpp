/*
 * Serves the "certificate" entry point. A GET either lists the sub-keys or dumps the installed
 * certificate through `openssl x509 -text`. A POST to "upload" or "create" first produces a
 * candidate file, either copied from an uploaded file or generated by `openssl req`, then checks
 * it where needed and installs it. Installing copies the current server file to the
 * previous-certificate file, copies the candidate over the server file and creates an update
 * marker; while that marker exists, getServicesToRestart asks for a system restart. Failures are
 * reported as a Status, which failWith turns into a message and an HTTP code.
 */
#include "controllers/system/ServerCertificate.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <vector>

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "core/CommandNotifier.h"
#include "core/ConfigurationDatabase.h"
#include "core/JsonPath.h"
#include "core/Notifiers.h"
#include "session/Session.h"
#include "session/SessionHandler.h"

namespace NRV {
namespace GWX {

namespace {

const char* const ENTRY_POINT = "certificate";
const char* const KEY_FILES = "files";
const char* const KEY_SESSION = "session";
const char* const TRANSPORT = "web";
const char* const ORGANISATIONAL_UNIT = "Zentra Praxilon";
const unsigned KEY_FILE_MODE = 0600;

const char* const UNKNOWN_KEY = "Unknown key has been requested.";

// Turns a board path into the path used on this host; the file constants below are passed through
// it before each use.
std::string mapped(const char* boardPath) { return Paths::map(boardPath); }

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// A refusal of the candidate check, logged with its reason.
CertificateController::Status refuse(const char* reason, CertificateController::Status status) {
    NRV_LOG_WARNING("[X509] Import: %s", reason);
    return status;
}

// openssl's output and whether it exited with 0.
bool runOpenssl(const std::vector<std::string>& arguments, std::string& output) {
    return System::execute("openssl", arguments, output) == 0;
}

// Reads a request member as text. Null or absent gives "", strings and integers give their plain
// text, and anything else gives its styled JSON. Data that is not an object gives "" for every
// member. So {"days": 30} and {"days": "30"} both give "30".
std::string textMember(const Json::Value& data, const char* member) {
    const Json::Value* value = data.isObject() ? API::findMember(data, member) : nullptr;
    if (value == nullptr || value->isNull()) return std::string();
    if (value->isString()) return value->asString();
    if (value->isIntegral()) return value->asString();
    return value->toStyledString();
}

// A subject value: the characters that openssl reads as the start of
// another field are escaped, so each value stays one field.
std::string subjectValue(const std::string& value) {
    std::string escaped;
    for (const char c : value) {
        // Example: "a/b" becomes "a\/b", so openssl does not begin a new field at the slash.
        if (c == '/' || c == '\\' || c == '+' || c == '=') escaped.push_back('\\');
        escaped.push_back(c);
    }
    return escaped;
}

bool isDigits(const std::string& text) {
    for (const char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    // Empty text counts as not a number, which the loop alone would accept; "-5" or " 5" already
    // fail in the loop.
    return !text.empty();
}

// The device's hardware address as twelve hexadecimal digits, from the first
// line of `ifconfig eth0`; "" when it has none.
std::string macText() {
    std::string output;
    System::execute("ifconfig", {"eth0"}, output);
    // Only the first line is searched, capped at 255 characters; with no newline find gives npos,
    // and min keeps 255.
    const std::string firstLine = output.substr(0, std::min(output.find('\n'), std::string::size_type(255)));
    const std::size_t found = firstLine.find("HWaddr ");
    if (found == std::string::npos) return std::string();
    std::string mac;
    // Seven skips "HWaddr " itself, and the colons are dropped, so "00:11:22:33:44:55" becomes
    // "001122334455"; any non-hex character left afterwards rejects the whole address.
    for (const char c : Text::trim(firstLine.substr(found + 7)))
        if (c != ':') mac.push_back(c);
    for (const char c : mac)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::string();
    return mac;
}

std::string hexTime() {
    char buffer[32];
    // The current Unix time in lowercase hex with no prefix. Appended to the MAC digits, it gives
    // a device two different serials for runs in different seconds.
    std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(std::time(nullptr)));
    return buffer;
}

// The result of std::remove is ignored, since a missing candidate is the usual state before an
// upload or a generation.
void removeCandidate() { std::remove(mapped(CertificateController::CANDIDATE_FILE).c_str()); }

// Copies a file, the copy written whole under its final name with mode 0600.
bool copyPrivately(const std::string& from, const std::string& to) {
    std::string content;
    // Fails when the source can't be read or the target can't be written.
    return System::readFile(from, content) && System::writeFileAtomic(to, content, KEY_FILE_MODE);
}

CommandNotifier& notifier() { return Notifiers::instance().getCommandNotifier(); }

// A request without a "session" member gives a default-built session, which the start
// notifications still receive.
API::Session requestSession(const Json::Value& request) {
    const Json::Value* session = API::findMember(request, KEY_SESSION);
    return session != nullptr ? API::Session(*session) : API::Session();
}

}  // namespace

const char* const CertificateController::SERVER_FILE = "/var/config/server.pem";
const char* const CertificateController::CANDIDATE_FILE = "/var/config/newCertificate.pem";
const char* const CertificateController::PREVIOUS_FILE = "/var/config/oldCertificate.pem";
const char* const CertificateController::TEXT_FILE = "/var/config/certificate.txt";
const char* const CertificateController::UPDATE_MARKER = "/var/run/lock/certificate_update.lock";

CertificateController::CertificateController() : Controller(Builder(ENTRY_POINT).build()) {}

// Accepts one or two '/'-separated elements and compares only the last one. "certificate" lists
// and "certificate/details" gives details, while "" or "a/b/c" is unknown. The first of two
// elements is not compared, so "x/upload" also gives KEY_UPLOAD.
CertificateController::RequestKey CertificateController::getRequestKey(const std::string& path) {
    const std::vector<std::string> elements = path.empty() ? std::vector<std::string>() : Text::split(path, '/');
    if (elements.empty() || elements.size() > 2) return KEY_UNKNOWN;
    const std::string& last = elements.back();
    if (last == "details") return KEY_DETAILS;
    if (last == "upload") return KEY_UPLOAD;
    if (last == "create") return KEY_CREATE;
    if (last == ENTRY_POINT) return KEY_LIST;
    return KEY_UNKNOWN;
}

std::string CertificateController::getErrorMessage(int status) {
    switch (status) {
    case FILE_NOT_VALID: return "Upload failed. The file is not valid.";
    case EXPIRED: return "Upload failed. The certificate has expired.";
    case NO_PRIVATE_KEY: return "Upload failed. No Private Key found for this certificate.";
    case KEY_ENCRYPTED: return "Upload failed. Private Key is encrypted.";
    case KEY_MISMATCH: return "Upload failed. Private Key does not match the certificate.";
    case WRITE_FAILED: return "Upload failed. An error occurred while writing the certificate file.";
    case READ_FAILED: return "An error occurred while reading the certificate file.";
    default: return "An undefined error occurred.";
    }
}

bool CertificateController::failWith(Status status) {
    // FILE_NOT_VALID to KEY_MISMATCH (1 to 5) describe the submitted content and answer 400;
    // WRITE_FAILED, READ_FAILED and any other value answer 500.
    response.setError(getErrorMessage(status), status >= FILE_NOT_VALID && status <= KEY_MISMATCH ? 400 : 500);
    return false;
}

// ---- Details --------------------------------------------------------------------

CertificateController::Status CertificateController::readCertificateText(std::string& text) {
    // Goes through the shell so that openssl's text dump is redirected into TEXT_FILE, with the
    // command and the target built by the System helpers. Only a result of -1 counts as a failure
    // here; any other exit goes on to reading the file.
    const std::string line = System::shellCommand("openssl", {"x509", "-in", mapped(SERVER_FILE), "-noout", "-text"}) +
                             " > " + System::shellQuote(mapped(TEXT_FILE));
    if (System::runShell(line) == -1) return READ_FAILED;
    return System::readFile(mapped(TEXT_FILE), text) ? OK : READ_FAILED;
}

// Returns the text after the first "Subject: " up to the end of that line, so "Subject: CN=x\n"
// gives "CN=x". A subject on the last line with no newline gives "".
std::string CertificateController::getSubject(const std::string& text) {
    const std::string marker = "Subject: ";
    const std::size_t start = text.find(marker);
    if (start == std::string::npos) return std::string();
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) return std::string();
    return text.substr(start + marker.size(), end - start - marker.size());
}

void CertificateController::getValidityPeriod(const std::string& text, std::string& from, std::string& to) {
    // The same scan as getSubject, with a label put in front: the "Not Before: " line gives "From
    // " followed by the rest of that line. The "Not After :" marker keeps the space before the
    // colon, as openssl prints it.
    const auto line = [&text](const std::string& marker, const char* replacement) {
        const std::size_t start = text.find(marker);
        if (start == std::string::npos) return std::string();
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) return std::string();
        return replacement + text.substr(start + marker.size(), end - start - marker.size());
    };
    from = line("Not Before: ", "From ");
    to = line("Not After : ", "To ");
}

bool CertificateController::doGet(const std::string& path, const Json::Value&) {
    // Success is set first, so each branch only has to overwrite it on an error.
    response.setSuccess();
    switch (getRequestKey(path)) {
    case KEY_LIST: {
        Json::Value keys(Json::arrayValue);
        for (const char* key : {"details", "create", "upload"}) keys.append(key);
        response.setResult(ENTRY_POINT, keys);
        return true;
    }
    case KEY_DETAILS: {
        std::string text;
        // Any read problem is answered as READ_FAILED with 500.
        if (readCertificateText(text) != OK) return failWith(READ_FAILED);
        Json::Value result(Json::objectValue);
        std::string from;
        std::string to;
        getValidityPeriod(text, from, to);
        result["credentials"] = getSubject(text);
        result["periodFrom"] = from;
        result["periodTo"] = to;
        result["details"] = text;
        response.setResult(result);
        return true;
    }
    default:
        response.setError(UNKNOWN_KEY, 400);
        return false;
    }
}

// ---- Generation -------------------------------------------------------------------

bool CertificateController::generateSelfSigned(const Json::Value& data, Status& status) {
    // days is optional. When given it must be all digits: "30" passes, while "-1" or 1.5 gets 400
    // before openssl runs.
    const std::string days = textMember(data, "days");
    if (!days.empty() && !isDigits(days)) {
        response.setError("[days] must be a whole number of days", 400);
        return false;
    }
    // The OU value is fixed and the other fields come from the request, escaped. An absent member
    // leaves an empty field such as "/C=", and emailAddress is added only when it is present.
    std::string subject = "/C=" + subjectValue(textMember(data, "country")) +
                          "/ST=" + subjectValue(textMember(data, "state")) +
                          "/L=" + subjectValue(textMember(data, "locality")) + "/OU=" + ORGANISATIONAL_UNIT +
                          "/O=" + subjectValue(textMember(data, "organization")) +
                          "/CN=" + subjectValue(textMember(data, "commonName"));
    const std::string email = textMember(data, "emailAddress");
    if (!email.empty()) subject += "/emailAddress=" + subjectValue(email);

    const std::string candidate = mapped(CANDIDATE_FILE);
    // The serial is "0x", then the MAC digits, then the time in hex; with no MAC it is the time
    // alone. -nodes leaves the key unencrypted, which checkCertificateFile would otherwise refuse.
    // Key and certificate both go into the one candidate file.
    std::vector<std::string> arguments = {"req", "-x509", "-nodes", "-set_serial", "0x" + macText() + hexTime()};
    if (!days.empty()) arguments.insert(arguments.end(), {"-days", days});
    arguments.insert(arguments.end(), {"-subj", subject, "-batch", "-newkey", "rsa:2048", "-keyout", candidate,
                                       "-out", candidate});
    // The key is written with the process's umask: close it to others before
    // anything else can read it, and refuse a run that did not finish.
    const mode_t previous = ::umask(077);
    const int result = System::execute("openssl", arguments);
    ::umask(previous);
    // A failed run is reported through status, and the method still returns true; false is kept
    // for request errors that have already set their own 400 response.
    if (result != 0) {
        NRV_LOG_WARNING("[X509] Generation: openssl req failed (%d)", result);
        removeCandidate();
        status = WRITE_FAILED;
        return true;
    }
    ::chmod(candidate.c_str(), KEY_FILE_MODE);
    status = OK;
    return true;
}

// ---- Check and install --------------------------------------------------------------

CertificateController::Status CertificateController::checkCertificateFile(const std::string& content) {
    // The text checks run before any openssl call, so header problems get their own status. The
    // RSA key header is looked for before the generic one, and "ENCRYPTED" anywhere after the key
    // start counts as an encrypted key.
    if (content.empty()) return refuse("empty certificate", FILE_NOT_VALID);
    const std::size_t begin = content.find("BEGIN CERTIFICATE");
    if (begin == std::string::npos) return refuse("no begin certificate header", FILE_NOT_VALID);
    if (content.find("END CERTIFICATE", begin) == std::string::npos)
        return refuse("no end certificate header", FILE_NOT_VALID);
    std::size_t keyStart = content.find("BEGIN RSA PRIVATE KEY");
    if (keyStart == std::string::npos) keyStart = content.find("BEGIN PRIVATE KEY");
    if (keyStart == std::string::npos) return refuse("no begin key header", NO_PRIVATE_KEY);
    if (content.find("ENCRYPTED", keyStart) != std::string::npos) return refuse("key is encrypted", KEY_ENCRYPTED);
    // Either end marker is accepted, whichever begin marker was found.
    if (content.find("END RSA PRIVATE KEY", keyStart) == std::string::npos &&
        content.find("END PRIVATE KEY", keyStart) == std::string::npos)
        return refuse("no end key header", NO_PRIVATE_KEY);

    const std::string candidate = mapped(CANDIDATE_FILE);
    std::string output;
    // The certificate must verify against the certificates of its own file:
    // self-signed, or carrying its whole chain.
    if (!runOpenssl({"verify", "-CAfile", candidate, candidate}, output)) {
        NRV_LOG_WARNING("[X509] Import: certificate not valid");
        // Expiry is tested only after verify fails. -checkend 0 prints "Certificate will expire"
        // for a certificate already past its end, which selects EXPIRED over FILE_NOT_VALID.
        runOpenssl({"x509", "-checkend", "0", "-noout", "-in", candidate}, output);
        if (contains(output, "Certificate will expire")) return refuse("certificate expired", EXPIRED);
        return FILE_NOT_VALID;
    }
    // The key must make `openssl rsa -check` both exit with 0 and print "key ok"; a key that
    // openssl rsa can't read also fails here as NO_PRIVATE_KEY.
    if (!runOpenssl({"rsa", "-noout", "-in", candidate, "-check"}, output) || !contains(output, "key ok"))
        return refuse("bad private key", NO_PRIVATE_KEY);
    std::string certificateModulus;
    if (!runOpenssl({"x509", "-noout", "-modulus", "-in", candidate}, certificateModulus) || certificateModulus.empty())
        return refuse("certificate modulus error", KEY_MISMATCH);
    std::string keyModulus;
    if (!runOpenssl({"rsa", "-noout", "-modulus", "-in", candidate}, keyModulus) || keyModulus.empty())
        return refuse("key modulus error", KEY_MISMATCH);
    // Key and certificate count as a pair only when both printed "Modulus=..." lines are the same
    // string.
    if (certificateModulus != keyModulus) return refuse("key doesn't match the certificate", KEY_MISMATCH);
    NRV_LOG_INFO("[X509] Import: certificate file is valid");
    return OK;
}

// The marker file's existence alone is the pending state; nothing in this file removes it.
bool CertificateController::isUpdatePending() { return System::fileExists(mapped(UPDATE_MARKER)); }

void CertificateController::setUpdatePending() {
    const std::string marker = mapped(UPDATE_MARKER);
    Paths::makeDirectories(Paths::map("/var/run/lock"));
    // Only creates an empty file: "w" creates or truncates it, and "e" is the glibc close-on-exec
    // flag. A failure to open it is ignored.
    std::FILE* file = std::fopen(marker.c_str(), "we");
    if (file != nullptr) std::fclose(file);
}

// While an install waits for its reboot the web server still uses the
// certificate kept as the previous one: that copy stays as it is.
CertificateController::Status CertificateController::installNewCertificate() {
    // The backup is taken only when no install is pending and a server file exists. Example:
    // install A, then install B before the reboot, and PREVIOUS_FILE still holds the certificate
    // from before A. The candidate is copied, not moved.
    const std::string server = mapped(SERVER_FILE);
    if (!isUpdatePending() && System::fileExists(server) && !copyPrivately(server, mapped(PREVIOUS_FILE)))
        return WRITE_FAILED;
    if (!copyPrivately(mapped(CANDIDATE_FILE), server)) return WRITE_FAILED;
    setUpdatePending();
    Database::instance().setModified(true);
    return OK;
}

// ---- Requests ---------------------------------------------------------------------

bool CertificateController::upload(const Json::Value& data, const Json::Value& request) {
    // Uploaded files must arrive under data["files"]; without that member no file is touched.
    if (!data.isObject() || !data.isMember(KEY_FILES)) {
        response.setError("Missing certificate file. Files must be posted.", 400);
        return false;
    }
    // Removing the old candidate first means the content checked below can only come from this
    // upload.
    removeCandidate();
    const API::Response copied = API::SessionHandler::handleUpload(
        data, request, [](const std::string&, const std::string& boardPath, const Json::Value&) {
            const std::string stored = Paths::map(boardPath);
            API::Response answer;
            struct stat info;
            // The limit is 20480 bytes, shown as "20KB" in the message. A file whose stat fails is
            // not size-checked and goes on to the copy.
            if (::stat(stored.c_str(), &info) == 0 && static_cast<uint64_t>(info.st_size) > MAX_UPLOAD_SIZE) {
                answer.setError("File size larger than " + std::to_string(MAX_UPLOAD_SIZE / 1024) + "KB limit.", 400);
                return answer;
            }
            const std::string candidate = mapped(CANDIDATE_FILE);
            // umask 077 makes cp create the candidate without group or other access, and chmod
            // then sets exactly 0600.
            const mode_t previous = ::umask(077);
            const int result = System::execute("cp", {"-f", stored, candidate});
            ::umask(previous);
            if (result != 0) {
                answer.setError("An error occurred while copying the file.", 500);
                return answer;
            }
            ::chmod(candidate.c_str(), KEY_FILE_MODE);
            answer.setSuccess();
            return answer;
        });
    // A status left at STATUS_UNKNOWN becomes a 500 upload error; an error set by the handler or
    // the callback is passed on unchanged.
    if (copied[API::Response::KEY_STATUS] == Json::Value(API::Response::STATUS_UNKNOWN)) {
        response.setError("Error handling file upload.", 500);
        return false;
    }
    if (copied.isError()) {
        response = copied;
        return false;
    }
    std::string content;
    // If the candidate can't be read, content stays empty and the check refuses it as
    // FILE_NOT_VALID.
    System::readFile(mapped(CANDIDATE_FILE), content);
    const Status checked = checkCertificateFile(content);
    if (checked != OK) return failWith(checked);
    const Status installed = installNewCertificate();
    if (installed != OK) return failWith(installed);
    response.setSuccess();
    return true;
}

bool CertificateController::create(const Json::Value& data) {
    // generateSelfSigned returns false only after writing its own 400 response, which is kept as
    // it is.
    removeCandidate();
    Status status = OK;
    if (!generateSelfSigned(data, status)) return false;
    if (status != OK) return failWith(status);
    status = installNewCertificate();
    if (status != OK) return failWith(status);
    response.setSuccess();
    return true;
}

bool CertificateController::doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) {
    // The session goes only to the start notifications. The outcome notifications carry "web" for
    // uploads and nothing for generation.
    const API::Session session = requestSession(request);
    response.setSuccess();
    switch (getRequestKey(path)) {
    case KEY_UPLOAD: {
        notifier().notifyCertificateUploadStarted(session);
        const bool uploaded = upload(data, request);
        if (uploaded) notifier().notifyCertificateUploadSucceeded(TRANSPORT);
        else notifier().notifyCertificateUploadFailed(TRANSPORT);
        // The type member is set whether or not the upload succeeded, so a passed-on error
        // response carries it too.
        response[API::Response::KEY_TYPE] = "upload";
        return uploaded;
    }
    case KEY_CREATE: {
        notifier().notifyCertificateGenerateStarted(session);
        const bool created = create(data);
        if (created) notifier().notifyCertificateGenerateSucceeded();
        else notifier().notifyCertificateGenerateFailed();
        return created;
    }
    default:
        response.setError(UNKNOWN_KEY, 400);
        return false;
    }
}

// Asks for a system restart exactly while an installed certificate is pending; the arguments are
// not read.
ApplyRules::ServiceList CertificateController::getServicesToRestart(const Json::Value&, const Json::Value&,
                                                                    const Json::Value&) {
    ApplyRules::ServiceList services;
    if (isUpdatePending()) services.insert(ApplyRules::SYSTEM);
    return services;
}

}  // namespace GWX
}  // namespace NRV
