/*
 * Keeps messages as one JSON file each, named by the message's guid, inside a board folder. Paths
 * are mapped through NRV::Paths::map only where the file system is touched; logs and staging calls
 * use the unmapped path. FolderStorage writes each file with writeFileAtomic, reads by parsing
 * every non-directory entry of the folder, and removes by unlinking one file or all of them.
 * MoveFolderStorage hands its saves to a shared StagingArea and lays the messages that area still
 * holds over the folder for remove, holds and guids, falling back to FolderStorage for files
 * already moved.
 */
#include "controllers/radio/SmsFolderStorage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <utility>

#include <nrv/DefaultJson.h>
#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>

namespace NRV {
namespace GWX {

namespace {

const char* const KEY_GUID = "guid";

// A failure is only logged; the constructor still completes, and later writes into the folder then
// fail one by one.
void makeFolder(const std::string& folder) {
    if (NRV::Paths::makeDirectories(NRV::Paths::map(folder))) return;
    const int error = errno;
    NRV_LOG_ERROR("Cannot create path [%s]: [%d][%s]", folder.c_str(), error, std::strerror(error));
}

// The guid of a message that may be stored; false (nothing logged) for any
// other message.
bool guidOf(const Json::Value& message, std::string& guid) {
    // Non-objects, a missing guid and guids that isStorableGuid refuses all give false.
    if (!message.isObject()) return false;
    const Json::Value& member = message[KEY_GUID];
    if (!isStorableGuid(member)) return false;
    guid = member.asString();
    return true;
}

// A message that is no object has no members, so a query never takes it.
bool matches(const Json::Value& message, const Json::Value& query) {
    // A null query matches every message, and any other non-object query matches none. For
    // example, {"guid":"g1"} takes any message whose guid is "g1", whatever its other members.
    if (!query.isObject()) return query.isNull();
    if (!message.isObject()) return false;
    for (const std::string& name : query.getMemberNames()) {
        // The isMember test matters: a const lookup of a missing member yields null, so a query
        // member set to null would otherwise match a message lacking that member.
        if (!message.isMember(name) || message[name] != query[name]) return false;
    }
    return true;
}

bool isDirectory(const std::string& path) {
    // stat follows links, so a link to a directory is skipped as well.
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

// ---- FolderStorage -------------------------------------------------------------

FolderStorage::FolderStorage(const std::string& folder) : m_folder(folder) { makeFolder(m_folder); }

FolderStorage::~FolderStorage() = default;

// The whole message is written as JSON; an existing file of the same guid is replaced.
bool FolderStorage::save(const Json::Value& message) {
    std::string guid;
    if (!guidOf(message, guid)) return false;
    std::ostringstream text;
    text << message;
    const std::string path = m_folder + "/" + guid;
    if (NRV::System::writeFileAtomic(NRV::Paths::map(path), text.str())) return true;
    // errno is taken right after the failed write, before logging can change it.
    const int error = errno;
    NRV_LOG_ERROR("Cannot write file %s: [%d][%s]", path.c_str(), error, std::strerror(error));
    return false;
}

bool FolderStorage::removeAll() {
    // Like "rm <folder>/*": an empty folder is a failure too.
    bool removedAll = true;
    // found counts only non-directory entries, so "." and ".." never make an empty folder look
    // full.
    bool found = false;
    int error = 0;
    const std::string folder = NRV::Paths::map(m_folder);
    if (DIR* directory = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(directory)) {
            const std::string path = folder + "/" + entry->d_name;
            if (isDirectory(path)) continue;
            found = true;
            // Goes on after a failed unlink; error keeps the errno of the last failure.
            if (::unlink(path.c_str()) != 0) {
                error = errno;
                removedAll = false;
            }
        }
        ::closedir(directory);
    } else {
        error = errno;
    }
    if (found && removedAll) return true;
    // An empty folder is logged with ENOENT; a folder that cannot be opened is logged with
    // opendir's errno.
    if (!found && error == 0) error = ENOENT;
    NRV_LOG_ERROR("Cannot remove file %s: [%d][%s]", (m_folder + "/").c_str(), error, std::strerror(error));
    return false;
}

bool FolderStorage::remove(const Json::Value& message) {
    // A null message stands for every message of the folder.
    if (message.isNull()) return removeAll();
    std::string guid;
    if (!guidOf(message, guid)) return false;
    const std::string path = m_folder + "/" + guid;
    // A missing file counts as a failure, with ENOENT logged.
    if (::unlink(NRV::Paths::map(path).c_str()) == 0) return true;
    const int error = errno;
    NRV_LOG_ERROR("Cannot remove file %s: [%d][%s]", path.c_str(), error, std::strerror(error));
    return false;
}

// A missing folder gives an empty array. Files that cannot be opened or parsed are logged and
// skipped, and results come in directory order, not sorted.
Json::Value FolderStorage::read(const Json::Value& query) {
    Json::Value messages(Json::arrayValue);
    const std::string folder = NRV::Paths::map(m_folder);
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) return messages;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        const std::string path = folder + "/" + name;
        if (isDirectory(path)) continue;
        std::ifstream file(path);
        if (!file) {
            const int error = errno;
            NRV_LOG_ERROR("Cannot open file %s: [%d][%s]", name.c_str(), error, std::strerror(error));
            continue;
        }
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        Json::Value message;
        std::string parseError;
        if (!NRV::parseJson(text, message, parseError)) {
            NRV_LOG_ERROR("Cannot parse JSON from file %s: [%s]", name.c_str(), parseError.c_str());
            continue;
        }
        if (matches(message, query)) messages.append(message);
    }
    ::closedir(directory);
    return messages;
}

bool FolderStorage::holds(const std::string& guid) {
    // A guid that is not storable is refused without touching the disk.
    if (!isStorableGuid(Json::Value(guid))) return false;
    struct stat status {};
    // lstat does not follow links, so a link counts as held even when its target is gone;
    // directories never count.
    return ::lstat(NRV::Paths::map(m_folder + "/" + guid).c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

std::vector<std::string> FolderStorage::guids() {
    // File names are returned as they stand, without checking that they parse or are storable
    // guids.
    std::vector<std::string> names;
    const std::string folder = NRV::Paths::map(m_folder);
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) return names;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        // The folder's type field spares a stat per file where it is known.
        if (entry->d_type == DT_DIR) continue;
        // Entries of unknown type fall back to stat, so no directory slips through.
        if (entry->d_type == DT_UNKNOWN && isDirectory(folder + "/" + name)) continue;
        names.push_back(name);
    }
    ::closedir(directory);
    return names;
}

// ---- MoveFolderStorage -------------------------------------------------------

MoveFolderStorage::MoveFolderStorage(const std::string& folder, std::shared_ptr<StagingArea> staging)
    : FolderStorage(folder), m_staging(std::move(staging)) {}

MoveFolderStorage::~MoveFolderStorage() = default;

// Serialises like FolderStorage::save, but hands the text to the staging area, which moves it at
// once unless the area is holding.
bool MoveFolderStorage::save(const Json::Value& message) {
    std::string guid;
    if (!guidOf(message, guid)) return false;
    std::ostringstream text;
    text << message;
    return m_staging->stage(getFolder(), guid, text.str());
}

bool MoveFolderStorage::remove(const Json::Value& message) {
    if (message.isNull()) {
        // Held messages go too; the folder's files as "rm <folder>/*" would.
        const bool dropped = m_staging->unstage(getFolder(), nullptr);
        if (dropped && FolderStorage::guids().empty()) return true;
        return FolderStorage::remove(message);
    }
    std::string guid;
    if (!guidOf(message, guid)) return false;
    // A message not held is unlinked from the folder directly.
    if (!m_staging->unstage(getFolder(), &guid)) return FolderStorage::remove(message);
    // A held message may be bound to replace a file already there.
    if (FolderStorage::holds(guid)) FolderStorage::remove(message);
    return true;
}

bool MoveFolderStorage::holds(const std::string& guid) {
    // Held or already moved both count.
    return m_staging->isStaged(getFolder(), guid) || FolderStorage::holds(guid);
}

// stagedNewGuids leaves out held messages that replace an existing file, so no guid is listed
// twice.
std::vector<std::string> MoveFolderStorage::guids() {
    std::vector<std::string> names = FolderStorage::guids();
    for (std::string& guid : m_staging->stagedNewGuids(getFolder())) names.push_back(std::move(guid));
    return names;
}

}  // namespace GWX
}  // namespace NRV
