#pragma once
// Reading the JSON configuration file of the network server.
#include <json/json.h>

#include <istream>
#include <string>

// Parses the whole stream into `value` with a JSON reader whose
// collectComments setting is `collectComments`; true on success.
bool parseJsonStream(std::istream& input, Json::Value& value, bool collectComments);

enum class ConfigurationFileResult { LOADED, NOT_FOUND, INVALID };

// Reads the file at `path` (a board path, mapped into the private root) into
// `root`. A file whose text is not a JSON object is INVALID; `root` is then
// left as it was.
ConfigurationFileResult loadConfigurationFile(const std::string& path, Json::Value& root);
