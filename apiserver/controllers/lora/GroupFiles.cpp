/*
 * Stores each multicast group in its own file of the group folder. write checks the EUI, makes the
 * folder and replaces the file in one atomic step with owner-only mode; readAll lists the folder,
 * keeps names made of the prefix and a valid EUI, sorts them and parses each file. Both use
 * isValidGroupEui, so readAll picks up only names that write could have made.
 */
#include "controllers/lora/GroupFiles.h"

#include <dirent.h>

#include <algorithm>
#include <memory>
#include <vector>

#include <nrv/DefaultJson.h>
#include <nrv/JsonText.h>
#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>

namespace NRV {
namespace GWX {
namespace GroupFiles {

const char* const DIRECTORY = "/var/config/lora/.groups";
const char* const PREFIX = "group_";

namespace {

// Group definitions may carry multicast session keys.
const unsigned FILE_MODE = 0600;
// Applies to "group_" plus the EUI, leaving up to 249 characters for the EUI.
const std::size_t MAX_FILE_NAME = 255;

std::vector<std::string> groupFileNames() {
    std::vector<std::string> names;
    DIR* folder = ::opendir(Paths::map(DIRECTORY).c_str());
    // A missing or unreadable folder gives an empty list, not an error.
    if (folder == nullptr) return names;
    const std::string prefix = PREFIX;
    while (const struct dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        // "." and ".." fail the prefix, and a bare "group_" leaves an empty EUI, which is refused.
        if (name.compare(0, prefix.size(), prefix) == 0 && isValidGroupEui(name.substr(prefix.size())))
            names.push_back(name);
    }
    ::closedir(folder);
    // std::string ordering, so names sort byte by byte.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

bool isValidGroupEui(const std::string& groupEui) {
    // For example "0011223344556677" is valid, while "" or "a/b" is not.
    if (groupEui.empty() || std::string(PREFIX).size() + groupEui.size() > MAX_FILE_NAME) return false;
    return std::none_of(groupEui.begin(), groupEui.end(),
                        [](char c) { return c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// No check of its own: callers must have validated the EUI first.
std::string filePath(const std::string& groupEui) { return std::string(DIRECTORY) + "/" + PREFIX + groupEui; }

bool ensureDirectory() {
    const std::string folder = Paths::map(DIRECTORY);
    if (!Paths::makeDirectories(folder)) {
        NRV_LOG_ERROR("[GROUPS] Unable to create the group folder [%s]", DIRECTORY);
        return false;
    }
    return true;
}

bool write(const std::string& groupEui, const std::string& content) {
    if (!isValidGroupEui(groupEui)) {
        NRV_LOG_ERROR("[GROUPS] Refusing group EUI [%s]: not a file name of the group folder", groupEui.c_str());
        return false;
    }
    if (!ensureDirectory()) return false;
    // The path is mapped only here; the file gets mode 0600 whether it is new or replaced.
    if (!System::writeFileAtomic(Paths::map(filePath(groupEui)), content, FILE_MODE)) {
        NRV_LOG_ERROR("[GROUPS] Unable to write the file of group [%s]", groupEui.c_str());
        return false;
    }
    return true;
}

bool write(const Json::Value& group) {
    if (!group.isObject() || !group["groupeui"].isString()) return false;
    // The file name comes from the object's own "groupeui", and the whole object, that member
    // included, is written.
    return write(group["groupeui"].asString(), NRV::compactJson(group));
}

Json::Value readAll() {
    Json::Value groups(Json::arrayValue);
    for (const std::string& name : groupFileNames()) {
        std::string text;
        Json::Value group;
        // Short-circuits, so a read failure, a parse failure and a non-object all end in the same
        // warning and skip.
        const bool read = System::readFile(Paths::map(std::string(DIRECTORY) + "/" + name), text) &&
                          NRV::parseJson(text, group) && group.isObject();
        if (!read) {
            NRV_LOG_WARNING("[GROUPS] Skipping group file [%s]: not a JSON object", name.c_str());
            continue;
        }
        groups.append(group);
    }
    return groups;
}

}  // namespace GroupFiles
}  // namespace GWX
}  // namespace NRV
