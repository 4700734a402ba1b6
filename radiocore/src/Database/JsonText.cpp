/*
 * Turns JSON values into column text. A member look-up gives empty text for a non-object, or for a
 * member that is missing, null, an array or an object.
 */
#include "Database/JsonText.h"

std::string jsonToString(const Json::Value& value) {
    return Json::writeString(Json::StreamWriterBuilder(), value);
}

bool isPlainJson(const Json::Value& value) {
    return !value.isArray() && !value.isObject();
}

std::string jsonMemberText(const Json::Value& object, const char* name) {
    if (!object.isObject()) return std::string();
    const Json::Value& member = object[name];
    return isPlainJson(member) && !member.isNull() ? member.asString() : std::string();
}
