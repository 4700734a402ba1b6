#pragma once
// Reading and completing members of the configuration document without
// creating members by accident (a non-const operator[] would add a null
// member for every key merely looked at).
#include <json/json.h>

#include <cstdint>
#include <string>

namespace ConfigJson {

// The member, or a null value when `object` is no object or lacks it.
const Json::Value& member(const Json::Value& object, const char* key);
bool has(const Json::Value& object, const char* key);

// The section `name` of the root, made an object first: a missing section is
// created, one of another type is replaced (with a warning) because no key
// of it could be read or completed.
Json::Value& section(Json::Value& root, const char* name);

// A text member as it stands; a number as its decimal text; otherwise "".
std::string text(const Json::Value& value);
bool isNonEmptyString(const Json::Value& value);

// The value as an unsigned number when it is one (the JSON library's test),
// else `fallback`.
uint64_t unsignedOr(const Json::Value& value, uint64_t fallback);
// A value the JSON library cannot take as unsigned may still hold one: a
// non-negative number or a decimal text. False when it does not.
bool convertsToUnsigned(const Json::Value& value, uint64_t& result);

}  // namespace ConfigJson
