/*
 * Helpers the users controller's operations share: the users collection of the configuration
 * database singleton, the caller's session and a stored user looked up by name.
 */
#include "controllers/system/UsersControllerSupport.h"

#include "core/ConfigurationDatabase.h"
#include "core/JsonPath.h"

namespace NRV {
namespace GWX {
namespace UsersRequests {

const char* const COLLECTION = "users";

Json::Value& storedUsers() { return Database::instance().getOrCreateCollection(COLLECTION, true); }

NRV::API::Session sessionOf(const Json::Value& request) {
    const Json::Value* session = NRV::API::findMember(request, "session");
    // A request without "session" gives a Session built from a null value.
    return NRV::API::Session(session != nullptr ? *session : Json::Value());
}

Json::Value findUser(const std::string& name, Json::ArrayIndex* index) {
    const Json::Value& users = storedUsers();
    if (!users.isArray()) return Json::Value();
    for (Json::ArrayIndex i = 0; i < users.size(); ++i) {
        // Skips entries that are not objects or that lack a string "name"; with duplicate names
        // the first one wins.
        const Json::Value* stored = users[i].isObject() ? NRV::API::findMember(users[i], "name") : nullptr;
        if (stored == nullptr || !stored->isString() || stored->asString() != name) continue;
        if (index != nullptr) *index = i;
        return users[i];
    }
    return Json::Value();
}

}  // namespace UsersRequests
}  // namespace GWX
}  // namespace NRV
