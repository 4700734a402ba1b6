/*
 * Serves the RADIUS settings through the base controller, except for a path of exactly two
 * elements whose second is "downloaddictionary", which answers a file to download instead.
 */
#include "controllers/system/RadiusController.h"

#include <vector>

#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "session/Response.h"
#include "core/Downloads.h"

namespace NRV {
namespace GWX {

namespace {

const char* const ENTRY_POINT = "radius";
const char* const MODEL_NAME = "radius";
const char* const DOWNLOAD_DICTIONARY = "downloaddictionary";
const char* const DICTIONARY = "RADIUS.dic";
const char* const WEB_FOLDER = "/var/www/";

}  // namespace

RadiusController::RadiusController() : Controller(Builder(ENTRY_POINT, MODEL_NAME).build()) {}

RadiusController::~RadiusController() = default;

bool RadiusController::doGet(const std::string& path, const Json::Value& request) {
    const std::vector<std::string> words = NRV::Text::split(path, '/');
    // E.g. "radius/downloaddictionary" splits into two words and is taken here; "radius" or a
    // longer path goes to the base read.
    if (words.size() != 2 || words[1] != DOWNLOAD_DICTIONARY) return Controller::doGet(path, request);
    // A missing dictionary still answers the redirect; the download then
    // finds no file.
    const NRV::API::DownloadPlace place(DICTIONARY);
    if (place.ready()) {
        // The dictionary is copied from the web folder into the download place, which is marked
        // for removal afterwards.
        NRV::System::execute("cp", {NRV::Paths::map(std::string(WEB_FOLDER) + DICTIONARY), place.mappedFile()});
        place.removeLater();
    }
    response.setSuccess();
    response[NRV::API::Response::KEY_TYPE] = "file";
    response[NRV::API::Response::KEY_FILE] = place.ready() ? place.file() : DICTIONARY;
    return true;
}

}  // namespace GWX
}  // namespace NRV
