/*
 * Implements the local user account model over the "users" array collection, keyed by name,
 * together with the account rules around it. The password field carries both the hash and the
 * enabled state: a leading "!" marks a disabled account, and update toggles that prefix instead of
 * storing an "enabled" flag. update also keeps at least one usable administrator by counting the
 * other usable administrators in the stored collection before any disable or demotion. Static
 * helpers reach the stored collection through a temporary User, import hashes from the system
 * passwd and shadow entries, and report whether commissioning is needed.
 */
#include "controllers/system/User.h"

#include <nrv/Logger.h>
#include <nrv/Text.h>

#include "controllers/system/SystemAccountFiles.h"
#include "core/FieldValidators.h"
#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

namespace {

using NRV::API::UserRole;

const char* const MODEL_NAME = "user";
const char* const COLLECTION = "users";
const char* const KEY_NAME = "name";
const char* const KEY_PASSWORD = "password";
const char* const KEY_PERMISSION = "permission";
const char* const KEY_ENABLED = "enabled";
const char* const KEY_LAST_LOGIN_DATE = "lastLoginDate";
const char* const KEY_PASSWORD_CHANGED_DATE = "passwordChangedDate";

const std::size_t MAX_NAME_LENGTH = 32;
// A text of exactly this length counts as a usable hash without any "$" fields.
const std::size_t PLAIN_HASH_LENGTH = 13;

const char* const TEXT_NAME_FIXED = "User can not update their name";
const char* const TEXT_LAST_ADMIN_DISABLE_WITH_PASSWORD = "User can not be disabled. Last local administrator";
const char* const TEXT_LAST_ADMIN_DISABLE =
    "Failed to disable the user. At least one local administrator must be enabled.";
const char* const TEXT_ENABLE_WITH_PASSWORD =
    "User can not be enabled. Please set the password (will be automatically enabled)";
const char* const TEXT_ENABLE_WITHOUT_PASSWORD =
    "User cannot be enabled as the user password has not been set. Please change the user's password, the user "
    "will be enabled automatically.";
const char* const TEXT_LAST_ADMIN_ROLE =
    "Failed to change the user role. At least one local user with administrator role must be present in the "
    "system.";
const char* const TEXT_INVALID_NAME =
    "Invalid Username. Username may contain only alpha-numeric, dot, hyphen and underscore characters and must "
    "not start with a hyphen character.";
const char* const TEXT_INVALID_HASH = "Invalid Password Hash";

// The member as a text of at most the model limit, checked without leaving
// a trace in any error text.
bool boundedText(const Json::Value& node, const std::string& key, std::string& text) {
    int32_t code = 0;
    std::string error;
    if (!NRV::API::checkString(node, key, NRV::API::Model::MAX_STRING_LENGTH, code, error)) return false;
    // checkString has confirmed that the member exists as a text, so the pointer is not null here.
    text = NRV::API::findMember(node, key)->asString();
    return true;
}

// The member as a text when it is one, else "" (for records read in bulk).
std::string textOf(const Json::Value& record, const char* key) {
    const Json::Value* value = record.isObject() ? NRV::API::findMember(record, key) : nullptr;
    return value != nullptr && value->isString() ? value->asString() : std::string();
}

UserRole roleOfRecord(const Json::Value& record) {
    std::string permission;
    // A missing, non-text or overlong permission gives UserRole::none().
    return boundedText(record, KEY_PERMISSION, permission) ? NRV::API::toUserRole(permission) : UserRole::none();
}

bool isUsableAdministrator(const Json::Value& record) {
    // Usable means an administrator role plus a strict hash. A disabled ("!..."), empty or "*"
    // password does not count.
    return roleOfRecord(record).isAdmin() && User::isPasswordHash(textOf(record, KEY_PASSWORD), true);
}

}  // namespace

// These are the profile members that update copies and that validateProfile checks as bounded
// texts from version 2 on.
const std::vector<std::string>& User::profileKeys() {
    static const std::vector<std::string> keys = {"firstName", "lastName",  "title",      "division", "employeeId",
                                                  "address",   "city",      "state",      "postalCode", "country",
                                                  "workPhone", "mobilePhone", "email"};
    return keys;
}

// The static helpers build one from a null record only to reach the stored collection.
User::User(const Json::Value& data)
    : Model(Builder(MODEL_NAME, COLLECTION).setArrayCollection(KEY_NAME).setDefaults(data).resolveDefaults()) {}

User::~User() = default;

// Version 2 is where doValidate adds the profile checks.
unsigned User::getSupportedVersion() const { return 2; }

// ---- Model operations ------------------------------------------------------------

