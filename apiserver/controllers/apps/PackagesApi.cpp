#include "controllers/apps/PackagesApi.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/System.h"
#include "nrv/Text.h"
#include "session/GatewaySessionHandler.h"
#include "session/TemporaryFiles.h"

namespace NRV {
namespace GWX {

namespace {

const char* const PACKAGE_TOOL = "pkg-mngmnt";
const char* const FIELD_SEPARATOR = " - ";
const char* const INSTALL_SUFFIX = ".apicreated";
// The folders of packages handed to the tool, in the upload folder.
const char* const KEPT_FOLDER_PREFIX = "package.";
// The runner's status for a program that cannot be found.
const int NOT_FOUND = 127;

std::string baseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string localDateTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return NRV::Text::date(local, NRV::Text::DATE_FORMAT_DATE_TIME);
}

}  // namespace

PackagesApi& PackagesApi::instance() {
    // Never destroyed: statistics may ask for it until the process ends.
    static PackagesApi* api = new PackagesApi();
    return *api;
}

bool PackagesApi::status() {
    std::string output;
    const int result = NRV::System::execute(PACKAGE_TOOL, {"status"}, output);
    NRV_LOG_INFO("[PACKAGESAPI][STATUS] pkg-mngmnt status result: [%s]", NRV::Text::forLog(output).c_str());
    if (result == 0) return false;
    NRV_LOG_INFO("[PACKAGESAPI][STATUS] command result: locked");
    return true;
}

bool PackagesApi::list(const std::string&, const Json::Value&, Json::Value& answer, std::string&) {
    NRV_LOG_DEBUG("[PACKAGES][GET]");
    std::string output;
    const int result = NRV::System::execute(PACKAGE_TOOL, {"list"}, output);
    NRV_LOG_DEBUG("[PACKAGES] package list: %s err code:%i", NRV::Text::forLog(output).c_str(), result);
    if (result != 0) return false;
    answer = parseList(output);
    return true;
}

bool PackagesApi::remove(const std::string& name, std::string& message) {
    NRV_LOG_INFO("[PACKAGESAPI][REMOVE] %s", NRV::Text::forLog(name).c_str());
    errno = 0;
    std::string output;
    // The name is one argument of its own: no shell sees it.
    const int result = NRV::System::execute(PACKAGE_TOOL, {"remove", name}, output);
    const int error = errno;
    NRV_LOG_INFO("[PACKAGESAPI][REMOVE] Call to system() returned: [%d] errno = [%d] error: [%s]", result, error,
                 std::strerror(error));
    NRV_LOG_INFO("[PACKAGESAPI][REMOVE] command result: [%s]", NRV::Text::forLog(output).c_str());
    if (result == 0) {
        message = "Package removed successfully.";
        return true;
    }
    message = result == NOT_FOUND ? "Failed to execute opkg. Command not found" : "Package removing failed.\n" + output;
    return false;
}

bool PackagesApi::install(const std::string& path, std::string& message) {
    // The tool works on after the request, whose uploads go once it is
    // answered: the package moves into a folder of its own in the upload
    // folder, where no name that others could have made is used.
    const std::string uploadFolder = SessionHandler::instance().getUploadDirectory();
    const std::string kept = NRV::API::keepInOwnFolder(path, uploadFolder, KEPT_FOLDER_PREFIX,
                                                       baseName(path) + INSTALL_SUFFIX);
    if (kept.empty()) {
        NRV_LOG_ERROR("[PACKAGESAPI][INSTALL] The package could not be moved into a folder of its own.");
        message = "Package installation failed.";
        return false;
    }
    const std::string keptFolder = NRV::Paths::map(kept.substr(0, kept.rfind('/')));
    errno = 0;
    // Every element is quoted; the shell starts the tool in the background
    // and removes the package's folder once the tool has ended, however it ended.
    const std::string line = "(" + NRV::System::shellCommand(PACKAGE_TOOL, {"install", NRV::Paths::map(kept)}) +
                             "; " + NRV::System::shellCommand("rm", {"-rf", "--", keptFolder}) +
                             ") > /dev/null 2>&1 &";
    std::string output;
    const int result = NRV::System::runShell(line, output);
    const int error = errno;
    NRV_LOG_INFO("[PACKAGESAPI][INSTALL] Call to execute() returned: [%d] errno = [%d] error: [%s]", result, error,
                 std::strerror(error));
    NRV_LOG_INFO("[PACKAGESAPI][INSTALL] command result: [%s]", NRV::Text::forLog(output).c_str());
    if (result != 0) {
        NRV::API::removeKeptFile(kept, uploadFolder);
        message = "Package installation failed.";
        return false;
    }
    message = "Installing the package '" + baseName(path) + "'... (" + localDateTime() + ")";
    return true;
}

Json::Value PackagesApi::parseList(const std::string& output) {
    Json::Value packages(Json::arrayValue);
    std::size_t offset = 0;
    std::string line;
    while (NRV::Text::getLine(output, offset, line)) {
        const std::vector<std::string> fields = NRV::Text::split(line, FIELD_SEPARATOR);
        if (fields.size() < 3) continue;
        Json::Value package(Json::objectValue);
        package["name"] = fields[0];
        package["version"] = fields[1];
        package["size"] = fields[2];
        packages.append(package);
    }
    return packages;
}

}  // namespace GWX
}  // namespace NRV
