#include "controllers/radio/SmsStagingArea.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include <nrv/FileWriting.h>
#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>

#include "session/TemporaryFiles.h"

namespace NRV {
namespace GWX {

namespace {

const mode_t MESSAGE_MODE = 0644;

// Writes the whole text into an open file and closes it; no flush (the
// caller flushes many files at once). False with errno kept.
bool writeAndClose(int descriptor, const std::string& text) {
    bool ok = ::fchmod(descriptor, MESSAGE_MODE) == 0 && writeWhole(descriptor, text);
    const int error = errno;
    ok = ::close(descriptor) == 0 && ok;
    if (!ok && error != 0) errno = error;
    return ok;
}

// Writes `text` into a new file of a name of its own made from `pattern`
// (ending "XXXXXX"), which becomes the file's path. False with errno kept and
// nothing left behind.
bool writeUnique(std::string& pattern, const std::string& text) {
    const int descriptor = ::mkostemp(&pattern[0], O_CLOEXEC);
    if (descriptor < 0) return false;
    if (writeAndClose(descriptor, text)) return true;
    const int error = errno;
    ::unlink(pattern.c_str());
    errno = error;
    return false;
}

// Removes the files of a folder (mapped path); a missing folder has none.
void removeFilesIn(const std::string& folder) {
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) return;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string path = folder + "/" + entry->d_name;
        struct stat status {};
        if (::lstat(path.c_str(), &status) == 0 && !S_ISDIR(status.st_mode)) ::unlink(path.c_str());
    }
    ::closedir(directory);
}

bool deviceOf(const std::string& path, dev_t& device) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return false;
    device = status.st_dev;
    return true;
}

// Flushes a folder: with `wholeFileSystem`, every file written on its file
// system too (one flush for many files instead of one each).
bool flushFolder(const std::string& folder, bool wholeFileSystem) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return false;
    const bool ok = (wholeFileSystem ? ::syncfs(descriptor) : ::fsync(descriptor)) == 0;
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return ok;
}

}  // namespace

const char* const StagingArea::FOLDER_PREFIX = "sms.";

StagingArea::StagingArea(const std::string& parent, const std::string& landingFolder)
    : m_parent(parent), m_folder(API::makeOwnFolder(parent, FOLDER_PREFIX)), m_landingFolder(landingFolder) {
    removeFilesIn(NRV::Paths::map(m_landingFolder));
    if (!m_folder.empty()) return;
    const int error = errno;
    NRV_LOG_ERROR("Cannot create path [%s]: [%d][%s]", (m_parent + "/" + FOLDER_PREFIX).c_str(), error,
                  std::strerror(error));
}

StagingArea::~StagingArea() {
    if (!m_folder.empty() && !API::removeInsideFolder(m_folder, m_parent))
        NRV_LOG_WARNING("The staging folder [%s] was not removed", m_folder.c_str());
}

std::vector<std::string> StagingArea::removeLeftovers(const std::string& parent) {
    return API::removeOwnFolderLeftovers(parent, FOLDER_PREFIX);
}

void StagingArea::hold() {
    if (m_holding) return;
    m_holding = true;
    m_count = 0;
}

bool StagingArea::stage(const std::string& folder, const std::string& guid, const std::string& text) {
    if (m_folder.empty()) {
        NRV_LOG_ERROR("Cannot write file %s: no staging folder", (m_parent + "/" + guid).c_str());
        return false;
    }
    // A name of its own, so that two messages of one guid never meet here.
    std::string file = NRV::Paths::map(m_folder + "/" + guid + ".XXXXXX");
    if (!writeUnique(file, text)) {
        const int error = errno;
        NRV_LOG_ERROR("Cannot write file %s: [%d][%s]", (m_folder + "/" + guid).c_str(), error, std::strerror(error));
        return false;
    }
    struct stat target {};
    const bool replaces = ::lstat(NRV::Paths::map(folder + "/" + guid).c_str(), &target) == 0;
    m_staged.push_back({folder, guid, file, m_count++, replaces});
    if (m_holding) return true;
    // Unheld, this is the only message staged: all moved is one.
    return commit() == 1;
}

