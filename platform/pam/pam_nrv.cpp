// PAM module for the "api" service of a private root. Accounts live in the
// root's shadow file (/var/config/shadow through the root mapping):
//  - auth: asks "Password: " and checks it with crypt(3); a missing, empty or
//    locked hash ("!", "*", "!...") refuses.
//  - account: a locked hash refuses; a last-change day of 0 or a maximum age
//    that has run out asks for a new password; a past expiry day refuses.
//  - password: asks "(current) UNIX password: " only when renewing an expired
//    password (PAM_CHANGE_EXPIRED_AUTHTOK), then "New password: " and
//    "Retype new password: ", and writes the new "$1$" hash through a
//    temporary file and a rename.
//  - session, setcred: nothing to do.
#define PAM_SM_AUTH
#define PAM_SM_ACCOUNT
#define PAM_SM_PASSWORD
#define PAM_SM_SESSION

#include <crypt.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <security/pam_ext.h>
#include <security/pam_modules.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "nrv/Paths.h"

#define EXPORTED extern "C" __attribute__((visibility("default")))

namespace {

const char* const SHADOW_FILE = "/var/config/shadow";

struct ShadowLine {
    std::vector<std::string> fields;  // name, hash, last change, min, max, warn, inactive, expire, flag
};

std::vector<std::string> splitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    while (true) {
        const std::string::size_type colon = line.find(':', start);
        fields.push_back(line.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    fields.resize(9);
    return fields;
}

bool readLines(std::vector<std::string>& lines) {
    std::ifstream in(NRV::Paths::map(SHADOW_FILE));
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return true;
}

// The user's entry; false when there is none.
bool findEntry(const std::string& user, ShadowLine& entry) {
    std::vector<std::string> lines;
    if (user.empty() || !readLines(lines)) return false;
    for (const std::string& line : lines) {
        std::vector<std::string> fields = splitFields(line);
        if (fields[0] != user) continue;
        entry.fields = fields;
        return true;
    }
    return false;
}

bool isLocked(const std::string& hash) { return hash.empty() || hash == "*" || hash[0] == '!'; }

long numberField(const std::string& text, long fallback) {
    if (text.empty()) return fallback;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    return (end && *end == '\0') ? value : fallback;
}

long today() { return static_cast<long>(std::time(nullptr) / 86400); }

void wipe(std::string& secret) {
    if (!secret.empty()) explicit_bzero(&secret[0], secret.size());
    secret.clear();
}

bool sameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

bool passwordMatches(const std::string& password, const std::string& hash) {
    if (isLocked(hash)) return false;
    struct crypt_data data;
    std::memset(&data, 0, sizeof data);
    const char* result = crypt_r(password.c_str(), hash.c_str(), &data);
    const bool matches = result != nullptr && result[0] != '*' && sameText(result, hash);
    explicit_bzero(&data, sizeof data);
    return matches;
}

// Asks one question; false when the conversation fails.
bool ask(pam_handle_t* handle, int style, const char* prompt, std::string& answer) {
    char* response = nullptr;
    if (pam_prompt(handle, style, &response, "%s", prompt) != PAM_SUCCESS || response == nullptr) return false;
    answer = response;
    explicit_bzero(response, std::strlen(response));
    std::free(response);
    return true;
}

std::string userOf(pam_handle_t* handle) {
    const char* user = nullptr;
    if (pam_get_user(handle, &user, nullptr) != PAM_SUCCESS || user == nullptr) return std::string();
    return user;
}

std::string newHash(const std::string& password) {
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (crypt_gensalt_rn("$1$", 0, nullptr, 0, setting, sizeof setting) == nullptr) return std::string();
    struct crypt_data data;
    std::memset(&data, 0, sizeof data);
    const char* result = crypt_r(password.c_str(), setting, &data);
    std::string hash = (result != nullptr && result[0] != '*') ? result : "";
    explicit_bzero(&data, sizeof data);
    return hash;
}

// Puts the hash and today's day into the user's entry; the file is replaced
// as a whole so that a reader never sees half of it.
bool storeHash(const std::string& user, const std::string& hash) {
    std::vector<std::string> lines;
    if (!readLines(lines)) return false;
    bool found = false;
    std::ostringstream out;
    for (const std::string& line : lines) {
        std::vector<std::string> fields = splitFields(line);
        if (!found && fields[0] == user) {
            found = true;
            fields[1] = hash;
            fields[2] = std::to_string(today());
            std::string joined = fields[0];
            for (std::size_t i = 1; i < fields.size(); ++i) joined += ":" + fields[i];
            out << joined << "\n";
        } else {
            out << line << "\n";
        }
    }
    if (!found) return false;

    const std::string path = NRV::Paths::map(SHADOW_FILE);
    std::string temporary = path + ".XXXXXX";
    const int fd = mkstemp(&temporary[0]);
    if (fd < 0) return false;
    struct stat current;
    fchmod(fd, stat(path.c_str(), &current) == 0 ? (current.st_mode & 07777) : 0600);
    const std::string content = out.str();
    bool ok = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    ok = (fsync(fd) == 0) && ok;
    ok = (close(fd) == 0) && ok;
    if (ok) ok = rename(temporary.c_str(), path.c_str()) == 0;
    if (!ok) unlink(temporary.c_str());
    return ok;
}

}  // namespace

EXPORTED int pam_sm_authenticate(pam_handle_t* handle, int, int, const char**) {
    const std::string user = userOf(handle);
    if (user.empty()) return PAM_USER_UNKNOWN;
    std::string password;
    if (!ask(handle, PAM_PROMPT_ECHO_OFF, "Password: ", password)) return PAM_CONV_ERR;
    ShadowLine entry;
    // An unknown user is refused like a wrong password, so that the answer
    // does not tell which names exist.
    const bool ok = findEntry(user, entry) && passwordMatches(password, entry.fields[1]);
    wipe(password);
    return ok ? PAM_SUCCESS : PAM_AUTH_ERR;
}

EXPORTED int pam_sm_setcred(pam_handle_t*, int, int, const char**) { return PAM_SUCCESS; }

EXPORTED int pam_sm_acct_mgmt(pam_handle_t* handle, int, int, const char**) {
    ShadowLine entry;
    if (!findEntry(userOf(handle), entry)) return PAM_USER_UNKNOWN;
    if (isLocked(entry.fields[1])) return PAM_PERM_DENIED;
    const long day = today();
    const long expireDay = numberField(entry.fields[7], -1);
    if (expireDay >= 0 && day >= expireDay) return PAM_ACCT_EXPIRED;
    const long lastChange = numberField(entry.fields[2], -1);
    if (lastChange == 0) return PAM_NEW_AUTHTOK_REQD;
    const long maximumAge = numberField(entry.fields[4], -1);
    if (lastChange > 0 && maximumAge >= 0 && day > lastChange + maximumAge) return PAM_NEW_AUTHTOK_REQD;
    return PAM_SUCCESS;
}

EXPORTED int pam_sm_chauthtok(pam_handle_t* handle, int flags, int, const char**) {
    const std::string user = userOf(handle);
    ShadowLine entry;
    if (!findEntry(user, entry)) return PAM_USER_UNKNOWN;
    if (flags & PAM_PRELIM_CHECK) return PAM_SUCCESS;
    if (!(flags & PAM_UPDATE_AUTHTOK)) return PAM_SERVICE_ERR;

    if (flags & PAM_CHANGE_EXPIRED_AUTHTOK) {
        std::string current;
        if (!ask(handle, PAM_PROMPT_ECHO_OFF, "(current) UNIX password: ", current)) return PAM_CONV_ERR;
        const bool known = passwordMatches(current, entry.fields[1]);
        wipe(current);
        if (!known) return PAM_AUTHTOK_ERR;
    }
    std::string first;
    std::string second;
    if (!ask(handle, PAM_PROMPT_ECHO_OFF, "New password: ", first)) return PAM_CONV_ERR;
    if (!ask(handle, PAM_PROMPT_ECHO_OFF, "Retype new password: ", second)) {
        wipe(first);
        return PAM_CONV_ERR;
    }
    int status = PAM_SUCCESS;
    if (first.empty()) {
        status = PAM_AUTHTOK_ERR;
    } else if (first != second) {
        pam_error(handle, "%s", "Sorry, passwords do not match.");
        status = PAM_AUTHTOK_ERR;
    } else {
        const std::string hash = newHash(first);
        status = (!hash.empty() && storeHash(user, hash)) ? PAM_SUCCESS : PAM_AUTHTOK_ERR;
    }
    wipe(first);
    wipe(second);
    return status;
}

EXPORTED int pam_sm_open_session(pam_handle_t*, int, int, const char**) { return PAM_SUCCESS; }

EXPORTED int pam_sm_close_session(pam_handle_t*, int, int, const char**) { return PAM_SUCCESS; }
