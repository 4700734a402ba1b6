// The dates the users GET shows for an account: the last password change
// from the shadow entry and the last login from the system's last-login
// file, whose record of a removed account is blanked so that a later
// account with the same uid does not inherit it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <ctime>

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/Text.h>

#include "controllers/system/User.h"

namespace NRV {
namespace GWX {

namespace {

const char* const NEVER = "never";
const char* const UNKNOWN = "unknown";
// The base library's date texts: the day alone, and day and time.
const int DATE_ONLY = 0;
const int DATE_AND_TIME = 1;
const int64_t SECONDS_PER_DAY = 86400;

// Reads exactly `size` bytes at `offset`; false on a short read.
bool readAt(int fd, void* buffer, std::size_t size, off_t offset) {
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, bytes + done, size - done, offset + static_cast<off_t>(done));
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

bool writeAt(int fd, const void* buffer, std::size_t size, off_t offset) {
    const auto* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = ::pwrite(fd, bytes + done, size - done, offset + static_cast<off_t>(done));
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

std::string User::getPasswordChangedDate(const std::string& name) {
    ShadowEntry entry;
    const int64_t day = readShadowEntry(name, entry) ? entry.lastChange : -1;
    if (day == -1) return NEVER;
    const std::time_t seconds = static_cast<std::time_t>(day * SECONDS_PER_DAY);
    std::tm tm{};
    if (::gmtime_r(&seconds, &tm) == nullptr) return NEVER;
    return Text::date(tm, DATE_ONLY);
}

std::string User::getLastLoginDate(const std::string& name) {
    const int uid = getUid(name);
    if (uid < 0) return UNKNOWN;
    const int fd = ::open(Paths::map(LASTLOG_FILE).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return NEVER;
    std::string answer = NEVER;
    struct stat info;
    const off_t offset = static_cast<off_t>(uid) * static_cast<off_t>(LASTLOG_RECORD_SIZE);
    char record[LASTLOG_RECORD_SIZE];
    if (::fstat(fd, &info) == 0 && info.st_size - static_cast<off_t>(LASTLOG_RECORD_SIZE) >= offset &&
        readAt(fd, record, sizeof record, offset)) {
        int32_t time = 0;
        std::memcpy(&time, record, sizeof time);
        NRV_LOG_DEBUG("[User][getLastLoginDate] user:%s last_log_time:%i", name.c_str(), time);
        std::tm tm{};
        const std::time_t seconds = time;
        if (time > 0 && ::localtime_r(&seconds, &tm) != nullptr) answer = Text::date(tm, DATE_AND_TIME);
    }
    ::close(fd);
    return answer;
}

void User::clearLastLogin(int uid) {
    if (uid < 0) return;
    // Never created: a device without the file has no records to blank.
    const int fd = ::open(Paths::map(LASTLOG_FILE).c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    struct stat info;
    const off_t offset = static_cast<off_t>(uid) * static_cast<off_t>(LASTLOG_RECORD_SIZE);
    if (::fstat(fd, &info) == 0 && offset < info.st_size) {
        const char blank[LASTLOG_RECORD_SIZE] = {};
        if (!writeAt(fd, blank, sizeof blank, offset))
            NRV_LOG_WARNING("[USER] Failed to clear the last-login record of uid %d", uid);
    }
    ::close(fd);
}

}  // namespace GWX
}  // namespace NRV