bool StagingArea::isStaged(const std::string& folder, const std::string& guid) const {
    return std::any_of(m_staged.begin(), m_staged.end(),
                       [&](const Staged& staged) { return staged.folder == folder && staged.guid == guid; });
}

std::vector<std::string> StagingArea::stagedNewGuids(const std::string& folder) const {
    std::vector<std::string> guids;
    for (const Staged& staged : m_staged) {
        if (staged.folder == folder && !staged.replaces) guids.push_back(staged.guid);
    }
    return guids;
}

bool StagingArea::unstage(const std::string& folder, const std::string* guid) {
    const auto dropped = std::remove_if(m_staged.begin(), m_staged.end(), [&](const Staged& staged) {
        if (staged.folder != folder || (guid != nullptr && staged.guid != *guid)) return false;
        ::unlink(staged.file.c_str());
        return true;
    });
    const bool any = dropped != m_staged.end();
    m_staged.erase(dropped, m_staged.end());
    return any;
}

std::size_t StagingArea::commit() {
    std::vector<Staged> staged;
    staged.swap(m_staged);
    const std::size_t count = m_count;
    m_holding = false;
    m_count = 0;
    const std::size_t moved = moveAll(staged);
    return moved == staged.size() ? count : staged[moved].order;
}

bool StagingArea::copyToLanding(const Staged& staged, std::string& copy) const {
    const std::string landing = NRV::Paths::map(m_landingFolder);
    std::string text;
    if (!NRV::System::readFile(staged.file, text) || !NRV::Paths::makeDirectories(landing)) return false;
    copy = landing + "/" + staged.guid + ".XXXXXX";
    return writeUnique(copy, text);
}

std::size_t StagingArea::moveAll(std::vector<Staged>& staged) const {
    const std::string stagingFolder = NRV::Paths::map(m_folder);
    dev_t stagingDevice = 0;
    const bool stagingKnown = deviceOf(stagingFolder, stagingDevice);
    std::size_t usable = staged.size();
    int error = 0;

    // Where each message is renamed from: its staged file, or, for a status
    // folder on another file system than the staging folder (a RAM disk),
    // its copy in the landing folder.
    std::vector<std::string> sources;
    bool anyCopied = false;
    bool anyStagedInPlace = false;
    for (std::size_t i = 0; i < usable; ++i) {
        const std::string folder = NRV::Paths::map(staged[i].folder);
        dev_t device = 0;
        if (stagingKnown && deviceOf(folder, device) && device == stagingDevice) {
            sources.push_back(staged[i].file);
            anyStagedInPlace = true;
            continue;
        }
        std::string copy;
        if (!copyToLanding(staged[i], copy)) {
            error = errno;
            usable = i;
            break;
        }
        ::unlink(staged[i].file.c_str());
        sources.push_back(copy);
        anyCopied = true;
    }

    // One flush of the written contents per file system, before any rename
    // can reach the device.
    bool flushed = true;
    if (usable > 0 && anyStagedInPlace) flushed = flushFolder(stagingFolder, true);
    if (anyCopied) flushed = flushFolder(NRV::Paths::map(m_landingFolder), true) && flushed;
    if (!flushed) {
        error = errno;
        usable = 0;
    }

    std::set<std::string> renamedInto;
    for (std::size_t i = 0; i < usable; ++i) {
        const std::string folder = NRV::Paths::map(staged[i].folder);
        if (::rename(sources[i].c_str(), (folder + "/" + staged[i].guid).c_str()) != 0) {
            error = errno;
            usable = i;
            break;
        }
        renamedInto.insert(folder);
    }
    for (std::size_t i = usable; i < staged.size(); ++i) {
        ::unlink(staged[i].file.c_str());
        if (i < sources.size()) ::unlink(sources[i].c_str());
    }
    // The renames themselves reach the device with their folders.
    for (const std::string& folder : renamedInto) flushFolder(folder, false);
    if (usable < staged.size()) NRV_LOG_ERROR("Error %d: %s", error, std::strerror(error));
    return usable;
}

}  // namespace GWX
}  // namespace NRV
