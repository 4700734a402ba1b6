/*
 * Maps the packages entry point's GET, POST and DELETE paths onto PackagesApi and turns the
 * outcomes into responses. doAdd passes each stored upload to onPackageUpload through
 * SessionHandler::handleUpload, and that callback starts the install. doRemove takes the package
 * name from the third path segment.
 */
#include "controllers/apps/PackagesController.h"

#include <vector>

#include <nrv/Logger.h>
#include <nrv/Text.h>

#include "controllers/apps/PackagesApi.h"
#include "session/SessionHandler.h"

namespace NRV {
namespace GWX {

namespace {

const char* const ENTRY_POINT = "packages";
const char* const KEY_FILES = "files";
const char* const PATH_LOCKED = "packages/locked";
const char* const PATH_INSTALL = "packages/install";
const char* const INVALID_METHOD = "Invalid method";
const char* const PATH_NULL = "path is NULL";

}  // namespace

PackagesController::PackagesController() : Controller(Builder(ENTRY_POINT).build()) {}

PackagesController::~PackagesController() = default;

bool PackagesController::doGet(const std::string& path, const Json::Value&) {
    // An empty path is answered 404 before any routing.
    if (path.empty()) {
        response.setError(PATH_NULL, 404);
        return false;
    }
    NRV_LOG_ERROR("[PACKAGES][GET] path [%s]", NRV::Text::forLog(path).c_str());
    // Only the exact path is accepted: "packages/locked/x" gets 400.
    if (path != PATH_LOCKED) {
        NRV_LOG_ERROR("[PACKAGES][GET] Invalid method");
        response.setError(INVALID_METHOD, 400);
        return false;
    }
    response.setSuccess();
    // The result is the boolean true while the package manager is busy.
    response.setResult(Json::Value(PackagesApi::instance().status()));
    return true;
}

bool PackagesController::doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) {
    if (path.empty()) {
        response.setError(PATH_NULL, 404);
        return false;
    }
    NRV_LOG_DEBUG("[PACKAGES][ADD] path [%s]", NRV::Text::forLog(path).c_str());
    NRV_LOG_DEBUG("[PACKAGES][ADD] data [%s]", NRV::Text::forLog(data.toStyledString()).c_str());
    // Any other POST path returns false without setting an error on the response.
    if (path != PATH_INSTALL) return false;

    // Success is set first, then overwritten by the upload's answer or by an error below.
    response.setSuccess();
    if (data.isObject() && data.isMember(KEY_FILES)) {
        // Only files the request layer stored itself: a JSON body may carry
        // "files" of its own naming any path.
        const NRV::API::Response answer = NRV::API::SessionHandler::handleUpload(
            data, request,
            [](const std::string& fileName, const std::string& storedPath, const Json::Value&) {
                return onPackageUpload(fileName, storedPath);
            });
        // An answer whose status is still unknown becomes a generic 500. Any other answer, success
        // or error, is passed through as it is.
        if (answer[NRV::API::Response::KEY_STATUS] == Json::Value(NRV::API::Response::STATUS_UNKNOWN)) {
            response.setError("Failed to upload the package. Please try again.", 500);
        } else {
            response = answer;
        }
    } else {
        response.setError("Missing package. The package is missing.", 400);
    }
    // The type is added on every outcome, errors included.
    response[NRV::API::Response::KEY_TYPE] = "upload";
    NRV_LOG_INFO("[PACKAGES][PKG-INSTALL] Completed: Package Install");
    // The return value follows the response, so a failed install makes the POST fail.
    return response.isSuccess();
}

NRV::API::Response PackagesController::onPackageUpload(const std::string&, const std::string& storedPath) {
    NRV::API::Response answer;
    // Success is preset; on failure setError replaces it with a 400 carrying the install message.
    answer.setSuccess();
    std::string message;
    if (PackagesApi::instance().install(storedPath, message)) {
        answer.setResult(Json::Value(message));
    } else {
        answer.setError(message, 400);
    }
    return answer;
}

bool PackagesController::doRemove(const std::string& path, const Json::Value&) {
    NRV_LOG_DEBUG("[PACKAGES][REMOVE] path %s", NRV::Text::forLog(path).c_str());
    // For example, "packages/remove/foo" splits into "packages", "remove", "foo", and "foo" is the
    // name.
    const std::vector<std::string> elements = NRV::Text::split(path, '/');
    // The second segment must be "remove"; a path with a single segment is refused here too.
    if (elements.size() < 2 || elements[1] != "remove") {
        NRV_LOG_ERROR("[PACKAGES][REMOVE] Invalid method");
        response.setError(INVALID_METHOD, 400);
        return false;
    }
    // This covers a path that stops at "remove" and one whose name segment is empty. Segments
    // after the third are ignored, so "packages/remove/a/b" removes "a".
    if (elements.size() == 2 || elements[2].empty()) {
        NRV_LOG_ERROR("[PACKAGES][REMOVE] Package name missing");
        response.setError("Package name missing", 400);
        return false;
    }
    NRV_LOG_INFO("[PACKAGES][REMOVE] cmd [%s] pkg p[%s]", NRV::Text::forLog(elements[1]).c_str(),
                 NRV::Text::forLog(elements[2]).c_str());
    std::string message;
    // The message from remove becomes the 400 error text.
    if (!PackagesApi::instance().remove(elements[2], message)) {
        response.setError(message, 400);
        return false;
    }
    response.setSuccess();
    response.setResult(Json::Value(message));
    return true;
}

}  // namespace GWX
}  // namespace NRV
