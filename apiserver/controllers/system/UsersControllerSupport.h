#pragma once
// What the users controller's operations share: the stored collection, the
// caller's session and a stored user found by name.
#include <string>

#include <json/json.h>

#include "session/Session.h"

namespace NRV {
namespace GWX {
namespace UsersRequests {

extern const char* const COLLECTION;

// The users collection of the configuration in memory (created empty when
// missing).
Json::Value& storedUsers();
// The caller's session ("session" of the request; empty when missing).
NRV::API::Session sessionOf(const Json::Value& request);
// The stored user of that name, null when there is none; `index` is its
// place in the collection.
Json::Value findUser(const std::string& name, Json::ArrayIndex* index = nullptr);

}  // namespace UsersRequests
}  // namespace GWX
}  // namespace NRV
