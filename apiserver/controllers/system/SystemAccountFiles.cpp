/*
 * Reads single accounts from the system's passwd and shadow files. readLines loads a file through
 * the root mapping and splits it at newlines, and lineName takes the key before the first colon.
 * The parsers then turn the first line matching a name into a PasswdLine or a shadow entry. Each
 * look-up returns false on an empty name, an unreadable file or no matching line, and only a
 * complete parse writes to the caller's entry.
 */
#include "controllers/system/SystemAccountFiles.h"

#include <nrv/Paths.h>
#include <nrv/System.h>
#include <nrv/Text.h>

namespace NRV {
namespace GWX {
namespace SystemAccountFiles {

const char* const DEFAULT_PASSWD_PATH = "/etc/passwd.default";
const char* const DEFAULT_SHADOW_PATH = "/etc/shadow.default";
const char* const DEFAULT_GROUP_PATH = "/etc/group.default";
const char* const DEFAULT_GSHADOW_PATH = "/etc/gshadow.default";

namespace {

const char* const PASSWD_FILE = "/etc/passwd";
const char* const SHADOW_FILE = "/etc/shadow";

// Exact field counts: a line with more or fewer colon-separated fields than these is rejected.
const std::size_t PASSWD_FIELDS = 7;
const std::size_t SHADOW_FIELDS = 9;

// An empty numeric shadow field means "not set" (-1).
bool parseShadowNumber(const std::string& text, int32_t& value) {
    if (text.empty()) {
        value = -1;
        return true;
    }
    return Text::parse(value, text);
}

}  // namespace

bool readLines(const std::string& boardPath, std::vector<std::string>& lines) {
    std::string content;
    // The vector is cleared only after the file has been read, so a failed read leaves the
    // caller's lines as they were.
    if (!System::readFile(Paths::map(boardPath), content)) return false;
    lines.clear();
    std::size_t start = 0;
    // Example: "a\n\nb\n" gives ["a","","b"]. The final newline adds no empty line, but an inner
    // blank line does.
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos) end = content.size();
        lines.push_back(content.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

std::string lineName(const std::string& line) {
    const std::size_t colon = line.find(':');
    return colon == std::string::npos ? std::string() : line.substr(0, colon);
}

bool parsePasswdLine(const std::string& line, PasswdLine& entry) {
    const std::vector<std::string> fields = Text::split(line, ':');
    if (fields.size() != PASSWD_FIELDS || fields[0].empty()) return false;
    // Parsing into a local keeps the caller's entry unchanged when the uid or gid is not a number.
    PasswdLine parsed;
    if (!Text::parse(parsed.uid, fields[2]) || !Text::parse(parsed.gid, fields[3])) return false;
    parsed.name = fields[0];
    parsed.password = fields[1];
    parsed.gecos = fields[4];
    parsed.home = fields[5];
    parsed.shell = fields[6];
    entry = parsed;
    return true;
}

bool findPasswdEntry(const std::string& name, PasswdLine& entry) {
    std::vector<std::string> lines;
    if (name.empty() || !readLines(PASSWD_FILE, lines)) return false;
    for (const std::string& line : lines) {
        // The first line of a name is the account, as the C library reads it.
        if (lineName(line) == name) return parsePasswdLine(line, entry);
    }
    return false;
}

bool findShadowEntry(const std::string& name, User::ShadowEntry& entry) {
    std::vector<std::string> lines;
    if (name.empty() || !readLines(SHADOW_FILE, lines)) return false;
    for (const std::string& line : lines) {
        if (lineName(line) != name) continue;
        const std::vector<std::string> fields = Text::split(line, ':');
        // The first line with the name decides. If that line is malformed, the look-up fails
        // without trying later lines of the same name.
        if (fields.size() != SHADOW_FIELDS) return false;
        User::ShadowEntry parsed;
        parsed.name = fields[0];
        parsed.hash = fields[1];
        int32_t flag = 0;
        if (!parseShadowNumber(fields[2], parsed.lastChange) || !parseShadowNumber(fields[3], parsed.minDays) ||
            !parseShadowNumber(fields[4], parsed.maxDays) || !parseShadowNumber(fields[5], parsed.warnDays) ||
            !parseShadowNumber(fields[6], parsed.inactiveDays) || !parseShadowNumber(fields[7], parsed.expireDay) ||
            !parseShadowNumber(fields[8], flag))
            return false;
        // parseShadowNumber turns an empty field into -1, but an empty flag field is stored as 0
        // instead.
        parsed.flag = fields[8].empty() ? 0 : flag;
        entry = parsed;
        return true;
    }
    return false;
}

}  // namespace SystemAccountFiles
}  // namespace GWX
}  // namespace NRV
