// LoRa files sent by the web interface: FOTA firmware images and multicast
// payloads for the schedule folder that tidewatch watches, multicast group
// definitions, and the download of every stored group.
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include <nrv/JsonText.h>
#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>

#include "controllers/command/CommandControllers.h"
#include "controllers/command/UploadFrame.h"
#include "controllers/lora/GroupFiles.h"
#include "controllers/system/SystemSettings.h"
#include "core/Downloads.h"
#include "nrv/DefaultJson.h"
#include <nrv/Text.h>

namespace NRV {
namespace GWX {

namespace {

using NRV::API::Response;

// Mapped through Paths::map before use, and created if missing, whenever an upload is copied in.
const char* const SCHEDULE_FOLDER = "/var/run/.fota";
// Texts shared by the three uploads; COPY_ERROR answers a failed copy with 500.
const char* const MISSING_FILE = "Missing config file.  Files must be posted.";
const char* const UPLOAD_ERROR = "Error handling file upload.";
const char* const COPY_ERROR = "An error occurred while copying the file.";

// In the schedule folder these names are schedules and results that
// tidewatch acts on; an upload must not stand in for one.
bool isReservedScheduleName(const std::string& name) {
    // Prefix match, case-sensitive: fota_a.bin and results_x.txt are reserved, while myfota_a.bin
    // and FOTA_a.bin are not. A name shorter than a prefix never matches it.
    for (const char* prefix : {"fota_", "mcm_", "cancel_", "results_"}) {
        if (name.compare(0, std::string(prefix).size(), prefix) == 0) return true;
    }
    return false;
}

// With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole text is kept;
// /tmp/up/a.bin gives a.bin.
std::string lastElement(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Copies an accepted upload into the schedule folder under its own name.
Response copyToScheduleFolder(const std::string& storedPath, const std::vector<std::string>& extensions,
                              const char* extensionError) {
    Response answer;
    UploadFrame::takeStoredFile(storedPath);
    // The extension must exactly equal one allowed entry: bin for a Fota upload, bin or txt for a
    // multicast. Anything else is answered 400 with the caller's text.
    const std::string extension = UploadFrame::fileExtension(storedPath);
    bool accepted = false;
    for (const std::string& allowed : extensions) accepted = accepted || extension == allowed;
    if (!accepted) {
        answer.setError(extensionError, 400);
        return answer;
    }
    // The copy is named after the stored file, not after the name the client sent, which these
    // handlers ignore.
    const std::string name = lastElement(storedPath);
    if (isReservedScheduleName(name)) {
        answer.setError("Failed to upload the file. File names beginning with fota_, mcm_, cancel_ or results_ "
                        "are reserved.",
                        400);
        return answer;
    }
    const std::string folder = Paths::map(SCHEDULE_FOLDER);
    NRV_LOG_DEBUG("[COMMAND][IMAGE] Copying file %s", storedPath.c_str());
    // The folder is created first, and cp -f replaces a file of the same name already there; a
    // failure of either step answers 500.
    if (!Paths::makeDirectories(folder) ||
        NRV::System::execute("cp", {"-f", Paths::map(storedPath), folder + "/" + name}) != 0) {
        answer.setError(COPY_ERROR, 500);
        return answer;
    }
    answer.setSuccess();
    return answer;
}

Response storeFotaFile(const std::string&, const std::string& storedPath, const Json::Value&) {
    return copyToScheduleFolder(storedPath, {"bin"}, "Failed to upload the file. A valid LoRa Fota is a .BIN file.");
}

Response storeMulticastFile(const std::string&, const std::string& storedPath, const Json::Value&) {
    return copyToScheduleFolder(storedPath, {"bin", "txt"},
                                "Failed to upload the file. A valid LoRa Multicast is a .BIN file for BINARY and a "
                                ".TXT file for HEXADECIMAL or BASE64.");
}

// The groups an upload defines: every element of a "groups" array that has
// a string "groupeui", or the object itself when it has one.
struct GroupUpload {
    std::vector<Json::Value> groups;  // several groups: written as one-line JSON
    std::string singleEui;            // one group: the upload is stored as sent
};

// A groups array wins over a top-level groupeui, and its elements without a string groupeui are
// skipped without error. With neither, both fields stay empty and the upload below succeeds
// without writing any group.
GroupUpload groupsOf(const Json::Value& document) {
    GroupUpload upload;
    if (document.isObject() && document["groups"].isArray()) {
        for (const Json::Value& group : document["groups"]) {
            if (group.isObject() && group["groupeui"].isString()) upload.groups.push_back(group);
        }
    } else if (document.isObject() && document["groupeui"].isString()) {
        upload.singleEui = document["groupeui"].asString();
    }
    return upload;
}

// The folder is ensured before reading, all EUIs are checked before any write, and the stored
// upload is removed only after every write succeeded, so a failed upload leaves it in place.
Response storeGroupFile(const std::string&, const std::string& storedPath, const Json::Value&) {
    Response answer;
    UploadFrame::takeStoredFile(storedPath);
    if (UploadFrame::fileExtension(storedPath) != "json") {
        answer.setError("Failed to upload the file. A valid LoRa Group is a .JSON file.", 400);
        return answer;
    }
    if (!GroupFiles::ensureDirectory()) {
        answer.setError("An error occurred while creating/verifying hidden directory.", 500);
        return answer;
    }
    const std::string stored = Paths::map(storedPath);
    std::string text;
    if (!NRV::System::readFile(stored, text)) {
        answer.setError("An error occurred opening import file for reading.", 500);
        return answer;
    }
    Json::Value document;
    std::string errors;
    if (!NRV::parseJson(text, document, errors)) {
        NRV_LOG_ERROR("[IMPORT-GROUP] Error parsing JSON: [%s]", NRV::Text::forLog(text).c_str());
        answer.setError("Failed to upload the file. The LoRa Group file is not valid JSON.", 400);
        return answer;
    }
    const GroupUpload upload = groupsOf(document);
    // Every name is checked before anything is written, so a refused upload
    // leaves the stored groups as they were.
    bool namesValid = upload.singleEui.empty() || GroupFiles::isValidGroupEui(upload.singleEui);
    for (const Json::Value& group : upload.groups)
        namesValid = namesValid && GroupFiles::isValidGroupEui(group["groupeui"].asString());
    if (!namesValid) {
        answer.setError("Failed to upload the file. A group EUI must name a file of the group folder.", 400);
        return answer;
    }
    bool written = true;
    // write is called before the && test, so every group is attempted even after one fails. With
    // three groups and the second failing, the first and third are stored and the answer is still
    // 500.
    for (const Json::Value& group : upload.groups) written = GroupFiles::write(group) && written;
    // A single group is stored with the uploaded text unchanged, not re-serialised.
    if (!upload.singleEui.empty()) written = GroupFiles::write(upload.singleEui, text);
    if (!written) {
        answer.setError("An error occurred while writing the group file.", 500);
        return answer;
    }
    // ENOENT is accepted, so a stored file that is already gone does not fail an upload whose
    // groups were written.
    if (::unlink(stored.c_str()) != 0 && errno != ENOENT) {
        answer.setError("An error occured while removing the uploaded group file.", 500);
        return answer;
    }
    answer.setSuccess();
    return answer;
}

}  // namespace

void CommandController::uploadLoraFotaFile(const Json::Value& data, const Json::Value& request, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] Receiving Lora Fota File Upload");
    // The Fota, multicast and group uploads share the texts and the false flag, and differ only in
    // the handler given.
    runUpload(data, request, MISSING_FILE, UPLOAD_ERROR, false, storeFotaFile);
}

void CommandController::uploadLoraMulticast(const Json::Value& data, const Json::Value& request, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] Receiving Lora Multicast File Upload");
    runUpload(data, request, MISSING_FILE, UPLOAD_ERROR, false, storeMulticastFile);
}

void CommandController::uploadGroup(const Json::Value& data, const Json::Value& request, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] Receiving Lora Group File Upload");
    runUpload(data, request, MISSING_FILE, UPLOAD_ERROR, false, storeGroupFile);
}

