/*
 * Dispatches the requests of the lora controller to the lora modules. Each do-method answers an
 * empty path with 404 and returns false. Otherwise it offers the path to handlers in a fixed
 * order: radioctl queries or changes first, then the file handlers, then the join-server check and
 * the maintenance actions. A path none of them claims gets a not-found answer. All handlers write
 * into the inherited response, each method returns whether it ended in success, and nothing is
 * kept between requests.
 */
#include "controllers/lora/LoraController.h"

#include <nrv/Logger.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/lora/JoinServer.h"
#include "controllers/lora/LoraChanges.h"
#include "controllers/lora/LoraFiles.h"
#include "controllers/lora/LoraMaintenance.h"
#include "controllers/lora/LoraPaths.h"
#include "controllers/lora/LoraQueries.h"
#include "controllers/lora/LoraRadioctl.h"
#include "core/JsonPath.h"
#include "session/LogRedaction.h"

namespace NRV {
namespace GWX {

namespace {

const char* const NAME = "lora";
// GET, PUT and POST each check for this path separately.
const char* const JOIN_SERVER_CHECK = "lora/ping/joinServer";

// Returns true when it answered, which the callers turn into returning false.
bool answerPathIsNull(const std::string& path, API::Response& response) {
    if (!path.empty()) return false;
    response.setError("path is NULL", 404);
    return true;
}

// The file reads of GET; false for another path.
bool answerFileRead(const std::string& path, API::Response& response) {
    // Exact paths only. These file reads run only after LoraQueries has declined the path.
    if (path == "lora/groups") LoraFiles::readGroups(response);
    else if (path == "lora/fotaprogress") LoraFiles::readFotaProgress(response);
    else if (path == "lora/fotaschedule") LoraFiles::readFotaSchedules(response);
    else if (path == "lora/fotaresults") LoraFiles::readFotaResults(response);
    else return false;
    return true;
}

// POST file writes. Returns false for another path, so doAdd can go on to the join-server check
// and maintenance.
bool answerFileWrite(const std::string& path, const Json::Value& data, API::Response& response) {
    if (path == "lora/fota") LoraFiles::writeFotaSchedule(data, response);
    else if (path == "lora/mcm") LoraFiles::writeMulticastSchedule(data, response);
    else if (path == "lora/groups") LoraFiles::writeGroups(data, response);
    else return false;
    return true;
}

// GET, PUT and POST lora/ping/joinServer?url=...: always a success whose
// message tells whether the join server answered.
void answerJoinServerCheck(const Json::Value& request, API::Response& response) {
    // The url member is looked up in the request itself. A missing or non-string url becomes empty
    // text, which ping refuses without a reason, so the message ends in "not available - ".
    const Json::Value* url = API::findMember(request, "url");
    const std::string address = url != nullptr && url->isString() ? url->asString() : std::string();
    std::string reason;
    Json::Value result(Json::objectValue);
    result["url"] = address;
    result["message"] = JoinServer::ping(address, reason) ? std::string("Join Server is available")
                                                          : "Join Server is not available - " + reason;
    response.setSuccess();
    response.setResult(result);
}

// Prefix matches only; each remover then checks the remaining part of the path itself.
bool answerFileRemoval(const std::string& path, API::Response& response) {
    if (Text::startsWith(path, "lora/groups/")) LoraFiles::removeGroupFile(path, response);
    else if (Text::startsWith(path, "lora/fotaschedule/")) LoraFiles::removeFotaSchedule(path, response);
    else if (Text::startsWith(path, "lora/fotafirmware/")) LoraFiles::removeFotaFirmware(path, response);
    else if (Text::startsWith(path, "lora/fotaresults/")) LoraFiles::removeFotaResult(path, response);
    else return false;
    return true;
}

}  // namespace

LoraController::LoraController() : Controller(Builder(NAME).build()) {}

LoraController::~LoraController() = default;

// Returns true and leaves destination unchanged, as there is no stored model to move.
bool LoraController::doMigrate(Json::Value&, const Json::Value&) { return true; }

// LoraQueries sees the path first, so a path it claims never reaches the file reads or the checks
// after them.
bool LoraController::doGet(const std::string& path, const Json::Value& request) {
    if (answerPathIsNull(path, response)) return false;
    if (LoraQueries::answer(path, response) == LoraQueries::Outcome::ANSWERED) return response.isSuccess();
    if (answerFileRead(path, response)) return response.isSuccess();
    if (path == JOIN_SERVER_CHECK) {
        answerJoinServerCheck(request, response);
    } else if (path == "lora/status") {
        LoraMaintenance::answerStatus(response);
    } else if (path == "lora/versions") {
        LoraMaintenance::answerVersions(response);
    } else {
        LoraPaths::notFound(path, response);
    }
    return response.isSuccess();
}

bool LoraController::doEdit(const std::string& path, const Json::Value& data, const Json::Value& request) {
    // Logged at error level. The body is redacted and passed through forLog before it is printed.
    NRV_LOG_ERROR("[HANDLE-PUT]");
    NRV_LOG_ERROR("[HANDLE-PUT] path [%s]", NRV::Text::forLog(path).c_str());
    NRV_LOG_ERROR("[HANDLE-PUT] data [%s]",
                  NRV::Text::forLog(API::LogRedaction::redactJson(data).toStyledString()).c_str());
    if (answerPathIsNull(path, response)) return false;
    // Checked before LoraChanges::edit, whose table does not list this path.
    if (path == JOIN_SERVER_CHECK) {
        answerJoinServerCheck(request, response);
    } else if (LoraChanges::edit(path, data, response) == LoraChanges::Outcome::UNKNOWN_PATH) {
        LoraPaths::notFound(path, response);
    }
    return response.isSuccess();
}

bool LoraController::doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) {
    if (answerPathIsNull(path, response)) return false;
    // LoraChanges::add covers the radioctl paths, including lora/keygen and lora/stats/reset. Only
    // an UNKNOWN_PATH falls through to the file writes.
    if (LoraChanges::add(path, data, response) == LoraChanges::Outcome::ANSWERED) return response.isSuccess();
    if (answerFileWrite(path, data, response)) return response.isSuccess();
    if (path == JOIN_SERVER_CHECK) {
        answerJoinServerCheck(request, response);
    } else if (path == "lora/restart") {
        LoraMaintenance::restart(response);
    } else if (path == "lora/upgradeFpga") {
        LoraMaintenance::upgradeFpga(data, response);
    } else {
        LoraPaths::notFound(path, response);
    }
    return response.isSuccess();
}

bool LoraController::doRemove(const std::string& path, const Json::Value&) {
    if (answerPathIsNull(path, response)) return false;
    // LoraChanges::remove answers a radioctl prefix with a malformed rest itself, so only other
    // paths reach the file removals.
    if (LoraChanges::remove(path, response) == LoraChanges::Outcome::ANSWERED) return response.isSuccess();
    if (!answerFileRemoval(path, response)) LoraPaths::notFound(path, response);
    return response.isSuccess();
}

// There is no model to apply; the result rests entirely on LoraMaintenance::restartIfServed.
bool LoraController::doApplyNow() { return LoraMaintenance::restartIfServed(); }

// Both arguments are ignored. Support means radioctl --version exits with 0; its output is
// discarded, and a non-zero status is logged.
bool LoraController::isSupported(const std::string&, const Json::Value&) {
    std::string output;
    const int status = NRV::System::execute(LoraRadioctl::PROGRAM, {"--version"}, output);
    if (status != 0) NRV_LOG_ERROR("[LORA] %s --version exited with %d", LoraRadioctl::PROGRAM, status);
    return status == 0;
}

}  // namespace GWX
}  // namespace NRV