bool User::update(const std::string&, const Json::Value& data) {
    Json::Value& self = *this;

    std::string newName;
    // A name can be set only once. When the record already holds a non-empty name, only that same
    // name is accepted; any other fails with 405.
    if (boundedText(data, KEY_NAME, newName)) {
        std::string currentName;
        if (validateString(KEY_NAME, MAX_STRING_LENGTH)) currentName = self[KEY_NAME].asString();
        if (!currentName.empty() && currentName != newName) return fail(TEXT_NAME_FIXED, 405);
        self[KEY_NAME] = newName;
    }

    std::string password;
    // Without a new password the stored one is used, so enabling or disabling works on the current
    // hash.
    const bool passwordGiven = boundedText(data, KEY_PASSWORD, password);
    if (!passwordGiven) password = textOf(self, KEY_PASSWORD);
    const bool enabledGiven = validateBoolIn(data, KEY_ENABLED);
    if (enabledGiven) {
        const bool enable = data[KEY_ENABLED].asBool();
        const bool usable = isPasswordHash(password, true);
        // Disabling a usable account prefixes "!", so "$6$s$h" becomes "!$6$s$h". For an
        // administrator this is refused when no other usable administrator remains.
        if (usable && !enable) {
            if (getRole().isAdmin() && countEnabledAdministrators(textOf(self, KEY_NAME)) == 0)
                return fail(passwordGiven ? TEXT_LAST_ADMIN_DISABLE_WITH_PASSWORD : TEXT_LAST_ADMIN_DISABLE, 405);
            password = "!" + password;
        } else if (!usable && enable) {
            if (password.size() < 2 || password[0] != '!')
                return fail(passwordGiven ? TEXT_ENABLE_WITH_PASSWORD : TEXT_ENABLE_WITHOUT_PASSWORD, 405);
            password.erase(0, 1);
        }
    }
    // The field is written only when a password or an enabled state was given. Disabling an
    // already disabled account rewrites the same value.
    if (passwordGiven || enabledGiven) self[KEY_PASSWORD] = password;

    if (validateStringIn(data, KEY_PERMISSION, MAX_STRING_LENGTH)) {
        const std::string permission = data[KEY_PERMISSION].asString();
        // Demoting an administrator to a role without administrator rights is refused when no
        // other usable administrator remains. The check uses the role stored before this change.
        if (!NRV::API::toUserRole(permission).isAdmin() && getRole().isAdmin() &&
            countEnabledAdministrators(textOf(self, KEY_NAME)) == 0)
            return fail(TEXT_LAST_ADMIN_ROLE, 405);
        self[KEY_PERMISSION] = permission;
    }

    // The two dates and the profile members are copied only when given as bounded texts. Members
    // of data not handled in this method are ignored.
    std::vector<std::string> copied = {KEY_LAST_LOGIN_DATE, KEY_PASSWORD_CHANGED_DATE};
    copied.insert(copied.end(), profileKeys().begin(), profileKeys().end());
    for (const std::string& key : copied) {
        if (validateStringIn(data, key, MAX_STRING_LENGTH)) self[key] = data[key];
    }
    return true;
}

bool User::doValidate() {
    if (!validateString(KEY_NAME, MAX_STRING_LENGTH)) return false;
    // An invalid stored name or hash fails with 500, not 405.
    if (!isValidName((*this)[KEY_NAME].asString())) return fail(TEXT_INVALID_NAME, 500);
    if (!validateString(KEY_PASSWORD, MAX_STRING_LENGTH)) return false;
    // This check is not strict, so disabled ("!"), empty and "*" passwords pass as stored values.
    if (!isPasswordHash((*this)[KEY_PASSWORD].asString(), false)) return fail(TEXT_INVALID_HASH, 500);
    if (!validateString(KEY_PERMISSION, MAX_STRING_LENGTH)) return false;
    // Records of version 1 or lower skip the profile checks.
    if (getVersion() <= 1) return true;
    return validateProfile();
}

bool User::validateProfile() {
    // A stored "enabled" would contradict the password, which alone says
    // whether the account is enabled.
    if (validateBool(KEY_ENABLED)) return false;
    for (const std::string& key : profileKeys()) {
        if (!validateString(key, MAX_STRING_LENGTH)) return false;
    }
    return true;
}

// Generating the legacy configuration means syncing the system account files.
bool User::doGenerateLegacyConfigs() { return syncSystemAccounts(); }

// Empty when the stored name fails the bounded-text check.
std::string User::getName() {
    return validateString(KEY_NAME, MAX_STRING_LENGTH) ? (*this)[KEY_NAME].asString() : std::string();
}

std::string User::getPassword() {
    return validateString(KEY_PASSWORD, MAX_STRING_LENGTH) ? (*this)[KEY_PASSWORD].asString() : std::string();
}

UserRole User::getRole() {
    return validateString(KEY_PERMISSION, MAX_STRING_LENGTH) ? NRV::API::toUserRole((*this)[KEY_PERMISSION].asString())
                                                             : UserRole::none();
}

bool User::hasPasswordHash() {
    return validateString(KEY_PASSWORD, MAX_STRING_LENGTH) && isPasswordHash((*this)[KEY_PASSWORD].asString(), true);
}

// ---- Account rules ---------------------------------------------------------------

bool User::isValidName(const std::string& name) {
    // For example, "-admin" fails on its first character, a name of 33 characters fails on length,
    // and "john.doe" passes.
    if (name.empty() || name.size() > MAX_NAME_LENGTH || name[0] == '-') return false;
    // "." and ".." name directories, not accounts: "/home/.." is not a home.
    if (name == "." || name == "..") return false;
    for (const char c : name) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             c == '.' || c == '_' || c == '-';
        if (!allowed) return false;
    }
    return true;
}

