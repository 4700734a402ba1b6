/*
 * Keeps the single staging folder for custom app packages. stage moves an upload into it by
 * rename, pathOf builds the same path that stage returns, so the install can find the package by
 * its uploaded name, and removeLeftovers clears what earlier runs left. All three calls take the
 * same mutex, so they run one at a time against the folder object.
 */
#include "controllers/command/StagedCustomApps.h"

#include <cstdio>

#include <nrv/FirstUse.h>
#include <nrv/Logger.h>
#include <nrv/Paths.h>

#include "session/TemporaryFiles.h"

namespace NRV {
namespace GWX {

namespace {

// The upload folder: the package is renamed there, never copied.
const char* const UPLOAD_FOLDER = "/var/tmp";
// Prefix of this process's own folder inside the upload folder.
const char* const FOLDER_PREFIX = "custom-app.";

}  // namespace

StagedCustomApps& StagedCustomApps::instance() {
    // The one instance, made by the private constructor on first use.
    return makeOnFirstUse<StagedCustomApps>([] { return new StagedCustomApps(); });
}

StagedCustomApps::StagedCustomApps() : m_folder(UPLOAD_FOLDER, FOLDER_PREFIX) {}

std::string StagedCustomApps::stage(const std::string& uploadPath, const std::string& fileName) {
    std::lock_guard<std::mutex> guard(m_mutex);
    const std::string own = m_folder.path();
    if (own.empty()) return std::string();
    const std::string staged = own + "/" + fileName;
    // Both paths are mapped to the file system only for the rename; the caller gets the unmapped
    // board path back. rename replaces a file already staged under the same name.
    if (std::rename(Paths::map(uploadPath).c_str(), Paths::map(staged).c_str()) != 0) return std::string();
    return staged;
}

std::string StagedCustomApps::pathOf(const std::string& fileName) {
    std::lock_guard<std::mutex> guard(m_mutex);
    const std::string own = m_folder.path();
    // Built exactly as in stage, so the result matches what stage returned for the same name.
    return own.empty() ? std::string() : own + "/" + fileName;
}

void StagedCustomApps::removeLeftovers() {
    std::lock_guard<std::mutex> guard(m_mutex);
    // Each path the folder reports as removed is logged once.
    for (const std::string& path : m_folder.removeLeftovers())
        NRV_LOG_INFO("[COMMAND] Removed the custom app packages [%s] of an earlier run", path.c_str());
}

}  // namespace GWX
}  // namespace NRV
