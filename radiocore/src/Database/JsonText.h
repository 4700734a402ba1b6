#pragma once
// JSON values going into and coming out of text columns.
#include <json/json.h>

#include <string>

// The value as the JSON library writes it with the builder's default
// settings (tab indentation, one member per line).
std::string jsonToString(const Json::Value& value);

// True for a value that converts to text: not an array and not an object.
bool isPlainJson(const Json::Value& value);

// The member as text; "" when it is missing, null, an array or an object.
std::string jsonMemberText(const Json::Value& object, const char* name);
