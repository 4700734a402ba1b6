// The branding pictures of the web interface: a custom logo, icon and
// image, each kept twice (the web server's copy and the configuration
// partition's), and named in the branding settings while it is in use.
#include <cstdio>
#include <set>

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/command/CommandControllers.h"
#include "controllers/command/UploadFrame.h"
#include "controllers/system/Branding.h"

namespace NRV {
namespace GWX {

namespace {

using NRV::API::Response;

// The web server's copy of each picture is custom_<kind> in this folder.
const char* const WEB_FOLDER = "/var/www/static/images/";
const char* const KEPT_FOLDER = "/var/config/images";
const char* const MAGIC_FILE = "/usr/share/misc/magic-images.mgc";
const char* const CUSTOM_PREFIX = "custom_";
// 30720 bytes is 30 × 1024, the "30KB" named in the refusal.
const int64_t LARGEST_PICTURE = 30720;

// For example, kind "logo" gives the mapped "/var/www/static/images/custom_logo".
std::string webCopy(const std::string& kind) { return Paths::map(WEB_FOLDER + std::string(CUSTOM_PREFIX) + kind); }

std::string keptCopy(const std::string& kind) {
    return Paths::map(std::string(KEPT_FOLDER) + "/" + CUSTOM_PREFIX + kind);
}

// The MIME type of a file by its content; false when it cannot be told.
bool detectType(const std::string& path, std::string& type) {
    // With -b the output is the bare type, with no file name before it.
    std::vector<std::string> arguments = {"--mime-type", "-b", path};
    // Without the board's picture magic the tool's own database serves.
    const std::string magic = Paths::map(MAGIC_FILE);
    if (NRV::System::fileExists(magic)) arguments.insert(arguments.end(), {"--magic-file", magic});
    std::string output;
    if (NRV::System::execute("file", arguments, output) != 0) return false;
    // Trimming drops the newline the tool prints after the type.
    type = Text::trim(output);
    return true;
}

// The detected type must match one of these texts exactly.
bool isAcceptedType(const std::string& type) {
    static const std::set<std::string> accepted = {"image/gif",     "image/jpeg",   "image/png",
                                                   "image/svg+xml", "image/x-icon", "image/x-ms-bmp"};
    return accepted.count(type) != 0;
}

// The web copy in use before an upload, put back when a later step fails so
// that the web server, the kept copy and the settings stay in agreement.
class WebCopyGuard {
public:
    // The previous web copy is kept aside as "<web copy>.previous".
    explicit WebCopyGuard(const std::string& kind) : m_web(webCopy(kind)), m_saved(m_web + ".previous") {
        m_hadCopy = NRV::System::fileExists(m_web);
        // When the copy aside fails, nothing counts as saved, and failed() makes the caller stop
        // before overwriting.
        m_saveFailed = m_hadCopy && NRV::System::execute("cp", {"-f", m_web, m_saved}) != 0;
        if (m_saveFailed) m_hadCopy = false;
    }
    // The previous copy could not be kept aside: it must not be replaced.
    bool failed() const { return m_saveFailed; }
    ~WebCopyGuard() {
        // When restore was not called, the upload succeeded: the new web copy stays and only the
        // copy aside is removed.
        if (m_hadCopy) std::remove(m_saved.c_str());
    }
    void restore() {
        if (m_hadCopy) {
            // The old picture is renamed back. Clearing m_hadCopy stops the destructor from
            // removing a path that no longer exists.
            std::rename(m_saved.c_str(), m_web.c_str());
            m_hadCopy = false;
        } else {
            // With no earlier picture, the new web copy is removed, so no custom file is left
            // behind.
            std::remove(m_web.c_str());
        }
    }

private:
    std::string m_web;
    std::string m_saved;
    bool m_hadCopy = false;
    bool m_saveFailed = false;
};

// The steps run in order: size, content type, web copy, kept folder, kept copy, settings. A
// failure in any step after the guard puts the earlier web copy back.
Response storePicture(const std::string&, const std::string& storedPath, const Json::Value& context) {
    Response answer;
    const std::string kind = context["type"].asString();
    const std::string stored = Paths::map(storedPath);
    // A value above 30720 from takeStoredFile is refused before the content is examined.
    if (UploadFrame::takeStoredFile(storedPath) > LARGEST_PICTURE) {
        answer.setError("File size larger than 30KB limit.", 400);
        return answer;
    }
    std::string type;
    if (!detectType(stored, type)) {
        answer.setError("Invalid file. Failed to get the file type.", 400);
        return answer;
    }
    if (!isAcceptedType(type)) {
        answer.setError("Failed to upload the file. The file type is not valid.", 400);
        return answer;
    }
    // The guard must exist before the web copy is overwritten, so that every later failure can
    // restore it.
    WebCopyGuard previous(kind);
    NRV_LOG_DEBUG("[COMMAND][IMAGE] Copying file %s to %s", storedPath.c_str(),
                  (WEB_FOLDER + std::string(CUSTOM_PREFIX) + kind).c_str());
    if (previous.failed()) {
        answer.setError("An error occurred while copying the file.", 500);
        return answer;
    }
    if (NRV::System::execute("cp", {"-f", stored, webCopy(kind)}) != 0) {
        previous.restore();
        answer.setError("An error occurred while copying the file.", 500);
        return answer;
    }
    if (!Paths::makeDirectories(Paths::map(KEPT_FOLDER))) {
        previous.restore();
        answer.setError("An error occurred while creating images directory.", 500);
        return answer;
    }
    if (NRV::System::execute("cp", {"-f", stored, keptCopy(kind)}) != 0) {
        previous.restore();
        answer.setError("An error occured while copying the file.", 500);
        return answer;
    }
    Brand brand;
    brand[kind] = CUSTOM_PREFIX + kind;
    // A settings failure is only logged: both copies stay and the upload still answers success.
    if (!brand.validateAndSave())
        NRV_LOG_WARNING("[CMDCTRLR] Branding not updated for [%s]: %s", kind.c_str(), brand.getError().c_str());
    answer.setSuccess();
    return answer;
}

}  // namespace

void CommandController::uploadPicture(const std::string& kind, const Json::Value& data, const Json::Value& request) {
    // A request that is not an object is replaced by an empty one so that "type" can be added.
    // storePicture reads the kind from that context.
    Json::Value context = request;
    if (!context.isObject()) context = Json::Value(Json::objectValue);
    context["type"] = kind;
    const std::string missing = "Missing " + kind + " file. Files must be posted.";
    runUpload(data, context, missing.c_str(), "Error handling file upload.", true, storePicture);
}

void CommandController::removePicture(const std::string& kind) {
    // The trailing "*" also takes what an interrupted upload left beside it.
    NRV::System::runShell("rm -f " + NRV::System::shellQuote(keptCopy(kind)) + "*");
    NRV::System::runShell("rm -f " + NRV::System::shellQuote(webCopy(kind)) + "*");
    Brand brand;
    // The empty text clears the branding setting for this kind.
    brand[kind] = "";
    if (!brand.validateAndSave())
        NRV_LOG_WARNING("[CMDCTRLR] Branding not updated for [%s]: %s", kind.c_str(), brand.getError().c_str());
}

void CommandController::uploadLogo(const Json::Value& data, const Json::Value& request, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] Uploading Logo");
    uploadPicture("logo", data, request);
}

void CommandController::uploadIcon(const Json::Value& data, const Json::Value& request, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] Uploading Icon");
    uploadPicture("icon", data, request);
}

void CommandController::uploadImage(const Json::Value& data, const Json::Value& request, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] Uploading Image");
    uploadPicture("image", data, request);
}

// The remove commands ignore their data and request and always answer through removePicture.
void CommandController::removeLogo(const Json::Value&, const Json::Value&, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] Removing Logo");
    removePicture("logo");
}

void CommandController::removeIcon(const Json::Value&, const Json::Value&, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] Removing Icon");
    removePicture("icon");
}

void CommandController::removeImage(const Json::Value&, const Json::Value&, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] Removing Image");
    removePicture("image");
}

}  // namespace GWX
}  // namespace NRV
