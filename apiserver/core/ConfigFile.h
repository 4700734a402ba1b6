#pragma once
// A plain-text system file that some board services read instead of the JSON
// configuration: either lines of name=value (the entries become the members
// of this JSON object, all texts when read) or a file handled line by line
// (the line list). Controllers read, change and rewrite such files here.
//
// Paths are board paths. A rewrite goes through a temporary file and a
// rename, so a failed write leaves the old file as it was. Files get mode
// 0644, or 0600 when marked private (files that hold credentials).
#include <string>

#include <json/json.h>

namespace NRV {
namespace GWX {

class ConfigFile : public Json::Value {
public:
    enum Type { KEY_VALUE = 0, LINES = 1 };

    // No path; a line file.
    ConfigFile();
    // Stores both; reads nothing.
    ConfigFile(const std::string& path, int type);
    virtual ~ConfigFile();

    // Stores path and type, empties the line list and reads the file; false
    // when it could not be read (the entries or lines are then empty).
    bool load(const std::string& path, int type);
    // Writes according to the type; false for an unknown type.
    bool save();
    // Rewrites the file from the object's members in name order: integers in
    // decimal, reals with six significant digits, texts as they are, booleans
    // as 1 or 0; null, array and object members are skipped.
    bool writeKeyValues();
    // Rewrites the file from the line list, one line per element.
    bool writeLines();
    void appendLine(const std::string& text);
    void append(const Json::Value& value);
    // Removes the first line that contains `text`; the others stay in order.
    void removeLineContaining(const std::string& text);

    // Marks the file as holding credentials: it is written with mode 0600.
    void setPrivate(bool isPrivate) { m_private = isPrivate; }
    const Json::Value& getLines() const { return m_lines; }
    const std::string& getPath() const { return m_path; }
    int getType() const { return m_type; }

private:
    bool writeFile(const std::string& content);

    int m_type;
    std::string m_path;
    Json::Value m_lines;
    bool m_private;
};

}  // namespace GWX
}  // namespace NRV
