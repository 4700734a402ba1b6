/*
 * Serves the FOTA, multicast and group files that the LoRa tools share through folders on the
 * board. Reads list the regular files with given name prefixes, sorted, and return their parsed
 * JSON as one array. Schedule writes validate the request, stamp it with the server clock and
 * create a new file whose name holds the prefix, random digits, the clock and the setup time.
 * Group writes go through GroupFiles, deriving a group EUI from an MD5 digest when the group has
 * none. Removals take the last path element as a plain file name in one fixed folder, and each
 * path built here passes through Paths::map before use.
 */
#include "controllers/lora/LoraFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <vector>

#include <openssl/evp.h>

#include <nrv/JsonText.h>
#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

#include "controllers/lora/GroupFiles.h"
#include "nrv/DefaultJson.h"

namespace NRV {
namespace GWX {
namespace LoraFiles {

// Schedules, results and firmware files share this folder; removals of each kind look only here.
const char* const SCHEDULE_DIRECTORY = "/var/run/.fota";
// Only read, for the progress_ files.
const char* const PROGRESS_DIRECTORY = "/var/log";

namespace {

const char* const SETUP_TIME_KEY = "setupTimeFromScheduledTime";
const char* const SETUP_TIME_TEXT = "[setupTimeFromScheduledTime] must be an unsigned integer";
const char* const SCHEDULED_TIME_KEY = "scheduledTimeSinceUnixEpoch";
const char* const SCHEDULED_TIME_TEXT = "[scheduledTimeSinceUnixEpoch] must be an integer";
const char* const GROUP_EUI_TEXT = "[groupeui] must be a plain file name";
// A setup time longer than this cannot be a time and would only make the
// file name too long.
const std::size_t MAX_SETUP_DIGITS = 20;
// The scheduler notices new names; on a clash of the random digits a few
// fresh draws are tried before giving up.
const int NAME_TRIES = 16;

// The success answer of every write and removal here: result {"status":"success"}.
void answerSuccess(API::Response& response) {
    Json::Value result(Json::objectValue);
    result["status"] = "success";
    response.setResult(result);
    response.setSuccess();
}

// ASCII digits only: no sign, space or exponent. Empty text fails.
bool isDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A name that stays one file of its folder: no "/", no control character,
// not "." or "..", and short enough for a file name.
bool isPlainName(const std::string& name) {
    // 255 is the usual Linux limit for one name component. Bytes from 0x80 up pass, so UTF-8 names
    // are accepted.
    if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
    return std::none_of(name.begin(), name.end(),
                        [](char c) { return c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Regular files of a board folder whose names begin with `prefix`, sorted.
std::vector<std::string> filesWithPrefix(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> names;
    const std::string mapped = Paths::map(folder);
    // A missing or unreadable folder gives an empty list, so a read answers an empty array rather
    // than an error.
    DIR* directory = ::opendir(mapped.c_str());
    if (directory == nullptr) return names;
    while (const struct dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        // A true prefix test: a name shorter than the prefix compares unequal and is skipped.
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        struct stat info;
        // stat follows symbolic links, so a link to a regular file is listed. Folders, including .
        // and .., are not.
        if (::stat((mapped + "/" + name).c_str(), &info) == 0 && S_ISREG(info.st_mode)) names.push_back(name);
    }
    ::closedir(directory);
    // Byte-wise name order. Schedule names carry random digits before the clock, so this is not
    // creation order.
    std::sort(names.begin(), names.end());
    return names;
}

// The JSON objects of the files, in order. A file that does not read as
// JSON is left out (and logged) so that one bad file does not hide the rest.
void listFiles(const std::string& folder, const std::vector<std::string>& prefixes, bool firstLineOnly,
               const char* tag, API::Response& response) {
    Json::Value list(Json::arrayValue);
    // Prefixes keep their given order: every fota_ file comes before any mcm_ file.
    for (const std::string& prefix : prefixes) {
        for (const std::string& name : filesWithPrefix(folder, prefix)) {
            std::string text;
            // An unreadable file is skipped without a log entry.
            if (!System::readFile(Paths::map(folder + "/" + name), text)) continue;
            // Without a newline, find gives npos and substr keeps the whole text.
            if (firstLineOnly) text = text.substr(0, text.find('\n'));
            Json::Value value;
            if (!parseJson(text, value)) {
                NRV_LOG_ERROR("%s Error parsing JSON: [%s]", tag, name.c_str());
                continue;
            }
            list.append(value);
        }
    }
    // An empty array still counts as a success.
    response.setResult(std::move(list));
    response.setSuccess();
}

// The schedule name's setup part: the request's value as decimal text, "0"
// without one. False for anything but an unsigned integer or digit text.
bool setupTimeText(const Json::Value& request, std::string& text) {
    // Examples: an absent value gives "0", 30 gives "30" and "007" stays "007". -1, 1.5, "1e3" and
    // a 21-digit text are refused.
    if (!request.isMember(SETUP_TIME_KEY)) {
        text = "0";
        return true;
    }
    const Json::Value& value = request[SETUP_TIME_KEY];
    if (value.isUInt64()) {
        text = std::to_string(value.asUInt64());
        return true;
    }
    if (value.isString() && isDigits(value.asString()) && value.asString().size() <= MAX_SETUP_DIGITS) {
        text = value.asString();
        return true;
    }
    return false;
}

std::string randomDigits() {
    // Seeded once from random_device and shared by every call.
    static std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> digit(0, 9);
    std::string digits;
    // Eight digits give 100000000 possible names per prefix, clock and setup time.
    for (int i = 0; i < 8; ++i) digits += static_cast<char>('0' + digit(generator));
    return digits;
}

// Repeats write until all bytes are out, since one call may take fewer. An interrupted call is
// retried; any other error fails.
bool writeAll(int descriptor, const std::string& content) {
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t written = ::write(descriptor, content.data() + done, content.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// Creates the file under its final name, never over an existing one: the
// scheduler acts on a name's creation. The content depends on the name, so
// it is made per try. A failed write removes the file again.
bool createScheduleFile(const std::string& prefix, const std::string& suffix, Json::Value& schedule,
                        std::string& name) {
    // Each try draws fresh digits and stores the name in the schedule, so the file's content
    // always names the file it is in.
    for (int attempt = 0; attempt < NAME_TRIES; ++attempt) {
        name = prefix + randomDigits() + suffix;
        schedule["schedule_filename"] = name;
        const std::string path = Paths::map(std::string(SCHEDULE_DIRECTORY) + "/" + name);
        // O_EXCL makes the open fail with EEXIST when the name is taken, and that is the only
        // error retried. The umask further limits the mode.
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (descriptor < 0) {
            if (errno == EEXIST) continue;
            NRV_LOG_ERROR("[LORA] Unable to create schedule file [%s]: %s", name.c_str(), std::strerror(errno));
            return false;
        }
        // fsync before close puts the content on disk. close still runs when writing failed, so
        // the descriptor is released either way.
        const bool written = writeAll(descriptor, NRV::compactJson(schedule)) && ::fsync(descriptor) == 0;
        const bool closed = ::close(descriptor) == 0;
        if (written && closed) return true;
        // A file that could not be completed is unlinked, and no other name is tried.
        NRV_LOG_ERROR("[LORA] Unable to write schedule file [%s]: %s", name.c_str(), std::strerror(errno));
        ::unlink(path.c_str());
        return false;
    }
    // Reached only after NAME_TRIES name clashes in a row.
    NRV_LOG_ERROR("[LORA] No free schedule file name after %d tries", NAME_TRIES);
    return false;
}

void writeSchedule(const std::string& prefix, const Json::Value& request, API::Response& response) {
    // All checks come before the folder is made, so a refused request creates nothing.
    if (!request.isObject()) {
        response.setError("Schedule data must be a JSON object", 400);
        return;
    }
    std::string setup;
    if (!setupTimeText(request, setup)) {
        response.setError(SETUP_TIME_TEXT, 400);
        return;
    }
    // The server's clock in seconds; it goes into both the file name and the stored time.
    const int64_t clock = static_cast<int64_t>(std::time(nullptr));
    int64_t requested = clock;
    // Without a requested time, requested equals clock and the bias is 0.
    if (request.isMember(SCHEDULED_TIME_KEY)) {
        const Json::Value& value = request[SCHEDULED_TIME_KEY];
        if (!value.isInt64()) {
            response.setError(SCHEDULED_TIME_TEXT, 400);
            return;
        }
        requested = value.asInt64();
    }
    if (!Paths::makeDirectories(Paths::map(SCHEDULE_DIRECTORY))) {
        NRV_LOG_ERROR("[LORA] Unable to create the schedule folder [%s]", SCHEDULE_DIRECTORY);
        response.setError("Failed to create the schedule folder", 500);
        return;
    }
    Json::Value schedule = request;
    // The stored time is replaced by the server's clock, and the difference is kept in a separate
    // member. Example: clock 1000 and a requested 1060 store 1000 and a browserTimeBias of 60.
    schedule[SCHEDULED_TIME_KEY] = Json::Int64(clock);
    schedule["browserTimeBias"] = Json::Int64(requested - clock);
    std::string name;
    // Example: prefix fota_, clock 1000 and setup 30 give fota_<eight digits>_1000_30.
    if (!createScheduleFile(prefix, "_" + std::to_string(clock) + "_" + setup, schedule, name)) {
        response.setError("Failed to write the schedule file", 500);
        return;
    }
    NRV_LOG_INFO("[LORA] Schedule file [%s] written", name.c_str());
    answerSuccess(response);
}

// "00-80-00-" and the first ten hex digits of the text's MD5, in pairs.
std::string groupEuiFromDigest(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // MD5 gives 16 bytes; only the first five are used, each as two lowercase hex digits.
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    static const char* const HEX = "0123456789abcdef";
    // The result has eight dash-separated pairs: three fixed ones and five from the digest.
    std::string eui = "00-80-00";
    for (int i = 0; i < 5; ++i) {
        eui += '-';
        eui += HEX[digest[i] >> 4];
        eui += HEX[digest[i] & 0x0f];
    }
    return eui;
}

// False with the answer set when the group cannot be written.
bool writeGroupFile(const Json::Value& group, API::Response& response) {
    if (!group.isObject()) {
        response.setError("A group must be a JSON object", 400);
        return false;
    }
    // A copy keeps the request unchanged. The digest is taken from the group without a groupeui,
    // so identical groups get the same EUI.
    Json::Value copy = group;
    if (!group.isMember("groupeui")) {
        copy["groupeui"] = groupEuiFromDigest(NRV::compactJson(group));
    } else if (!group["groupeui"].isString() || !isPlainName(group["groupeui"].asString()) ||
               !GroupFiles::isValidGroupEui(group["groupeui"].asString())) {
        // A given EUI must be a string, a plain file name and valid for GroupFiles; a derived EUI
        // skips these checks.
        response.setError(GROUP_EUI_TEXT, 400);
        return false;
    }
    if (!GroupFiles::write(copy)) {
        NRV_LOG_ERROR("[LORA] Unable to write group [%s]", copy["groupeui"].asString().c_str());
        response.setError("Failed to write the group file", 500);
        return false;
    }
    return true;
}

// Maps one DELETE path to one file: the third path element, with filePrefix in front, inside
// folder.
struct Remover {
    const char* folder;
    const char* filePrefix;  // put in front of the path's name
    const char* objectWord;  // the failure text's start
    const char* tag;
    bool screen;  // refuse the characters the schedule names never hold
};

// Only groups carry a name prefix: lora/groups/X removes group_X in the group folder.
const Remover GROUP_REMOVER{GroupFiles::DIRECTORY, "group_", "Group not found ", "[DEL-DEVICE]", false};
const Remover SCHEDULE_REMOVER{SCHEDULE_DIRECTORY, "", "Schedule not found ", "[SKYFLING]", true};
const Remover FIRMWARE_REMOVER{SCHEDULE_DIRECTORY, "", "Firmware file not found ", "[SKYFLING]", false};
const Remover RESULT_REMOVER{SCHEDULE_DIRECTORY, "", "Result not found ", "[DEL-DEVICE]", false};

void removeFile(const Remover& remover, const std::string& path, API::Response& response) {
    Json::Value result(Json::objectValue);
    result["status"] = "failure";
    // Exactly three elements, as in lora/fotaschedule/<name>; a deeper or shorter path is refused.
    const std::vector<std::string> elements = Text::split(path, '/');
    bool done = false;
    if (elements.size() == 3 && isPlainName(elements[2]) &&
        !(remover.screen && elements[2].find_first_of(";:|<>&") != std::string::npos)) {
        const std::string file = std::string(remover.folder) + "/" + remover.filePrefix + elements[2];
        // A file that is already gone counts as removed.
        done = ::unlink(Paths::map(file).c_str()) == 0 || errno == ENOENT;
        if (!done) NRV_LOG_ERROR("%s Unable to remove [%s]: %s", remover.tag, file.c_str(), std::strerror(errno));
    } else {
        NRV_LOG_ERROR("%s Refusing to remove [%s]", remover.tag, path.c_str());
    }
    if (!done) {
        // Refused names and failed unlinks are answered alike: 404 with objectWord, the path and
        // the styled {"status":"failure"} object.
        response.setError(remover.objectWord + path + " : " + result.toStyledString(), 404);
        return;
    }
    answerSuccess(response);
}

}  // namespace

void readFotaSchedules(API::Response& response) {
    // Multicast schedules are listed together with FOTA schedules, in one array.
    listFiles(SCHEDULE_DIRECTORY, {"fota_", "mcm_"}, false, "[LORA-SCHED]", response);
}

void readFotaResults(API::Response& response) {
    listFiles(SCHEDULE_DIRECTORY, {"results_"}, false, "[SKYFLING]", response);
}

void readFotaProgress(API::Response& response) {
    // Progress files are parsed from their first line only.
    listFiles(PROGRESS_DIRECTORY, {"progress_"}, true, "[SKYFLING]", response);
}

void readGroups(API::Response& response) {
    listFiles(GroupFiles::DIRECTORY, {GroupFiles::PREFIX}, false, "[LORA-GROUPS]", response);
}

void writeFotaSchedule(const Json::Value& request, API::Response& response) {
    writeSchedule("fota_", request, response);
}

void writeMulticastSchedule(const Json::Value& request, API::Response& response) {
    writeSchedule("mcm_", request, response);
}

void writeGroups(const Json::Value& request, API::Response& response) {
    // Any other JSON type is refused before the folder is made.
    if (!request.isObject() && !request.isArray()) {
        response.setError("Group data must be a JSON object or an array of them", 400);
        return;
    }
    // The folder is ensured before any group is checked, so a request with a refused group may
    // still leave the folder created.
    if (!GroupFiles::ensureDirectory()) {
        response.setError("Failed to create the group folder", 500);
        return;
    }
    // Array elements are written in turn. The first failure stops the loop with its own error, and
    // groups written before it stay on disk.
    if (request.isObject()) {
        if (!writeGroupFile(request, response)) return;
    } else {
        for (const Json::Value& group : request)
            if (!writeGroupFile(group, response)) return;
    }
    answerSuccess(response);
}

void removeGroupFile(const std::string& path, API::Response& response) { removeFile(GROUP_REMOVER, path, response); }

void removeFotaSchedule(const std::string& path, API::Response& response) {
    removeFile(SCHEDULE_REMOVER, path, response);
}

void removeFotaFirmware(const std::string& path, API::Response& response) {
    removeFile(FIRMWARE_REMOVER, path, response);
}

void removeFotaResult(const std::string& path, API::Response& response) {
    removeFile(RESULT_REMOVER, path, response);
}

}  // namespace LoraFiles
}  // namespace GWX
}  // namespace NRV
