#include <nrv/System.h>

#include "controllers/system/SystemControllers.h"
#include "controllers/system/User.h"
#include "core/ConfigurationDatabase.h"
#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

namespace {

const char* const KEY_NAME = "name";
const char* const KEY_PASSWORD = "password";
const char* const KEY_NEW_PASSWORD = "newPassword";
const char* const KEY_ENABLED = "enabled";
const char* const KEY_CREATION_DATE = "creationDate";
const char* const COLLECTION = "users";

// A new user has no password and so is disabled until one is set.
const char* const NO_PASSWORD = "!";
const unsigned NEW_RECORD_VERSION = 2;

// Sets the configuration's unsaved-changes flag back to what it was when the
// operation began: a user change is saved at once and leaves nothing pending.
class ModifiedFlagKeeper {
public:
    ModifiedFlagKeeper() : m_modified(Database::instance().isModified()) {}
    ~ModifiedFlagKeeper() { Database::instance().setModified(m_modified); }
    ModifiedFlagKeeper(const ModifiedFlagKeeper&) = delete;
    ModifiedFlagKeeper& operator=(const ModifiedFlagKeeper&) = delete;

private:
    bool m_modified;
};

bool collectionHolds(const std::string& name) {
    Json::Value query(Json::objectValue);
    query[KEY_NAME] = name;
    return Database::instance().resolve(COLLECTION, query) != nullptr;
}

}  // namespace

bool UsersController::doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) {
    const ModifiedFlagKeeper keeper;
    const Json::Value* nameValue = data.isObject() ? NRV::API::findMember(data, KEY_NAME) : nullptr;
    if (nameValue == nullptr || !nameValue->isString()) {
        response.setError("Data does not contain a valid user name", 400);
        return false;
    }
    const std::string name = nameValue->asString();
    if (User::getUid(name) >= 0) {
        response.setError("User name reserved or already in use.", 405);
        return false;
    }
    if (collectionHolds(name)) {
        response.setError("User name reserved or already in use", 405);
        return false;
    }

    Json::Value record = data;
    record.removeMember(KEY_PASSWORD);
    record.removeMember(KEY_NEW_PASSWORD);
    record.removeMember(KEY_ENABLED);
    record[NRV::API::VERSION_KEY] = NEW_RECORD_VERSION;
    record[KEY_PASSWORD] = NO_PASSWORD;
    record[KEY_CREATION_DATE] = Json::UInt64(System::timeMicros() / 1000000);

    if (!Controller::doAdd(path, record, request)) return false;
    // The user is in memory now; the client must not be told it was added
    // while its account or the saved file is missing.
    if (!User::syncSystemAccounts()) {
        response.setError("Failed to update the system account files", 500);
        return false;
    }
    if (!Database::instance().saveCollection(COLLECTION)) {
        response.setError("Failed to save the users", 500);
        return false;
    }
    return true;
}

}  // namespace GWX
}  // namespace NRV
