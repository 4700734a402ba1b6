// The users controller: adding and removing accounts, the migration of
// stored users, and the commit that every change ends with.
#include "controllers/system/UsersController.h"

#include <nrv/AutoPtr.h>
#include <nrv/Logger.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/system/ModifiedFlagKeeper.h"
#include "controllers/system/User.h"
#include "controllers/system/UsersControllerSupport.h"
#include "core/ConfigurationDatabase.h"
#include "core/JsonPath.h"
#include "core/Model.h"
#include "session/GatewaySessionHandler.h"
#include "session/Session.h"

namespace NRV {
namespace GWX {

namespace {

const char* const KEY_NAME = "name";
const char* const KEY_PASSWORD = "password";
const char* const KEY_NEW_PASSWORD = "newPassword";
const char* const KEY_ENABLED = "enabled";
const char* const KEY_CREATION_DATE = "creationDate";
const char* const MODEL_NAME = "user";

// A new user has no password and so is disabled until one is set.
const char* const NO_PASSWORD = "!";
const unsigned NEW_RECORD_VERSION = 2;

// Asks the database for a "users" element whose "name" equals `name`; a null answer means no
// stored user holds it. Together with the uid check in doAdd, this keeps a name from being taken
// twice in the collection or among the system accounts.
bool collectionHolds(const std::string& name) {
    Json::Value query(Json::objectValue);
    query[KEY_NAME] = name;
    return Database::instance().resolve(UsersRequests::COLLECTION, query) != nullptr;
}

// Whole seconds since the epoch, truncated: 1999999 microseconds give 1.
uint64_t nowSeconds() { return System::timeMicros() / 1000000; }

}  // namespace

UsersController::UsersController() : Controller(Builder("users", MODEL_NAME).build()) {}

UsersController::~UsersController() = default;

void UsersController::onEdited(const std::string&, const Json::Value&, const Json::Value&, const Json::Value&,
                               const Json::Value&) {}

// The account files are written first, so a failed write leaves the configuration file untouched,
// and the collection is saved only once the accounts match it. Either failure puts `previousUsers`
// back in memory and syncs again so the files follow the old users; if that second sync fails, it
// is only logged.
bool UsersController::commitUsers(const Json::Value& previousUsers) {
    const char* failure = nullptr;
    if (!User::syncSystemAccounts())
        failure = "Failed to update the system account files";
    else if (!Database::instance().saveCollection(UsersRequests::COLLECTION))
        failure = "Failed to save the users";
    if (failure == nullptr) return true;
    // The accounts and the stored users must not drift apart: the change is
    // taken back and the account files follow the users as they were.
    NRV_LOG_ERROR("[USERCTRL] %s: the change is taken back", failure);
    UsersRequests::storedUsers() = previousUsers;
    if (!User::syncSystemAccounts()) NRV_LOG_ERROR("[USERCTRL] The account files could not be put back");
    response.setError(failure, 500);
    return false;
}

// A missing or non-text name answers 400 before anything is looked up.
bool UsersController::doAdd(const std::string& path, const Json::Value& data, const Json::Value& request) {
    const ModifiedFlagKeeper keeper;
    const Json::Value* nameValue = data.isObject() ? NRV::API::findMember(data, KEY_NAME) : nullptr;
    if (nameValue == nullptr || !nameValue->isString()) {
        response.setError("Data does not contain a valid user name", 400);
        return false;
    }
    const std::string name = nameValue->asString();
    // A name the system already knows, such as root, is refused even when no stored user has it,
    // so a stored user never takes over an existing system account.
    if (User::getUid(name) >= 0) {
        response.setError("User name reserved or already in use.", 405);
        return false;
    }
    if (collectionHolds(name)) {
        response.setError("User name reserved or already in use", 405);
        return false;
    }

    // Any password or enabled state the client sends is dropped. The record is stored disabled
    // with the "!" placeholder, version 2 and the creation time, and a password can only be set
    // later with a newPassword edit.
    Json::Value record = data;
    record.removeMember(KEY_PASSWORD);
    record.removeMember(KEY_NEW_PASSWORD);
    record.removeMember(KEY_ENABLED);
    record[NRV::API::VERSION_KEY] = NEW_RECORD_VERSION;
    record[KEY_PASSWORD] = NO_PASSWORD;
    record[KEY_CREATION_DATE] = Json::UInt64(nowSeconds());

    // Copied before the change so commitUsers can put the collection back if the files or the save
    // fail; when the generic add itself fails, nothing is committed.
    const Json::Value previousUsers = UsersRequests::storedUsers();
    if (!Controller::doAdd(path, record, request)) return false;
    return commitUsers(previousUsers);
}

bool UsersController::doRemove(const std::string& path, const Json::Value& request) {
    const ModifiedFlagKeeper keeper;
    const NRV::API::Session session = UsersRequests::sessionOf(request);
    // A model over null data, used only to turn the request path into element and database paths.
    User resolver(Json::Value::nullSingleton());
    std::string elementPath;
    std::string databasePath;
    // A path into a user names a member, not the account: removing the
    // whole account for it would be a surprise.
    if (!resolver.resolveElementPath(path, elementPath) || !resolver.resolveDatabasePath(path, databasePath) ||
        databasePath != elementPath) {
        response.setError("Path does not lead to a Model", 404);
        return false;
    }
    User user(Database::instance().get(elementPath, Json::Value::nullSingleton()));
    if (user.isNull()) {
        NRV_LOG_WARNING("[USERCTRL][REMOVE] path [%s] led to an empty user", elementPath.c_str());
        response.setError("Path [" + path + "] led to an empty user", 500);
        return false;
    }
    const std::string name = user.getName();
    // Compared by name: an account can never remove itself, whatever its role.
    if (session.getUser() == name) {
        response.setError("It is forbidden to delete yourself.", 405);
        return false;
    }
    // countEnabledAdministrators leaves this user out, so removing an administrator is refused
    // when no other administrator has a usable hash. Example: admins A (enabled) and B (disabled);
    // removing B is allowed because A counts as 1, while removing A is refused because B counts as
    // 0.
    if (user.getRole().isAdmin() && User::countEnabledAdministrators(name) == 0) {
        response.setError(
            "Failed to delete the user. At least one local user with administrator role must be present in the "
            "system.",
            405);
        return false;
    }
    // The uid is read while the system account still exists; after the commit the sync has removed
    // it, getUid would give -1 and the last-login record would stay.
    const int uid = User::getUid(name);
    const Json::Value previousUsers = UsersRequests::storedUsers();
    if (!Controller::doRemove(path, request) || !commitUsers(previousUsers)) return false;
    // Sessions end and the last-login record is blanked only after a successful commit; a failed
    // removal leaves both alone.
    SessionHandler::instance().logoutUser(name);
    User::clearLastLogin(uid);
    return true;
}

// Rebuilds the users array of `destination` from the delta's "users", loading each element into
// one reused model. Invalid elements are logged and dropped, version 2 is copied as is, version 0
// or 1 is upgraded, and any higher version is left out without a log. A delta without "users"
// changes nothing and counts as success.
bool UsersController::doMigrate(Json::Value& destination, const Json::Value& delta) {
    AutoPtr<NRV::API::Model> model(createModel());
    if (!model) {
        NRV_LOG_ERROR("[USERSCONTROLLER] Model [%s] does not exist.  Skipping migration.", MODEL_NAME);
        return false;
    }
    const char* const collection = UsersRequests::COLLECTION;
    const Json::Value* changes = NRV::API::findMember(delta, collection);
    if (changes == nullptr) {
        NRV_LOG_WARNING("[USERSCONTROLLER][MIGRATION] Changes layer does not contain collection [%s]. Skipping.",
                        collection);
        return true;
    }
    // A null destination is accepted: assigning a member to it below makes it an object.
    if (!changes->isArray() || (!destination.isObject() && !destination.isNull())) {
        NRV_LOG_ERROR("[USERSCONTROLLER][MIGRATION] Model [%s] expects delta layer's collection [%s] to be an array.",
                      MODEL_NAME, collection);
        NRV_LOG_ERROR("[USERSCONTROLLER] Model [%s] failed to migrate.", MODEL_NAME);
        return false;
    }
    Json::Value migrated(Json::arrayValue);
    for (Json::ArrayIndex i = 0; i < changes->size(); ++i) {
        const Json::Value& element = (*changes)[i];
        *model = element;
        if (!model->isValid()) {
            NRV_LOG_WARNING("[USERSCONTROLLER][MIGRATION] model [%s] migration failed in array collection [%s][%d]",
                            MODEL_NAME, collection, static_cast<int>(i));
            NRV_LOG_WARNING("[USERSCONTROLLER][MIGRATION] [%s] [%d] DUMP: *%s*", model->getError().c_str(),
                            model->getErrorCode(), NRV::Text::forLog(element.toStyledString()).c_str());
            continue;
        }
        const unsigned version = model->getVersion();
        if (version == 2) {
            migrated.append(element);
        } else if (version <= 1) {
            Json::Value upgraded = element;
            upgraded[NRV::API::VERSION_KEY] = NEW_RECORD_VERSION;
            for (const std::string& key : User::profileKeys()) {
                // Profile keys that already hold a text keep it; missing or non-text ones become
                // "", as version-2 validation wants every profile key to be a text.
                if (!upgraded[key].isString()) upgraded[key] = "";
            }
            // The creation date becomes the time of the migration, replacing any the record had.
            upgraded[KEY_CREATION_DATE] = Json::UInt64(nowSeconds());
            migrated.append(upgraded);
        }
    }
    destination[collection] = migrated;
    return true;
}

}  // namespace GWX
}  // namespace NRV
