#pragma once
// The LoRa multicast group files: one JSON object per group, in the file
// "group_<groupeui>" of the group folder, read by the application tools.
// Every write goes through here: the group EUI must name a file inside the
// folder, and a file is replaced whole (temporary file, then rename), so a
// reader never sees half a group.
#include <string>

#include <json/json.h>

namespace NRV {
namespace GWX {
namespace GroupFiles {

// The group folder (board path).
extern const char* const DIRECTORY;
// The file name prefix of a group file.
extern const char* const PREFIX;

// Whether "group_" + `groupEui` is a plain file name of the group folder:
// not empty, no "/", no control character, not too long for a file name.
bool isValidGroupEui(const std::string& groupEui);
// The board path of a group's file; only for a valid EUI.
std::string filePath(const std::string& groupEui);
// Creates the group folder when it is missing (owner only, as the LoRa
// folder it lies in). False when it cannot be made.
bool ensureDirectory();
// Replaces the group's file by `content`, as given. False (file untouched)
// for an invalid EUI or when the file cannot be written.
bool write(const std::string& groupEui, const std::string& content);
// Writes a group object as one line of JSON without a trailing newline under
// its string "groupeui". False when it has none or the write fails.
bool write(const Json::Value& group);
// The stored group objects in file-name byte order; files that do not hold
// a JSON object are left out (and logged).
Json::Value readAll();

}  // namespace GroupFiles
}  // namespace GWX
}  // namespace NRV
