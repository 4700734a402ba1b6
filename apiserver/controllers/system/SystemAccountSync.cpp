// The account writer: the system account files follow the users collection.
//
// Each file is rebuilt from three parts, in this order: the accounts the
// board always has (the "/etc/*.default" files), one account and private
// group per stored user, then the lines of the current file for every other
// account (made by packages or by hand). Accounts of users that left the
// collection are recognised by the user list file, which names the accounts
// this writer made at its last run, and are dropped. Every file is written
// whole to a temporary file with its final mode and renamed into place, so a
// reader sees either the old or the new file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/system/HomeDirectories.h"
#include "controllers/system/SystemAccountFiles.h"
#include "controllers/system/SystemModels.h"
#include "controllers/system/User.h"
#include "core/JsonPath.h"

namespace NRV {
namespace GWX {

namespace {

using SystemAccountFiles::lineName;
using SystemAccountFiles::readLines;

using SystemAccountFiles::DEFAULT_GROUP_PATH;
using SystemAccountFiles::DEFAULT_GSHADOW_PATH;
using SystemAccountFiles::DEFAULT_PASSWD_PATH;
using SystemAccountFiles::DEFAULT_SHADOW_PATH;
const char* const PASSWD_FILE = "/var/config/passwd";
const char* const SHADOW_FILE = "/var/config/shadow";
const char* const GROUP_FILE = "/var/config/group";
const char* const GSHADOW_FILE = "/var/config/gshadow";
const char* const SSH_ACCESS_FILE = "/var/run/config/ssh_pam_access.conf";
const char* const USER_LIST_FILE = "/var/config/user.list";
// The system's own view of the accounts, through which existing uids are found.
const char* const SYSTEM_PASSWD = "/etc/passwd";

const unsigned SSH_ACCESS_MODE = 0640;
const unsigned PASSWD_MODE = 0640;
const unsigned SHADOW_MODE = 0000;
const unsigned GROUP_MODE = 0644;
const unsigned GSHADOW_MODE = 0400;
const unsigned USER_LIST_MODE = 0600;

const uint32_t FIRST_USER_UID = 1000;
const int32_t NO_MAXIMUM_AGE = 99999;

const char* const SUDO_GROUP = "sudo";
const char* const ROOT_GROUP = "root";
const char* const KEY_MIN_PASSWORD_AGE = "minPasswordAge";
const char* const KEY_MAX_PASSWORD_AGE = "maxPasswordAge";

using NameSet = std::set<std::string>;
using Lines = std::vector<std::string>;

// Copies every line that has a name, unless the name is in `skip`; the names
// of the copied lines go into `insert`. Either set may be absent.
void copyAccountLines(const Lines& input, std::string& output, NameSet* insert, const NameSet* skip) {
    for (const std::string& line : input) {
        const std::string name = lineName(line);
        if (name.empty() || (skip != nullptr && skip->count(name) != 0)) continue;
        output += line;
        output += '\n';
        if (insert != nullptr) insert->insert(name);
    }
}

// A rules member as an unsigned number of days; 0 when missing or unusable.
int32_t ruleDays(const Json::Value& rules, const char* key) {
    const Json::Value* value = rules.isObject() ? NRV::API::findMember(rules, key) : nullptr;
    if (value == nullptr || !value->isIntegral()) return 0;
    if (value->isInt64() && value->asInt64() >= 0 && value->asInt64() <= INT32_MAX)
        return static_cast<int32_t>(value->asInt64());
    return 0;
}

// The stored user of one collection element that gets a system account:
// its name is a valid account name, given once, and not one of the board's
// own accounts (which the default files hold).
struct ManagedUser {
    std::string name;
    std::string hash;
    bool administrator = false;
};

std::vector<ManagedUser> managedUsers(const Json::Value& users, const NameSet& boardAccounts) {
    std::vector<ManagedUser> managed;
    NameSet seen;
    for (const Json::Value& record : users) {
        if (record.isNull()) continue;
        User user(record);
        ManagedUser entry;
        entry.name = user.getName();
        if (!User::isValidName(entry.name) || boardAccounts.count(entry.name) != 0 || seen.count(entry.name) != 0) {
            NRV_LOG_WARNING("[USER] Stored user [%s] gets no system account: invalid, reserved or repeated name",
                            entry.name.c_str());
            continue;
        }
        seen.insert(entry.name);
        entry.hash = user.getPassword();
        // A field that is not a valid password form would break the shadow
        // file: the account is written locked instead.
        if (!User::isPasswordHash(entry.hash, false)) entry.hash = "!";
        entry.administrator = user.getRole().isAdmin();
        managed.push_back(entry);
    }
    return managed;
}

NameSet namesOfLines(const Lines& lines) {
    NameSet names;
    for (const std::string& line : lines) {
        const std::string name = lineName(line);
        if (!name.empty()) names.insert(name);
    }
    return names;
}

// Gives new users the first free uid from 1000 up. A uid is taken when a
// stored user or any account that stays in the files holds it, so a new user
// never shares the uid (and the files) of another account.
class UidAllocator {
public:
    void reserve(uint32_t uid) { m_taken.insert(uid); }
    uint32_t allocate() {
        while (m_taken.count(m_candidate) != 0) ++m_candidate;
        m_taken.insert(m_candidate);
        return m_candidate;
    }

private:
    std::set<uint32_t> m_taken;
    uint32_t m_candidate = FIRST_USER_UID;
};

void reserveUidsOf(const Lines& lines, const NameSet& except, UidAllocator& allocator) {
    for (const std::string& line : lines) {
        PasswdLine entry;
        if (SystemAccountFiles::parsePasswdLine(line, entry) && except.count(entry.name) == 0)
            allocator.reserve(entry.uid);
    }
}

// Existing accounts keep their uid (the superuser's 0 is never taken over).
std::map<std::string, uint32_t> existingUids(const std::vector<ManagedUser>& users) {
    std::map<std::string, uint32_t> system;
    Lines lines;
    if (readLines(SYSTEM_PASSWD, lines)) {
        for (const std::string& line : lines) {
            PasswdLine entry;
            if (SystemAccountFiles::parsePasswdLine(line, entry)) system.emplace(entry.name, entry.uid);
        }
    }
    std::map<std::string, uint32_t> uids;
    for (const ManagedUser& user : users) {
        const auto found = system.find(user.name);
        if (found != system.end() && found->second != 0) uids[user.name] = found->second;
    }
    return uids;
}

// The member list `members` (comma-separated) with `added` appended, each
// name once.
std::string appendMembers(const std::string& members, const std::vector<std::string>& added) {
    std::vector<std::string> list;
    for (const std::string& member : Text::split(members, ',')) {
        if (!member.empty()) list.push_back(member);
    }
    for (const std::string& name : added) {
        bool present = false;
        for (const std::string& member : list) present = present || member == name;
        if (!present) list.push_back(name);
    }
    return Text::join(list, ",");
}

// A default group line with the administrators' memberships: "sudo" holds
// exactly the administrators, "root" gains them. `sudoLine` builds the sudo
// line of the file kind; the member list is the fourth field of both kinds.
std::string groupLineWithAdministrators(const std::string& line, const std::vector<std::string>& administrators,
                                        std::string (*sudoLine)(const std::vector<std::string>&,
                                                                const std::vector<std::string>&)) {
    const std::string name = lineName(line);
    std::vector<std::string> fields = Text::split(line, ':');
    if (name == SUDO_GROUP) return sudoLine(fields, administrators);
    if (name == ROOT_GROUP && fields.size() >= 4) {
        fields[3] = appendMembers(fields[3], administrators);
        return Text::join(fields, ":");
    }
    return line;
}

std::string groupSudoLine(const std::vector<std::string>& fields, const std::vector<std::string>& administrators) {
    if (fields.size() < 3) return Text::join(fields, ":");
    return std::string(SUDO_GROUP) + ":x:" + fields[2] + ":" + Text::join(administrators, ",");
}

std::string gshadowSudoLine(const std::vector<std::string>&, const std::vector<std::string>& administrators) {
    return std::string(SUDO_GROUP) + ":*::" + Text::join(administrators, ",");
}

void copyDefaultGroupLines(const Lines& input, std::string& output, NameSet& names,
                           const std::vector<std::string>& administrators,
                           std::string (*sudoLine)(const std::vector<std::string>&,
                                                   const std::vector<std::string>&)) {
    for (const std::string& line : input) {
        const std::string name = lineName(line);
        if (name.empty()) continue;
        output += groupLineWithAdministrators(line, administrators, sudoLine);
        output += '\n';
        names.insert(name);
    }
}

// True when the file at `path` is already exactly what a rewrite would make:
// a plain file of ours with this mode and content.
bool holdsAlready(const std::string& path, const std::string& content, unsigned mode) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 ||
        (info.st_mode & 07777) != mode || info.st_uid != ::geteuid() || info.st_gid != ::getegid())
        return false;
    std::string current;
    return System::readFile(path, current) && current == content;
}

bool writeAccountFile(const char* boardPath, const std::string& content, unsigned mode) {
    const std::string path = Paths::map(boardPath);
    // Most changes touch one or two of the files; a rewrite costs two
    // flushes to the device.
    if (holdsAlready(path, content, mode)) return true;
    if (System::writeFileAtomic(path, content, mode)) return true;
    NRV_LOG_ERROR("[USER] Failed to write [%s]", boardPath);
    return false;
}

// The shadow numbers of a user: last change and warning period as the system
// has them, the age limits from the password rules.
struct PasswordAges {
    int32_t minDays = 0;
    int32_t maxDays = NO_MAXIMUM_AGE;
};

PasswordAges passwordAges() {
    const PasswordComplexityRules rules;
    PasswordAges ages;
    ages.minDays = ruleDays(rules, KEY_MIN_PASSWORD_AGE);
    const int32_t maximum = ruleDays(rules, KEY_MAX_PASSWORD_AGE);
    ages.maxDays = maximum == 0 ? NO_MAXIMUM_AGE : maximum;
    return ages;
}

std::string number(int64_t value) { return Text::format(value); }

// The names of the stored users that get an account, sorted.
NameSet managedNames() {
    Lines defaults;
    readLines(DEFAULT_PASSWD_PATH, defaults);
    const Json::Value users = User(Json::Value()).getCollectionNode();
    NameSet names;
    if (!users.isArray()) return names;
    for (const ManagedUser& user : managedUsers(users, namesOfLines(defaults))) names.insert(user.name);
    return names;
}

}  // namespace

