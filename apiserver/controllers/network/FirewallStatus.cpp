// The live packet filter: its listings as text, and the same listings as a
// zip archive published for download.
#include <sys/stat.h>

#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>

#include "controllers/network/Firewall.h"
#include "controllers/system/SystemSettings.h"
#include "core/Downloads.h"
#include "session/Response.h"
#include "session/TemporaryFiles.h"

namespace NRV {
namespace GWX {

namespace {

const char* const LIST_FILTER = "iptables -L -v -n --line-numbers -w 2";
const char* const LIST_NAT = "iptables -L -v -n -t nat --line-numbers -w 2";
const char* const SAVE = "iptables-save";
// /tmp is writable by every account: the listings and the archive are made
// in a folder of this process's own there, never at a name that someone
// else could make first (a link would redirect the writes and removals).
const char* const WORK_PARENT = "/tmp";
const char* const WORK_PREFIX = "fwlog.";
// Inside the own folder: the folder whose content the archive holds, and the archive.
const char* const LISTINGS_FOLDER = "/fwlog";
const char* const ARCHIVE_FILE = "/fwlog.zip";
const char* const DOWNLOAD_FAILED = "Failed to setup firewall status download";

std::string listing(const char* command) {
    std::string output;
    return NRV::System::runShell(command, output) == 0 ? output : std::string();
}

// Runs a listing into a file of the work folder; a failure only leaves that
// listing out.
void writeListing(const char* command, const std::string& folder, const char* file) {
    if (NRV::System::runShell(std::string(command) + " > " + NRV::System::shellQuote(folder + "/" + file)) != 0) {
        NRV_LOG_WARNING("Failed to generate %s", file);
    }
}

// The published archive's board path, built in the own folder `work` (a
// board path); empty after a failure.
std::string buildArchive(const std::string& work) {
    const std::string folder = work.empty() ? std::string() : NRV::Paths::map(work + LISTINGS_FOLDER);
    if (folder.empty() || ::mkdir(folder.c_str(), 0700) != 0) {
        NRV_LOG_ERROR("Failed to setup firewall status download directory");
        return std::string();
    }
    const std::string archive = NRV::Paths::map(work + ARCHIVE_FILE);
    const std::string quotedFolder = NRV::System::shellQuote(folder);
    writeListing(LIST_FILTER, folder, "iptables-filter.log");
    writeListing(LIST_NAT, folder, "iptables-nat.log");
    writeListing(SAVE, folder, "iptables-save.log");
    const std::string quotedArchive = NRV::System::shellQuote(archive);
    if (NRV::System::runShell("cd " + quotedFolder + " && zip -r " + quotedArchive + " *") != 0) {
        NRV_LOG_ERROR("Failed to zip firewall status files");
        return std::string();
    }
    const NRV::API::DownloadPlace place("firewall_" + System().buildFileTag() + ".zip");
    if (!place.ready() || NRV::System::execute("mv", {"-f", archive, place.mappedFile()}) != 0) {
        NRV_LOG_ERROR("Failed to move zip firewall status file");
        place.discard();
        return std::string();
    }
    place.removeLater();
    return place.file();
}

}  // namespace

Json::Value FirewallController::readStatus() {
    Json::Value status(Json::objectValue);
    status["filter"] = listing(LIST_FILTER);
    status["nat"] = listing(LIST_NAT);
    status["save"] = listing(SAVE);
    return status;
}

bool FirewallController::downloadStatus() {
    // Requests are served one at a time: an own folder found now was left by
    // a run that ended before removing it.
    for (const std::string& path : NRV::API::removeOwnFolderLeftovers(WORK_PARENT, WORK_PREFIX))
        NRV_LOG_INFO("Removed the firewall listings [%s] of an earlier run", path.c_str());
    const std::string work = NRV::API::makeOwnFolder(WORK_PARENT, WORK_PREFIX);
    const std::string published = buildArchive(work);
    if (!work.empty()) NRV::API::removeInsideFolder(work, WORK_PARENT);
    if (published.empty()) {
        response.setError(DOWNLOAD_FAILED, 500);
        return false;
    }
    response.setSuccess();
    response[NRV::API::Response::KEY_TYPE] = "file";
    response[NRV::API::Response::KEY_FILE] = published;
    return true;
}

}  // namespace GWX
}  // namespace NRV