void CommandController::downloadGroups(const Json::Value&, const Json::Value&, const std::string&) {
    NRV_LOG_INFO("[CMDCTRLR] Receiving Lora Group File Download");
    // The file name carries the system's build tag; the same name is listed in the answer under
    // /var/tmp.
    const std::string name = "groups_all_" + System().buildFileTag() + ".json";
    NRV_LOG_DEBUG("Creating Groups Download");
    Json::Value document(Json::objectValue);
    // Every stored group goes under a groups key, the same key that groupsOf reads on upload.
    document["groups"] = GroupFiles::readAll();
    const API::DownloadPlace place(name);
    // If the place is not ready or the atomic write of the compact JSON plus newline fails, the
    // place is discarded and the answer is 400.
    if (!place.ready() ||
        !NRV::System::writeFileAtomic(place.mappedFile(), NRV::compactJson(document) + "\n", 0644)) {
        place.discard();
        response.setError("Failed to create the group download file.", 400);
        return;
    }
    response[Response::KEY_TYPE] = "file";
    response[Response::KEY_FILE] = place.file();
    response[Response::KEY_FILES] = Json::Value(Json::arrayValue);
    response[Response::KEY_FILES].append("/var/tmp/" + name);
    // removeLater is reached only on success; the failure path discards the place at once.
    place.removeLater();
}

}  // namespace GWX
}  // namespace NRV
