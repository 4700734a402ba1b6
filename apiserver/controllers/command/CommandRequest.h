#pragma once
// What the command handlers read from the request parameters.
#include <string>

#include <json/json.h>

#include "core/JsonPath.h"
#include "session/Session.h"

namespace NRV {
namespace GWX {

// A request parameter's text; false when the parameter is absent. Request
// parameters are texts; anything else reads as empty.
inline bool requestText(const Json::Value& request, const char* key, std::string& text) {
    const Json::Value* member = API::findMember(request, key);
    if (member == nullptr) return false;
    text = member->isString() ? member->asString() : std::string();
    return true;
}

// The caller's session, which the request layer adds under "session".
inline NRV::API::Session requestSession(const Json::Value& request) {
    const Json::Value* session = API::findMember(request, "session");
    return session != nullptr ? NRV::API::Session(*session) : NRV::API::Session();
}

}  // namespace GWX
}  // namespace NRV
