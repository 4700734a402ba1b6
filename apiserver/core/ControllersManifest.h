#pragma once
// The entry points the server serves, in the order in which their controllers
// are created, migrated and verified. Read once at start-up from
// "manifest.json" in the API configuration directory:
//   {"controllers": ["lan", "system", ...]}
// Other members of the file are ignored.
#include <string>
#include <vector>

namespace NRV {
namespace API {

class ControllersManifest {
public:
    // The key of the entry-point list in the file.
    static const char* const KEY_CONTROLLERS;

    // Reads a board path. A failure sets `error` and keeps the list loaded
    // before; nothing is logged (the caller decides).
    bool load(const std::string& path, std::string& error);
    bool contains(const std::string& entryPoint) const;
    // Writes the entry points to a text file at a board path, one per line,
    // replacing the file safely; a failure is logged.
    void save(const std::string& path) const;
    const std::vector<std::string>& getEntryPoints() const { return m_entryPoints; }

private:
    std::vector<std::string> m_entryPoints;
};

}  // namespace API
}  // namespace NRV