bool User::isPasswordHash(const std::string& text, bool strict) {
    // The field is written into the shadow file as it stands: a ":" or a line
    // break would add fields or whole accounts there.
    for (const char c : text) {
        // A ":" or any control character refuses the text even when strict is false.
        if (c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    }
    // Empty, "*" and "!"-prefixed texts are the unset or disabled forms and are accepted only when
    // strict is false.
    if (text.empty() || text == "*" || text[0] == '!') return !strict;
    // A text of exactly 13 characters counts as a hash whatever it contains.
    if (text.size() == PLAIN_HASH_LENGTH) return true;
    std::size_t dollars = 0;
    for (const char c : text) dollars += c == '$' ? 1 : 0;
    // Otherwise the text needs exactly three "$": "$6$salt$digest" passes, while "$6$x", with two,
    // fails.
    return dollars == 3;
}

// ---- System account look-ups -------------------------------------------------------

int User::getUid(const std::string& name) {
    PasswdLine line;
    // -1 when the passwd file has no entry for the name.
    return SystemAccountFiles::findPasswdEntry(name, line) ? static_cast<int>(line.uid) : -1;
}

bool User::readShadowEntry(const std::string& name, ShadowEntry& entry) {
    return SystemAccountFiles::findShadowEntry(name, entry);
}

// ---- The stored collection ---------------------------------------------------------

Json::Value User::storedUsers() { return User(Json::Value()).getCollectionNode(); }

// The first non-null record with exactly this name decides. The result is none when the collection
// is not an array or the name is absent.
UserRole User::getRoleOf(const std::string& name) {
    const Json::Value users = storedUsers();
    if (!users.isArray()) return UserRole::none();
    for (const Json::Value& record : users) {
        if (!record.isNull() && textOf(record, KEY_NAME) == name) return roleOfRecord(record);
    }
    return UserRole::none();
}

// For example, "admin" gives "users/admin".
std::string User::userPath(const std::string& name) { return std::string(COLLECTION) + "/" + name; }

bool User::importSystemPasswordHashes() {
    const Json::Value users = storedUsers();
    if (!users.isArray()) return false;
    bool result = true;
    for (const Json::Value& record : users) {
        if (record.isNull()) continue;
        User user(record);
        const std::string name = user.getName();
        std::string hash;
        PasswdLine account;
        // The passwd entry is tried first. A placeholder "x" or a text that is not a hash there
        // sends the look-up to the shadow entry.
        if (SystemAccountFiles::findPasswdEntry(name, account)) hash = account.password;
        ShadowEntry shadow;
        if ((!isPasswordHash(hash, false) || hash == "x") && readShadowEntry(name, shadow)) hash = shadow.hash;
        // No hash of the system's own: the stored password stays (an empty
        // one would throw away the only hash the device has for the user).
        if (hash.empty() || hash == "x" || !isPasswordHash(hash, false)) continue;
        Json::Value change(Json::objectValue);
        change[KEY_PASSWORD] = hash;
        // Each user is updated and saved on its own. A failure is logged and makes the result
        // false, but the loop goes on with the rest.
        if (!user.update(COLLECTION, change) || !user.validateAndSave()) {
            NRV_LOG_ERROR("[USER] Failed to import the password hash of [%s]: %s", NRV::Text::forLog(name).c_str(),
                          user.getError().c_str());
            result = false;
        }
    }
    return result;
}

bool User::isCommissioningNeeded() {
    const Json::Value users = storedUsers();
    // With no stored array there is no administrator, so commissioning is needed.
    if (!users.isArray()) return true;
    for (const Json::Value& record : users) {
        if (!record.isNull() && isUsableAdministrator(record)) return false;
    }
    return true;
}

unsigned User::countEnabledAdministrators(const std::string& exceptName) {
    const Json::Value users = storedUsers();
    // With no stored array it reports 1, so the last-administrator checks in update never refuse
    // in that case.
    if (!users.isArray()) return 1;
    unsigned count = 0;
    for (const Json::Value& record : users) {
        if (record.isNull()) continue;
        // The named user is skipped, so the count covers only the other administrators. An empty
        // exceptName counts everyone.
        if (!exceptName.empty() && textOf(record, KEY_NAME) == exceptName) continue;
        if (isUsableAdministrator(record)) ++count;
    }
    return count;
}

unsigned User::countUsersWithRole(const std::string& role) {
    const Json::Value users = storedUsers();
    if (!users.isArray()) return 0;
    unsigned count = 0;
    for (const Json::Value& record : users) {
        // Roles are compared by their text, so records with an unreadable permission count only
        // under the text of UserRole::none().
        if (!record.isNull() && roleOfRecord(record).str() == role) ++count;
    }
    return count;
}

// Assigns an empty array to the collection node reached through a temporary User. No save call
// follows.
void User::clearAll() { User(Json::Value()).getCollectionNode() = Json::Value(Json::arrayValue); }

}  // namespace GWX
}  // namespace NRV
