/*
 * Lists, adds and removes trusted CA certificates through a certificate-manager tool, with each
 * stored certificate named by its SHA-256 fingerprint. getRequestKey turns the path into a request
 * kind, and each handler accepts only its own kinds. An upload goes from the session's upload
 * handler to install. install asks openssl for the fingerprint, stages the file in a folder of its
 * own, refuses a name already in the store, hands the staged file to the tool, and removes the
 * staged copy. Removal accepts only a name of the store's exact form.
 */
#include "controllers/system/CaCertificates.h"

#include <cstdio>
#include <memory>
#include <vector>

#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "nrv/DefaultJson.h"
#include "session/SessionHandler.h"
#include "session/TemporaryFiles.h"

namespace NRV {
namespace GWX {

namespace {

const char* const ENTRY_POINT = "cacertificates";
const char* const KEY_FILES = "files";
const char* const TOOL = "nrv-cert-manager";
// The certificate is staged under its store name, which anyone can work out
// from a public certificate: in a folder of its own in the upload folder,
// never at that name in the upload folder itself.
const char* const STAGING_FOLDER = "/var/tmp";
const char* const STAGING_PREFIX = "ca-certificate.";
// 64 hex digits are the 32 bytes of a SHA-256 digest.
const std::size_t FINGERPRINT_DIGITS = 64;
const char* const STORE_EXTENSION = ".crt";

const char* const UNKNOWN_KEY = "Unknown key has been requested.";
const char* const MISSING_FILE = "Missing certificate file. Files must be posted.";

bool isUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// The result of std::remove is ignored, so a file that is already gone is no error.
void removeFile(const std::string& path) { std::remove(path.c_str()); }

}  // namespace

const char* const CACertificateController::STORE_DIRECTORY = "/var/config/ca-certificates";

CACertificateController::CACertificateController() : Controller(Builder(ENTRY_POINT).build()) {}

CACertificateController::RequestKey CACertificateController::getRequestKey(const std::string& path) {
    // For example, "cacertificates" gives KEY_LIST, "cacertificates/upload" gives KEY_UPLOAD and
    // "cacertificates/remove/<name>" gives KEY_REMOVE. With three or more parts only the second
    // part is checked. An empty path is unknown.
    const std::vector<std::string> elements = path.empty() ? std::vector<std::string>() : Text::split(path, '/');
    if (elements.size() > 2) return elements[1] == "remove" ? KEY_REMOVE : KEY_UNKNOWN;
    if (elements.size() == 2) {
        if (elements[1] == "details") return KEY_DETAILS;
        if (elements[1] == "upload") return KEY_UPLOAD;
        return KEY_UNKNOWN;
    }
    if (elements.size() == 1 && elements[0] == ENTRY_POINT) return KEY_LIST;
    return KEY_UNKNOWN;
}

bool CACertificateController::isStoreFileName(const std::string& name) {
    const std::string extension = STORE_EXTENSION;
    // A name must be exactly 68 characters: 64 upper-case hex digits, then ".crt". Lower-case hex,
    // colons or any path part fail.
    if (name.size() != FINGERPRINT_DIGITS + extension.size()) return false;
    if (name.compare(FINGERPRINT_DIGITS, std::string::npos, extension) != 0) return false;
    for (std::size_t i = 0; i < FINGERPRINT_DIGITS; ++i)
        if (!isUpperHex(name[i])) return false;
    return true;
}

bool CACertificateController::doGet(const std::string& path, const Json::Value&) {
    // Success is set first, and each failing branch overwrites it with an error.
    response.setSuccess();
    switch (getRequestKey(path)) {
    case KEY_LIST: {
        Json::Value keys(Json::arrayValue);
        // KEY_LIST answers with the sub-keys this controller serves, not with certificates.
        for (const char* key : {"details", "upload", "remove"}) keys.append(key);
        response.setResult(ENTRY_POINT, keys);
        return true;
    }
    case KEY_DETAILS: {
        std::string output;
        if (System::execute(TOOL, {"list-cacerts"}, output) != 0) {
            response.setError("Failed to get a certificates list.", 400);
            return false;
        }
        Json::Value list;
        // Output that does not parse is an error, not an empty list.
        if (!NRV::parseJson(output, list)) {
            response.setError("Failed to parse the certificates list.", 400);
            return false;
        }
        response.setResult(list);
        return true;
    }
    default:
        response.setError(UNKNOWN_KEY, 400);
        return false;
    }
}

bool CACertificateController::storeNameOf(const std::string& certificatePath, std::string& name) {
    std::string output;
    if (System::execute("openssl", {"x509", "-noout", "-sha256", "-fingerprint", "-in", certificatePath}, output) != 0)
        return false;
    // "sha256 Fingerprint=AB:CD:..."
    const std::size_t equals = output.find('=');
    if (equals == std::string::npos) return false;
    name.clear();
    for (const char c : Text::trim(output.substr(equals + 1)))
        if (c != ':') name.push_back(c);
    name += STORE_EXTENSION;
    return isStoreFileName(name);
}

bool CACertificateController::install(const std::string& uploadPath) {
    const std::string upload = Paths::map(uploadPath);
    std::string name;
    if (!storeNameOf(upload, name)) {
        removeFile(upload);
        response.setError("Invalid CA certificate.", 500);
        return false;
    }
    const std::string staging = API::keepInOwnFolder(uploadPath, STAGING_FOLDER, STAGING_PREFIX, name);
    if (staging.empty()) {
        removeFile(upload);
        response.setError("Failed to rename the CA certificate.", 500);
        return false;
    }
    // An existing store file is refused before the tool runs.
    if (System::fileExists(Paths::map(std::string(STORE_DIRECTORY) + "/" + name))) {
        response.setError("The CA certificate already exists.", 500);
    } else if (System::execute(TOOL, {"add-cacert", Paths::map(staging)}) != 0) {
        response.setError("Failed to add the CA certificate.", 500);
    } else {
        response.setSuccess();
    }
    // The staged copy is removed on every outcome past staging. The result is then read back from
    // response, which each branch above has set.
    API::removeKeptFile(staging, STAGING_FOLDER);
    return response.isSuccess();
}

void CACertificateController::removeLeftovers() { API::removeOwnFolderLeftovers(STAGING_FOLDER, STAGING_PREFIX); }

bool CACertificateController::doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) {
    response.setSuccess();
    if (getRequestKey(path) != KEY_UPLOAD) {
        response.setError(UNKNOWN_KEY, 400);
        return false;
    }
    if (!data.isObject() || !data.isMember(KEY_FILES)) {
        response.setError(MISSING_FILE, 400);
        return false;
    }
    std::string uploadPath;
    const API::Response upload = API::SessionHandler::handleUpload(
        data, request, [&uploadPath](const std::string&, const std::string& stored, const Json::Value&) {
            uploadPath = stored;
            API::Response accepted;
            accepted.setSuccess();
            return accepted;
        });
    // An unknown status is reported as a failed upload with 500. An error from the handler is
    // passed on unchanged.
    if (upload[API::Response::KEY_STATUS] == Json::Value(API::Response::STATUS_UNKNOWN)) {
        response.setError("Failed to upload the file.", 500);
        return false;
    }
    if (upload.isError()) {
        response = upload;
        return false;
    }
    return install(uploadPath);
}

bool CACertificateController::doRemove(const std::string& path, const Json::Value&) {
    response.setSuccess();
    const std::vector<std::string> elements = Text::split(path, '/');
    // Exactly three parts, "cacertificates/remove/<name>", are needed, so extra parts are refused
    // even though getRequestKey accepts them.
    if (getRequestKey(path) != KEY_REMOVE || elements.size() != 3) {
        response.setError(UNKNOWN_KEY, 400);
        return false;
    }
    const std::string& name = elements[2];
    if (name.empty()) {
        response.setError("Missing the CA certificate file.", 400);
        return false;
    }
    // Only a store file name can reach the tool: no other folder, no
    // option, nothing the tool could read another way.
    if (!isStoreFileName(name)) {
        response.setError("Invalid CA certificate file name.", 400);
        return false;
    }
    if (System::execute(TOOL, {"remove-cacert", Paths::map(std::string(STORE_DIRECTORY) + "/" + name)}) != 0) {
        response.setError("Failed to remove the CA certificate.", 500);
        return false;
    }
    return true;
}

}  // namespace GWX
}  // namespace NRV
