// The frame every upload command shares: which stored upload the command
// takes, the answers when there is none, and the pause before a callback
// looks at the file.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/command/CommandControllers.h"
#include "controllers/command/UploadFrame.h"
#include "session/GatewaySessionHandler.h"

namespace NRV {
namespace GWX {

namespace {

// Request data member whose presence tells that an upload was stored.
const char* const KEY_FILES = "files";

// Five seconds unless set otherwise; 0 turns the pause off. Atomic, so the setter and callbacks on
// other threads share it without a lock.
std::atomic<unsigned> uploadPauseSeconds(5);

}  // namespace

namespace UploadFrame {

// Only the part after the last '/' is searched for a dot: "dir.v2/App.TAR" gives "tar",
// "dir.v2/readme" gives "" and "archive." gives "".
std::string fileExtension(const std::string& fileName) {
    const std::size_t slash = fileName.rfind('/');
    const std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    return dot == std::string::npos ? std::string() : Text::toLowerCase(base.substr(dot + 1));
}

int64_t takeStoredFile(const std::string& storedPath) {
    struct stat info;
    // The size is read before the pause, so it is the size when the callback started; a failed
    // stat gives -1 but the pause still follows.
    const int64_t size = ::stat(Paths::map(storedPath).c_str(), &info) == 0 ? static_cast<int64_t>(info.st_size) : -1;
    NRV_LOG_DEBUG("upload file size %lld", static_cast<long long>(size));
    // Loaded once, so a change during the sleep takes effect only for the next callback.
    const unsigned pause = uploadPauseSeconds.load();
    if (pause > 0) ::sleep(pause);
    return size;
}

bool announcedFileSize(const Json::Value& data, uint64_t& size) {
    if (!data.isObject() || !data["info"].isObject()) return false;
    const Json::Value& fileSize = data["info"]["fileSize"];
    // A real number is refused even when it is whole (1024.0), and a negative integer fails
    // isUInt64, so only a non-negative JSON integer sets `size`.
    const bool integer = fileSize.type() == Json::intValue || fileSize.type() == Json::uintValue;
    if (!integer || !fileSize.isUInt64()) return false;
    size = fileSize.asUInt64();
    return true;
}

PreUpload runPreUploadTool(const std::string& tool, const Json::Value& data, const std::string& logTag,
                           const char* fileWhat) {
    PreUpload run;
    run.sized = announcedFileSize(data, run.size);
    std::vector<std::string> arguments;
    // Without a valid size the tool runs with no arguments at all.
    if (run.sized) {
        arguments = {"-s", std::to_string(run.size)};
    } else {
        NRV_LOG_WARNING("%s %s file size of not provided or not valid", logTag.c_str(), fileWhat);
    }
    NRV_LOG_INFO("%s %s command is [%s]", logTag.c_str(), tool.c_str(),
                 NRV::Text::forLog(NRV::System::shellCommand(tool, arguments)).c_str());
    // The exit status comes back as execute gives it; this function does not judge it.
    run.status = NRV::System::execute(tool, arguments);
    return run;
}

bool isPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    // Bytes from 0x80 up pass, so UTF-8 names are accepted; ".hidden" passes too, while "a/b", a
    // tab or DEL does not.
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

}  // namespace UploadFrame

void CommandController::setUploadPauseSeconds(unsigned seconds) { uploadPauseSeconds.store(seconds); }

unsigned CommandController::getUploadPauseSeconds() { return uploadPauseSeconds.load(); }

// Three outcomes: UPLOAD_MISSING with a 400 when no upload is named, UPLOAD_HANDLED with the
// session handler's own answer, and UPLOAD_NOT_HANDLED with a 500.
CommandController::UploadOutcome CommandController::runUpload(const Json::Value& data, const Json::Value& context,
                                                              const char* missingText, const char* uploadErrorText,
                                                              bool typeWhenMissing, const UploadCallback& callback) {
    if (!data.isObject() || !data.isMember(KEY_FILES)) {
        response.setError(missingText, 400);
        // Only the missing case makes the "upload" type optional; the other two always get it
        // below.
        if (typeWhenMissing) response[NRV::API::Response::KEY_TYPE] = "upload";
        return UPLOAD_MISSING;
    }
    const NRV::API::Response answer =
        NRV::API::SessionHandler::handleUpload(data, context, callback);
    // A status other than STATUS_UNKNOWN means the handler dealt with the upload, even when its
    // answer is an error.
    const bool handled =
        answer[NRV::API::Response::KEY_STATUS] != Json::Value(NRV::API::Response::STATUS_UNKNOWN);
    if (handled) {
        response = answer;
    } else {
        response.setError(uploadErrorText, 500);
    }
    // Set after the handler's answer is copied, so it replaces any type that answer carried.
    response[NRV::API::Response::KEY_TYPE] = "upload";
    return handled ? UPLOAD_HANDLED : UPLOAD_NOT_HANDLED;
}

}  // namespace GWX
}  // namespace NRV
