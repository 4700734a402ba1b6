#pragma once
// Typed reads of any section of the network-server configuration, made when
// the value is needed so that changes apply to the next use. A missing
// section or key, or a value of another JSON type, gives the fallback: no
// read here throws, whatever the document holds.
#include <json/json.h>

#include <cstdint>
#include <string>

namespace ConfigValues {

// The member `key` of the object `section`; null when either is missing.
const Json::Value* member(const char* section, const char* key);
// A member of the whole document.
const Json::Value* topMember(const char* key);

// True only for a member that is present, a bool and true.
bool isTrue(const char* section, const char* key);
// The text, or "" when it is not one.
std::string text(const char* section, const char* key);
// A whole non-negative number; false when it is not one.
bool readUnsigned(const char* section, const char* key, uint64_t& value);

}  // namespace ConfigValues
