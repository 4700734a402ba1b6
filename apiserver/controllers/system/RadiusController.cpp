#include "controllers/system/RadiusController.h"

#include <vector>

#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "session/Response.h"
#include "core/PublishedFiles.h"

namespace NRV {
namespace GWX {

namespace {

const char* const ENTRY_POINT = "radius";
const char* const MODEL_NAME = "radius";
const char* const DOWNLOAD_DICTIONARY = "downloaddictionary";
const char* const DICTIONARY = "RADIUS.dic";
const char* const WEB_FOLDER = "/var/www/";
// The web server serves this folder under "/tmp/", where downloads redirect.
const char* const DOWNLOAD_FOLDER = "/var/www/tmp/";

}  // namespace

RadiusController::RadiusController() : Controller(Builder(ENTRY_POINT, MODEL_NAME).build()) {}

RadiusController::~RadiusController() = default;

bool RadiusController::doGet(const std::string& path, const Json::Value& request) {
    const std::vector<std::string> words = NRV::Text::split(path, '/');
    if (words.size() != 2 || words[1] != DOWNLOAD_DICTIONARY) return Controller::doGet(path, request);
    // A missing dictionary still answers the redirect; the download then
    // finds no file.
    const std::string copy = NRV::Paths::map(std::string(DOWNLOAD_FOLDER) + DICTIONARY);
    NRV::Paths::makeDirectories(NRV::Paths::map(DOWNLOAD_FOLDER));
    NRV::System::execute("cp", {NRV::Paths::map(std::string(WEB_FOLDER) + DICTIONARY), copy});
    removePublishedFileLater(copy);
    response.setSuccess();
    response[NRV::API::Response::KEY_TYPE] = "file";
    response[NRV::API::Response::KEY_FILE] = DICTIONARY;
    return true;
}

}  // namespace GWX
}  // namespace NRV
