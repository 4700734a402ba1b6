/*
 * Gives each download its own unguessable folder under the served download folder, names the file
 * in it, and removes the folder again, later or at once; downloadLocation turns a file path into
 * the redirect address.
 */
#include "core/Downloads.h"

#include <sys/stat.h>

#include <cerrno>

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>

#include "core/DownloadNames.h"
#include "session/PasswordHash.h"

namespace NRV {
namespace API {

namespace {

// The folder that the web server serves under "/tmp/".
const char* const DOWNLOAD_FOLDER = "/var/www/tmp/";
const char* const DOWNLOAD_URL = "/tmp/";
const std::size_t RANDOM_BYTES = 16;
// Others may pass through to the file they were sent to, never list it.
const mode_t FOLDER_MODE = 0711;

}  // namespace

DownloadPlace::DownloadPlace(const std::string& name) {
    // An empty token means no random bits: the place stays not ready.
    const std::string token = Hash::randomHex(RANDOM_BYTES);
    if (token.empty()) {
        NRV_LOG_ERROR("No random bits for a download folder");
        return;
    }
    const std::string folder = DOWNLOAD_FOLDER + token;
    // The parent is made first because the single mkdir below does not create missing parents.
    Paths::makeDirectories(Paths::map(DOWNLOAD_FOLDER));
    // mkdir, not makeDirectories: the folder must be a new one.
    if (::mkdir(Paths::map(folder).c_str(), FOLDER_MODE) != 0 ||
        ::chmod(Paths::map(folder).c_str(), FOLDER_MODE) != 0) {
        NRV_LOG_ERROR("Cannot make a download folder [%d]", errno);
        return;
    }
    // The members are set only on full success, so ready() is false after any failure above.
    m_folder = folder;
    m_file = folder + "/" + plainFileName(name);
}

// An unready place stays empty here instead of mapping an empty path.
std::string DownloadPlace::mappedFile() const { return m_file.empty() ? m_file : Paths::map(m_file); }

std::string DownloadPlace::mappedFolder() const { return m_folder.empty() ? m_folder : Paths::map(m_folder); }

void DownloadPlace::removeLater(unsigned delaySeconds) const {
    if (m_folder.empty()) return;
    // The trailing "&" lets the call return at once while the shell sleeps and then deletes the
    // quoted folder.
    NRV::System::runShell("(sleep " + std::to_string(delaySeconds) + "; rm -rf " +
                          NRV::System::shellQuote(mappedFolder()) + ") >/dev/null 2>&1 &");
}

void DownloadPlace::discard() const {
    if (!m_folder.empty()) NRV::System::execute("rm", {"-rf", mappedFolder()});
}

std::string downloadLocation(const std::string& file) {
    const std::string folder = DOWNLOAD_FOLDER;
    // Example: "/var/www/tmp/ab12/x.bin" gives "/tmp/ab12/x.bin"; "x.bin" and "/home/x.bin" both
    // give "/tmp/x.bin".
    if (file.compare(0, folder.size(), folder) == 0) {
        return DOWNLOAD_URL + file.substr(folder.size());
    }
    const std::size_t slash = file.rfind('/');
    return DOWNLOAD_URL + (slash == std::string::npos ? file : file.substr(slash + 1));
}

}  // namespace API
}  // namespace NRV
