/*
 * Keeps one process-wide JSON settings object and reads text values from it by section and key,
 * giving empty text for anything absent or of another type.
 */
#include "Util/NetworkServerConfig.h"

Json::Value& networkServerConfig() {
    static Json::Value config(Json::objectValue);
    return config;
}

std::string configText(const char* section, const char* key) {
    const Json::Value& config = networkServerConfig();
    if (!config.isObject()) return std::string();
    // find, unlike operator[], never adds a missing member, so a lookup leaves the shared object
    // unchanged.
    const Json::Value* sectionValue = config.find(section, section + std::char_traits<char>::length(section));
    if (sectionValue == nullptr || !sectionValue->isObject()) return std::string();
    const Json::Value* value = sectionValue->find(key, key + std::char_traits<char>::length(key));
    if (value == nullptr || !value->isString()) return std::string();
    return value->asString();
}
