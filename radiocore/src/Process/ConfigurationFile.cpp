#include "Process/ConfigurationFile.h"

#include <fstream>

#include "nrv/Paths.h"

bool parseJsonStream(std::istream& input, Json::Value& value, bool collectComments) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = collectComments;
    std::string errors;
    return Json::parseFromStream(builder, input, &value, &errors);
}

ConfigurationFileResult loadConfigurationFile(const std::string& path, Json::Value& root) {
    std::ifstream file(NRV::Paths::map(path));
    if (!file.is_open()) return ConfigurationFileResult::NOT_FOUND;
    Json::Value parsed;
    // Every section is read as a member of the root: anything but an object
    // is as unusable as broken JSON.
    if (!parseJsonStream(file, parsed, false) || !parsed.isObject()) return ConfigurationFileResult::INVALID;
    root = parsed;
    return ConfigurationFileResult::LOADED;
}
