#pragma once
// One local user account of the API: an element of the "users" array
// collection, identified by "name". The API's logins go through PAM against
// the system account files, so every stored user has a twin system account;
// syncSystemAccounts rewrites those files from the collection.
//
// Member keys: "name", "password" (crypt hash or a placeholder: "", "*" or a
// text beginning with "!" for a disabled account), "permission" (role name),
// "__v" (1 or 2), "creationDate" (seconds), "lastLoginDate",
// "passwordChangedDate" and, from version 2 on, the profile keys.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <json/json.h>

#include "core/GatewayModel.h"
#include "session/UserRole.h"

namespace NRV {
namespace GWX {

class User : public Model {
public:
    // What the shadow file holds for one name. Callers that may find no entry
    // start from a default-constructed one.
    struct ShadowEntry {
        std::string name;
        std::string hash;
        int32_t lastChange = -1;
        int32_t minDays = 0;
        int32_t maxDays = 99999;
        int32_t warnDays = 7;
        int32_t inactiveDays = -1;
        int32_t expireDay = -1;
        int32_t flag = 0;
    };

    // The profile keys every version-2 record carries, in order.
    static const std::vector<std::string>& profileKeys();

    // The model over one stored record (null for no user).
    explicit User(const Json::Value& data);
    ~User() override;

    unsigned getSupportedVersion() const override;
    // Merges a whole user object (the path is not used): the name only when
    // the user has none yet, the password with the "enabled" command, the
    // role, the dates and the profile. Refusals answer 405.
    bool update(const std::string& path, const Json::Value& data) override;
    bool doValidate() override;
    // Version-2 records: no stored "enabled" and every profile key a text.
    virtual bool validateProfile();
    // The account files follow the collection.
    bool doGenerateLegacyConfigs() override;

    // "name" / "password" when they pass the string check, else "".
    std::string getName();
    std::string getPassword();
    // The role of "permission", the none role when it is not a valid text.
    NRV::API::UserRole getRole();
    // "password" is a usable hash (the account is enabled).
    bool hasPasswordHash();

    // ---- Account rules ----------------------------------------------------
    // 1 to 32 characters of A-Z a-z 0-9 . _ -, not starting with "-", and
    // neither "." nor "..".
    static bool isValidName(const std::string& name);
    // Strict: a usable hash (13 characters, or three "$"). Lenient: also the
    // placeholders "", "*" and "!...". Never a text with ":" or a control
    // character, which would break the account files.
    static bool isPasswordHash(const std::string& text, bool strict);

    // ---- System account look-ups -----------------------------------------
    // The system uid of an account, -1 when the system has none.
    static int getUid(const std::string& name);
    static bool readShadowEntry(const std::string& name, ShadowEntry& entry);

    // ---- Dates of the account (UserDates.cpp) ---------------------------
    // The day of the last password change as a date text, "never" when the
    // system has none.
    static std::string getPasswordChangedDate(const std::string& name);
    // The time of the last login as a date and time text; "unknown" without
    // a system account, "never" without a login record.
    static std::string getLastLoginDate(const std::string& name);
    // Blanks the uid's record of the last-login file (nothing for a negative
    // uid or a record beyond the end of the file).
    static void clearLastLogin(int uid);
    // The last-login file: fixed records indexed by uid, each a 32-bit time
    // of the last login, the terminal and the remote host.
    static constexpr const char* LASTLOG_FILE = "/var/log/lastlog";
    static constexpr std::size_t LASTLOG_RECORD_SIZE = 292;

    // ---- The stored collection -------------------------------------------
    // The role of the stored user of that name (none when there is none).
    static NRV::API::UserRole getRoleOf(const std::string& name);
    // "users/<name>": the request path of one user's element.
    static std::string userPath(const std::string& name);
    // Takes each stored user's hash from the system files into the collection
    // in memory (the caller saves it). A stored password is left alone when
    // the system holds no hash for that user.
    static bool importSystemPasswordHashes();
    // True while no stored administrator has a usable password hash (also
    // when "users" is not an array).
    static bool isCommissioningNeeded();
    // Administrators with a usable hash, other than `exceptName`.
    static unsigned countEnabledAdministrators(const std::string& exceptName);
    static unsigned countUsersWithRole(const std::string& role);
    // Empties the users collection in memory.
    static void clearAll();

    // ---- Account writer (SystemAccountSync.cpp) -------------------------------
    // Rewrites passwd, shadow, group and gshadow under /var/config, the SSH
    // access file, the sudo and root memberships and the home directories
    // from the users collection. False when a file could not be replaced.
    static bool syncSystemAccounts();
    // The names of the accounts the writer made at its last run.
    static std::set<std::string> readUserList();
    // Rewrites the user list file when the collection's names differ from it.
    static void updateUserList();

private:
    // The stored users collection (an empty array is created when missing).
    static Json::Value storedUsers();
};

}  // namespace GWX
}  // namespace NRV
