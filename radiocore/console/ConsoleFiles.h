#pragma once
// Files named on the console ("json file", "log file", "include"). The
// console port is open to every local process and the server runs as root,
// so a path is taken only inside the folders the server itself uses for
// such files: /tmp, /var/tmp, /var/run/lora and the log folder (all under
// the private root). Anything else, ".." escapes and symbolic links that lead
// out included, is refused.
#include <fstream>
#include <string>

// The board path is allowed; `mapped` receives the path to open and `reason`
// the refusal text otherwise.
bool allowedConsolePath(const std::string& path, std::string& mapped, std::string& reason);

// The folder log files may be written to (besides the temporary folders).
void setConsoleLogFolder(const std::string& boardFolder);

// A file written whole or not at all: the text goes to a temporary file next
// to the target, which replaces the target on commit.
class ConsoleFile {
public:
    // `mappedPath`: a path allowed by allowedConsolePath.
    explicit ConsoleFile(std::string mappedPath);
    ~ConsoleFile();
    bool isOpen() const;
    void write(const std::string& text);
    // Flushes, closes and renames; false when any step failed.
    bool commit();

private:
    std::string m_path;
    std::string m_temporaryPath;
    std::ofstream m_stream;
    bool m_failed = false;
    bool m_committed = false;
};