bool User::syncSystemAccounts() {
    const Json::Value users = storedUsers();
    if (!users.isArray()) return false;

    Lines passwdDefault;
    Lines shadowDefault;
    if (!readLines(DEFAULT_PASSWD_PATH, passwdDefault) || !readLines(DEFAULT_SHADOW_PATH, shadowDefault)) {
        NRV_LOG_ERROR("[USER] Unable to open passwd & shadow files");
        return false;
    }
    // Every file is read before any is written: a run that cannot finish
    // leaves all of them as they were, never new accounts without groups.
    Lines groupCurrent;
    Lines groupDefault;
    Lines gshadowCurrent;
    Lines gshadowDefault;
    if (!readLines(GROUP_FILE, groupCurrent) || !readLines(DEFAULT_GROUP_PATH, groupDefault) ||
        !readLines(GSHADOW_FILE, gshadowCurrent) || !readLines(DEFAULT_GSHADOW_PATH, gshadowDefault)) {
        NRV_LOG_ERROR("[USER] Unable to open group or gshadow files");
        return false;
    }
    const std::vector<ManagedUser> managed = managedUsers(users, namesOfLines(passwdDefault));
    std::map<std::string, uint32_t> uids = existingUids(managed);

    std::string passwd;
    std::string shadow;
    std::string sshAccess;
    NameSet passwdNames;
    NameSet shadowNames;
    copyAccountLines(passwdDefault, passwd, &passwdNames, nullptr);
    copyAccountLines(shadowDefault, shadow, &shadowNames, nullptr);
    NameSet deleted = readUserList();
    for (const ManagedUser& user : managed) deleted.erase(user.name);

    Lines passwdCurrent;
    const bool havePasswd = readLines(PASSWD_FILE, passwdCurrent);
    if (!havePasswd) NRV_LOG_ERROR("[USER] failed to open current passwd file");
    Lines shadowCurrent;
    const bool haveShadow = readLines(SHADOW_FILE, shadowCurrent);
    if (!haveShadow) NRV_LOG_ERROR("[USER] failed to open current shadow file");

    UidAllocator allocator;
    for (const auto& uid : uids) allocator.reserve(uid.second);
    reserveUidsOf(passwdDefault, NameSet(), allocator);
    reserveUidsOf(passwdCurrent, deleted, allocator);

    const PasswordAges ages = passwordAges();
    std::vector<std::string> administrators;
    for (const ManagedUser& user : managed) {
        const auto known = uids.find(user.name);
        const uint32_t uid = known != uids.end() ? known->second : (uids[user.name] = allocator.allocate());
        ShadowEntry entry;
        readShadowEntry(user.name, entry);
        const std::string id = number(uid);
        if (user.administrator) administrators.push_back(user.name);
        passwd += user.name + ":x:" + id + ":" + id + ":" + user.name + ":/home/" + user.name +
                  (user.administrator ? ":/bin/bash\n" : ":/bin/false\n");
        shadow += user.name + ":" + user.hash + ":" + number(entry.lastChange) + ":" + number(ages.minDays) + ":" +
                  number(ages.maxDays) + ":" + number(entry.warnDays) + ":::\n";
        sshAccess += (user.administrator ? "+ : " : "- : ") + user.name + " : ALL\n";
        passwdNames.insert(user.name);
        shadowNames.insert(user.name);
        HomeDirectories::make(user.name, uid);
    }

    passwdNames.insert(deleted.begin(), deleted.end());
    shadowNames.insert(deleted.begin(), deleted.end());
    copyAccountLines(passwdCurrent, passwd, nullptr, &passwdNames);
    copyAccountLines(shadowCurrent, shadow, nullptr, &shadowNames);
    // Every home without an account in the new passwd file goes at the end.
    const NameSet accounts = namesOfLines(Text::split(passwd, '\n'));

    std::string group;
    std::string gshadow;
    NameSet groupNames = deleted;
    NameSet gshadowNames = deleted;
    copyDefaultGroupLines(groupDefault, group, groupNames, administrators, groupSudoLine);
    copyDefaultGroupLines(gshadowDefault, gshadow, gshadowNames, administrators, gshadowSudoLine);
    for (const ManagedUser& user : managed) {
        group += user.name + ":x:" + number(uids[user.name]) + ":\n";
        gshadow += user.name + ":*::\n";
        groupNames.insert(user.name);
        gshadowNames.insert(user.name);
    }
    copyAccountLines(groupCurrent, group, nullptr, &groupNames);
    copyAccountLines(gshadowCurrent, gshadow, nullptr, &gshadowNames);
    if (!writeAccountFile(SSH_ACCESS_FILE, sshAccess, SSH_ACCESS_MODE) ||
        !writeAccountFile(PASSWD_FILE, passwd, PASSWD_MODE) || !writeAccountFile(SHADOW_FILE, shadow, SHADOW_MODE) ||
        !writeAccountFile(GROUP_FILE, group, GROUP_MODE) || !writeAccountFile(GSHADOW_FILE, gshadow, GSHADOW_MODE))
        return false;

    HomeDirectories::removeAllBut(accounts);
    updateUserList();
    return true;
}

std::set<std::string> User::readUserList() {
    Lines lines;
    std::set<std::string> names;
    if (!readLines(USER_LIST_FILE, lines)) {
        NRV_LOG_WARNING("[USER] Failed to open user list file");
        return names;
    }
    for (const std::string& line : lines) {
        if (!line.empty()) names.insert(line);
    }
    return names;
}

void User::updateUserList() {
    const NameSet names = managedNames();
    if (names == readUserList()) return;
    std::string content;
    for (const std::string& name : names) content += name + "\n";
    NRV_LOG_INFO("[USER] Update user list file");
    if (!System::writeFileAtomic(Paths::map(USER_LIST_FILE), content, USER_LIST_MODE))
        NRV_LOG_ERROR("[USER] Failed to crete user list file");
}

}  // namespace GWX
}  // namespace NRV
