/*
 * Reads and rewrites plain-text board files through JSON: a name=value file fills this object's
 * own members, and a line file fills the separate line list. load parses by type, the editing
 * calls change members or lines in memory only, and save serialises them again by the stored type
 * through writeFile.
 */
#include "core/ConfigFile.h"

#include <sstream>

#include <nrv/JsonText.h>
#include <nrv/Logger.h>
#include <nrv/Paths.h>
#include <nrv/System.h>

namespace NRV {
namespace GWX {

namespace {

const unsigned PUBLIC_MODE = 0644;
const unsigned PRIVATE_MODE = 0600;

// Lines end at a newline; a carriage return stays part of its line, and
// text after the last newline is a line of its own.
template <typename Visit>
void forEachLine(const std::string& content, Visit visit) {
    // Example: "a\n\nb\n" gives "a", "", "b". The final newline adds no empty line, and empty
    // content gives no lines.
    std::size_t start = 0;
    while (start < content.size()) {
        const std::size_t end = content.find('\n', start);
        if (end == std::string::npos) {
            visit(content.substr(start));
            return;
        }
        visit(content.substr(start, end - start));
        start = end + 1;
    }
}

// The text of an entry; false for values a key-value file cannot hold.
bool entryText(const Json::Value& value, std::string& text) {
    switch (value.type()) {
    case Json::intValue: text = std::to_string(value.asLargestInt()); return true;
    case Json::uintValue: text = std::to_string(value.asLargestUInt()); return true;
    case Json::realValue: {
        std::ostringstream stream;
        // Default stream precision: 3.14159265 is written as 3.14159, and 10000000.0 as 1e+07.
        stream << value.asDouble();
        text = stream.str();
        return true;
    }
    case Json::stringValue: text = value.asString(); return true;
    case Json::booleanValue: text = value.asBool() ? "1" : "0"; return true;
    default: return false;
    }
}

std::string lineText(const Json::Value& value) {
    if (value.isString()) return value.asString();
    // Non-text elements are written as compact JSON, so an appended object becomes one line of
    // JSON text.
    return NRV::compactJson(value);
}

}  // namespace

ConfigFile::ConfigFile() : m_type(LINES), m_private(false) {}

ConfigFile::ConfigFile(const std::string& path, int type) : m_type(type), m_path(path), m_private(false) {}

ConfigFile::~ConfigFile() = default;

bool ConfigFile::load(const std::string& path, int type) {
    m_path = path;
    m_type = type;
    // The line list is null here and becomes an array only when a line file is read. Append on a
    // null value starts a new array.
    m_lines = Json::Value();
    // Only a key-value load clears the object's members; a line load leaves them as they were.
    if (type == KEY_VALUE) Json::Value::operator=(Json::Value(Json::objectValue));
    std::string content;
    if (!NRV::System::readFile(Paths::map(path), content)) return false;
    // Any other type reads the file but parses nothing, and load still returns true.
    if (type == KEY_VALUE) {
        forEachLine(content, [this](const std::string& line) {
            const std::size_t equals = line.find('=');
            // A line without "=" maps to itself ("debug" becomes "debug": "debug"). Otherwise the
            // split is at the first "=", so "k=a=b" gives the value "a=b". A repeated name keeps
            // its last value.
            if (equals == std::string::npos) (*this)[line] = line;
            else (*this)[line.substr(0, equals)] = line.substr(equals + 1);
        });
    } else if (type == LINES) {
        m_lines = Json::Value(Json::arrayValue);
        forEachLine(content, [this](const std::string& line) { m_lines.append(line); });
    }
    return true;
}

bool ConfigFile::save() {
    switch (m_type) {
    case KEY_VALUE: return writeKeyValues();
    case LINES: return writeLines();
    default: NRV_LOG_WARNING("[LEGACYCONFIG] Unknown Configuration Type"); return false;
    }
}

bool ConfigFile::writeKeyValues() {
    std::string content;
    // When this value is not an object, the file is rewritten empty.
    if (isObject()) {
        for (const std::string& name : getMemberNames()) {
            std::string text;
            if (entryText((*this)[name], text)) content += name + "=" + text + "\n";
        }
    }
    return writeFile(content);
}

bool ConfigFile::writeLines() {
    std::string content;
    if (m_lines.isArray()) {
        for (const Json::Value& line : m_lines) content += lineText(line) + "\n";
    }
    return writeFile(content);
}

void ConfigFile::appendLine(const std::string& text) { m_lines.append(text); }

void ConfigFile::append(const Json::Value& value) { m_lines.append(value); }

void ConfigFile::removeLineContaining(const std::string& text) {
    if (!m_lines.isArray()) return;
    for (Json::ArrayIndex i = 0; i < m_lines.size(); ++i) {
        // Matching uses the text the line would be written with, and an empty `text` matches the
        // first line.
        if (lineText(m_lines[i]).find(text) == std::string::npos) continue;
        Json::Value removed;
        m_lines.removeIndex(i, &removed);
        return;
    }
}

bool ConfigFile::writeFile(const std::string& content) {
    // The mode is chosen at each write, so calling setPrivate after load takes effect on the next
    // save.
    if (NRV::System::writeFileAtomic(Paths::map(m_path), content, m_private ? PRIVATE_MODE : PUBLIC_MODE)) return true;
    NRV_LOG_DEBUG("[ConfigFile] [%s] could not be opened.", m_path.c_str());
    return false;
}

}  // namespace GWX
}  // namespace NRV
