#include "session/RequestUploads.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "session/TemporaryFiles.h"

namespace NRV {
namespace API {

namespace {

const char* const FOLDER_PREFIX = "upload.";
const char* const FOLDER_TEMPLATE = "upload.XXXXXX";

}  // namespace

RequestUploads::RequestUploads(std::string uploadFolder) : m_uploadFolder(std::move(uploadFolder)) {}

RequestUploads::~RequestUploads() { removeAll(); }

std::string RequestUploads::placeFor(const std::string& name) {
    if (m_requestFolder.empty()) {
        if (!Paths::makeDirectories(Paths::map(m_uploadFolder))) return std::string();
        const std::string pattern = Paths::map(m_uploadFolder + "/" + FOLDER_TEMPLATE);
        std::vector<char> folder(pattern.begin(), pattern.end());
        folder.push_back('\0');
        // A fresh name that nobody else holds, readable by this process alone.
        if (::mkdtemp(folder.data()) == nullptr) {
            NRV_LOG_WARNING("[SESSION] No folder for the upload could be made in %s", m_uploadFolder.c_str());
            return std::string();
        }
        const std::string made(folder.data());
        m_requestFolder = m_uploadFolder + "/" + made.substr(made.find_last_of('/') + 1);
    }
    return m_requestFolder + "/" + name;
}

void RequestUploads::recordStored(const std::string& path) { m_stored.push_back(path); }

bool RequestUploads::isStored(const std::string& path) const {
    return std::find(m_stored.begin(), m_stored.end(), path) != m_stored.end();
}

void RequestUploads::removeAll() {
    m_stored.clear();
    if (m_requestFolder.empty()) return;
    NRV_LOG_TRACE("[SESSION] Removing the uploads [%s]", m_requestFolder.c_str());
    if (!removeInsideFolder(m_requestFolder, m_uploadFolder))
        NRV_LOG_WARNING("[SESSION] Uploads [%s] not removed", m_requestFolder.c_str());
    m_requestFolder.clear();
}

void RequestUploads::removeLeftovers() {
    DIR* folder = ::opendir(Paths::map(m_uploadFolder).c_str());
    if (folder == nullptr) return;
    std::vector<std::string> leftovers;
    while (const struct dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name.rfind(FOLDER_PREFIX, 0) == 0 && name.size() == std::strlen(FOLDER_TEMPLATE))
            leftovers.push_back(m_uploadFolder + "/" + name);
    }
    ::closedir(folder);
    for (const std::string& path : leftovers) {
        struct stat info;
        // Only folders: a link of that name is not followed anywhere.
        if (::lstat(Paths::map(path).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
        NRV_LOG_INFO("[SESSION] Removing the uploads [%s] of an earlier run", path.c_str());
        removeInsideFolder(path, m_uploadFolder);
    }
}

}  // namespace API
}  // namespace NRV
