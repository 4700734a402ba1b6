/*
 * Gives each uploading request its own folder inside the shared upload folder and removes it when
 * the request is done. placeFor makes that folder on its first call and returns the folder path
 * joined with the part name. recordStored and isStored keep a list of written paths, so later
 * steps can check that a path belongs to this request. removeAll, which the destructor also runs,
 * removes the folder and forgets it, so a later placeFor makes a fresh one. removeLeftovers clears
 * folders with the same prefix that an earlier run left behind.
 */
#include "session/RequestUploads.h"

#include <algorithm>
#include <utility>

#include "nrv/Logger.h"
#include "session/TemporaryFiles.h"

namespace NRV {
namespace API {

namespace {

const char* const FOLDER_PREFIX = "upload.";

}  // namespace

RequestUploads::RequestUploads(std::string uploadFolder) : m_uploadFolder(std::move(uploadFolder)) {}

RequestUploads::~RequestUploads() { removeAll(); }

std::string RequestUploads::placeFor(const std::string& name) {
    if (m_requestFolder.empty()) {
        // A fresh name that nobody else holds, readable by this process alone.
        m_requestFolder = makeOwnFolder(m_uploadFolder, FOLDER_PREFIX);
        if (m_requestFolder.empty()) {
            NRV_LOG_WARNING("[SESSION] No folder for the upload could be made in %s", m_uploadFolder.c_str());
            return std::string();
        }
    }
    return m_requestFolder + "/" + name;
}

void RequestUploads::recordStored(const std::string& path) { m_stored.push_back(path); }

bool RequestUploads::isStored(const std::string& path) const {
    return std::find(m_stored.begin(), m_stored.end(), path) != m_stored.end();
}

void RequestUploads::removeAll() {
    // The list is cleared even when no folder was made, so isStored is false for every path
    // afterwards.
    m_stored.clear();
    if (m_requestFolder.empty()) return;
    NRV_LOG_TRACE("[SESSION] Removing the uploads [%s]", m_requestFolder.c_str());
    if (!removeInsideFolder(m_requestFolder, m_uploadFolder))
        NRV_LOG_WARNING("[SESSION] Uploads [%s] not removed", m_requestFolder.c_str());
    m_requestFolder.clear();
}

void RequestUploads::removeLeftovers() {
    for (const std::string& path : removeOwnFolderLeftovers(m_uploadFolder, FOLDER_PREFIX))
        NRV_LOG_INFO("[SESSION] Removed the uploads [%s] of an earlier run", path.c_str());
}

}  // namespace API
}  // namespace NRV
