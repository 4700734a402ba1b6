// Reading users: the stored records with "enabled" and the dates computed on
// the fly and the password hash left out. A caller who is not an
// administrator reads his own record, whatever user the path names.
#include <ctime>
#include <vector>

#include <nrv/Text.h>

#include "controllers/system/User.h"
#include "controllers/system/UsersController.h"
#include "controllers/system/UsersControllerSupport.h"
#include "core/ConfigurationDatabase.h"
#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

namespace {

const char* const KEY_NAME = "name";
const char* const KEY_PASSWORD = "password";
const char* const KEY_ENABLED = "enabled";
const char* const KEY_CREATION_DATE = "creationDate";
const char* const KEY_PASSWORD_CHANGED_DATE = "passwordChangedDate";
const char* const KEY_LAST_LOGIN_DATE = "lastLoginDate";
// The base library's date and time text.
const int DATE_AND_TIME = 1;

// A missing or non-text member reads as "".
std::string textMember(const Json::Value& record, const char* key) {
    const Json::Value* value = NRV::API::findMember(record, key);
    return value != nullptr && value->isString() ? value->asString() : std::string();
}

// A missing creationDate, or one that is not an unsigned integer, reads as 0 and shows as the
// epoch in local time; only a failed conversion gives "".
std::string creationDateText(const Json::Value& record) {
    const Json::Value* value = NRV::API::findMember(record, KEY_CREATION_DATE);
    const uint64_t seconds = value != nullptr && value->isUInt64() ? value->asUInt64() : 0;
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (::localtime_r(&time, &tm) == nullptr) return std::string();
    return Text::date(tm, DATE_AND_TIME);
}

// A user record as the API shows it.
Json::Value decorate(const Json::Value& record) {
    if (!record.isObject()) return record;
    Json::Value shown = record;
    // Enabled comes from the stored password with the strict check: "!" (a new user) or "*" give
    // false, a crypt hash gives true. The hash itself is removed from the answer.
    shown[KEY_ENABLED] = User::isPasswordHash(textMember(record, KEY_PASSWORD), true);
    shown.removeMember(KEY_PASSWORD);
    const std::string name = textMember(record, KEY_NAME);
    // Both dates are read from the system files at each request, not from the record; a name
    // without a system account shows "unknown" as its last login.
    shown[KEY_PASSWORD_CHANGED_DATE] = User::getPasswordChangedDate(name);
    shown[KEY_LAST_LOGIN_DATE] = User::getLastLoginDate(name);
    shown[KEY_CREATION_DATE] = creationDateText(record);
    return shown;
}

Json::Value decorateAll(const Json::Value& users) {
    Json::Value shown(Json::arrayValue);
    for (const Json::Value& record : users) shown.append(decorate(record));
    return shown;
}

// Any path containing "password" matches, including "passwordChangedDate" and a user name that
// holds that text.
bool namesPassword(const std::string& path) { return path.find(KEY_PASSWORD) != std::string::npos; }

// Empty pieces are dropped, so "/users/", "users" and "users//" all give one element.
std::vector<std::string> pathElements(const std::string& path) {
    std::vector<std::string> elements;
    for (const std::string& element : Text::split(path, '/')) {
        if (!element.empty()) elements.push_back(element);
    }
    return elements;
}

}  // namespace

// For a non-administrator, one element lists only his own record, two elements give that record
// whatever the second names, and more read a member of his stored record. Example:
// "users/bob/permission" asked by alice returns alice's permission.
bool UsersController::doGet(const std::string& path, const Json::Value& request) {
    const std::string notFound = " [" + path + "] data not found";
    const NRV::API::Session session = UsersRequests::sessionOf(request);

    if (!session.getRole().isAdmin()) {
        // The path says what to read (the list, a record or a member); the
        // record is always the caller's own, so other users' records and
        // even whether they exist stay hidden.
        const std::vector<std::string> elements = pathElements(path);
        const Json::Value own = UsersRequests::findUser(session.getUser());
        if (elements.size() <= 1) {
            Json::Value list(Json::arrayValue);
            if (!own.isNull()) list.append(decorate(own));
            response.setSuccess();
            response.setResult(list);
            return true;
        }
        // A member path mentioning password is refused so the stored hash cannot be read piece by
        // piece; a caller without a stored record gets 404.
        if (own.isNull() || (elements.size() > 2 && namesPassword(path))) {
            response.setError(notFound, 404);
            return false;
        }
        if (elements.size() == 2) {
            response.setSuccess();
            response.setResult(decorate(own));
            return true;
        }
        // Members are looked up in the stored record, not the decorated one, so a computed key
        // such as enabled is not found here.
        std::vector<std::string> member(elements.begin() + 2, elements.end());
        const Json::Value* value =
            NRV::API::findJsonNode(own, Json::Value::nullSingleton(), Text::join(member, "/"));
        if (value == nullptr || value->isNull()) {
            response.setError(notFound, 404);
            return false;
        }
        response.setSuccess();
        response.setResult(*value);
        return true;
    }

    // The path is first tried as given; if nothing is there, it is resolved through the model into
    // a database path and tried again.
    Json::Value value = Database::instance().get(path, Json::Value::nullSingleton());
    if (value.isNull()) {
        User resolver(Json::Value::nullSingleton());
        std::string databasePath;
        if (!resolver.resolveDatabasePath(path, databasePath)) {
            response.setError(resolver.getError(), static_cast<uint32_t>(resolver.getErrorCode()));
            return false;
        }
        value = Database::instance().get(databasePath, Json::Value::nullSingleton());
    }
    if (value.isNull()) {
        response.setError(notFound, 404);
        return false;
    }
    if (value.isArray()) {
        value = decorateAll(value);
    } else if (value.isObject()) {
        value = decorate(value);
    } else if (namesPassword(path)) {
        response.setError(notFound, 404);
        return false;
    }
    response.setSuccess();
    response.setResult(value);
    return true;
}

}  // namespace GWX
}  // namespace NRV
