/*
 * Reads members through find, which never adds keys, and answers a missing key or a non-object
 * with one shared null value. Only section writes, turning a missing or wrongly typed section into
 * an empty object that callers can then fill in.
 */
#include "Process/ConfigJson.h"

#include <cmath>
#include <cstring>

#include "nrv/Logger.h"
#include "nrv/Text.h"

namespace ConfigJson {

namespace {
// member returns this by reference, so it must outlive every caller; one static null serves every
// absent key.
const Json::Value NULL_VALUE;
}

const Json::Value& member(const Json::Value& object, const char* key) {
    if (!object.isObject()) return NULL_VALUE;
    const Json::Value* found = object.find(key, key + std::strlen(key));
    return found != nullptr ? *found : NULL_VALUE;
}

bool has(const Json::Value& object, const char* key) {
    return object.isObject() && object.find(key, key + std::strlen(key)) != nullptr;
}

Json::Value& section(Json::Value& root, const char* name) {
    Json::Value& value = root[name];
    if (!value.isObject()) {
        if (!value.isNull()) NRV_LOG_WARNING("Setting ['%s'] is not an object, replaced by an empty one", name);
        value = Json::Value(Json::objectValue);
    }
    return value;
}

std::string text(const Json::Value& value) {
    if (value.isString() || value.isNumeric()) return value.asString();
    return std::string();
}

bool isNonEmptyString(const Json::Value& value) { return value.isString() && !value.asString().empty(); }

uint64_t unsignedOr(const Json::Value& value, uint64_t fallback) {
    return value.isUInt64() ? value.asUInt64() : fallback;
}

bool convertsToUnsigned(const Json::Value& value, uint64_t& result) {
    if (value.isUInt64()) {
        result = value.asUInt64();
        return true;
    }
    // The upper bound keeps the cast below 2^64 (about 1.84e19); for example 3.7 gives 3, and -0.5
    // fails.
    if (value.isDouble() && value.asDouble() >= 0 && value.asDouble() < 1.8e19) {
        result = static_cast<uint64_t>(std::floor(value.asDouble()));
        return true;
    }
    // The text is trimmed before NRV::Text::parse reads it, and the result of that parse is
    // returned as is.
    if (value.isString()) return NRV::Text::parse(result, NRV::Text::trim(value.asString()));
    return false;
}

}  // namespace ConfigJson
