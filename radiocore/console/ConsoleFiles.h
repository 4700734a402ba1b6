#pragma once
// Files named on the console ("json file", "log file", "include"). The
// console port is open to every local process and the server runs as root,
// so a path is taken only inside the folders the server itself uses for
// such files: /tmp, /var/tmp, /var/run/lora and the log folder /var/log (all
// under the private root). Anything else, ".." and symbolic links that lead
// out included, is refused.
#include <string>

// True when the board path may be used; `mapped` then receives the path to
// open, otherwise `reason` the refusal text.
bool allowedConsolePath(const std::string& path, std::string& mapped, std::string& reason);

// A file written whole or not at all: the text goes to a new temporary file
// next to the target, which replaces the target on commit.
class ConsoleFile {
public:
    // `mappedPath`: a path allowed by allowedConsolePath.
    explicit ConsoleFile(std::string mappedPath);
    ~ConsoleFile();
    ConsoleFile(const ConsoleFile&) = delete;
    ConsoleFile& operator=(const ConsoleFile&) = delete;

    bool isOpen() const { return m_descriptor >= 0; }
    void write(const std::string& text);
    // Flushes, closes and renames; false when any step failed (the target is
    // then untouched).
    bool commit();
    // The system's text of the first failure.
    const std::string& failure() const { return m_failure; }

private:
    void fail(const char* step);
    // Writes out what is gathered.
    void writePending();

    std::string m_path;
    std::string m_temporaryPath;
    int m_descriptor = -1;
    std::string m_failure;
    // Texts gathered for one system call: lists write a record at a time.
    std::string m_pending;
};
