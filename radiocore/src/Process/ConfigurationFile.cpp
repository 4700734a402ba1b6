#include "Process/ConfigurationFile.h"

#include <fstream>
#include <iterator>

#include "nrv/DefaultJson.h"
#include "nrv/Paths.h"

bool parseJsonStream(std::istream& input, Json::Value& value, bool collectComments) {
    const std::string text((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    Json::CharReaderBuilder builder;
    builder["collectComments"] = collectComments;
    std::string errors;
    return NRV::parseBoundedJson(builder, text.data(), text.data() + text.size(), value, errors);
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
