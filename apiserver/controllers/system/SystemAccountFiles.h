#pragma once
// The system's account database as the C library's files hold it: passwd,
// shadow, group and gshadow lines of ":"-separated fields. The look-ups read
// "/etc/passwd" and "/etc/shadow" (through the root mapping), which the
// board links to the files under "/var/config" that the account writer
// keeps.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "controllers/system/User.h"

namespace NRV {
namespace GWX {

struct PasswdLine {
    std::string name;
    std::string password;
    uint32_t uid = 0;
    uint32_t gid = 0;
    std::string gecos;
    std::string home;
    std::string shell;
};

namespace SystemAccountFiles {

// The board's default account files (board paths): the system accounts that
// every written set of account files starts from.
extern const char* const DEFAULT_PASSWD_PATH;
extern const char* const DEFAULT_SHADOW_PATH;
extern const char* const DEFAULT_GROUP_PATH;
extern const char* const DEFAULT_GSHADOW_PATH;

// The system account of that name; false when there is none.
bool findPasswdEntry(const std::string& name, PasswdLine& entry);
// The shadow entry of that name; false (entry untouched) when there is none.
bool findShadowEntry(const std::string& name, User::ShadowEntry& entry);

// The lines of a file (board path), without their newlines; false when the
// file cannot be read.
bool readLines(const std::string& boardPath, std::vector<std::string>& lines);
// A line's name: its text before the first ":"; empty when it has no ":".
std::string lineName(const std::string& line);
// Parses a passwd line; false when it is not one.
bool parsePasswdLine(const std::string& line, PasswdLine& entry);

}  // namespace SystemAccountFiles
}  // namespace GWX
}  // namespace NRV
