/*
 * Looks up values in the network-server JSON document. member finds the section among the
 * document's members, then the key inside it. find gives null whenever the value searched is not a
 * JSON object, so neither step throws.
 */
#include "ConfigValues.h"

#include <cstring>

#include "Util/NetworkServerConfig.h"

namespace ConfigValues {
namespace {

const Json::Value* find(const Json::Value& object, const char* key) {
    if (!object.isObject()) return nullptr;
    return object.find(key, key + std::strlen(key));
}

}  // namespace

const Json::Value* member(const char* section, const char* key) {
    const Json::Value* sectionValue = topMember(section);
    return sectionValue != nullptr ? find(*sectionValue, key) : nullptr;
}

const Json::Value* topMember(const char* key) { return find(networkServerConfig(), key); }

bool isTrue(const char* section, const char* key) {
    const Json::Value* value = member(section, key);
    return value != nullptr && value->isBool() && value->asBool();
}

std::string text(const char* section, const char* key) { return configText(section, key); }

bool readUnsigned(const char* section, const char* key, uint64_t& value) {
    const Json::Value* item = member(section, key);
    // On failure the caller's value is left untouched, so a default set beforehand stays in
    // effect.
    if (item == nullptr || !item->isUInt64()) return false;
    value = item->asUInt64();
    return true;
}

}  // namespace ConfigValues
