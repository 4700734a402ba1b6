#pragma once
// What the role threads do with the server's database: copy it out for the
// peer, and take in the peer's copy. Paths are board paths.
#include <string>

class RedundancyDatabase {
public:
    virtual ~RedundancyDatabase() = default;
    // The folder for the transfer's files: private to the server.
    virtual std::string scratchDirectory() = 0;
    // Writes a consistent copy of the database as it is now into `path`.
    virtual bool snapshot(const std::string& path) = 0;
    // Makes the copy at `path` (a complete, checked transfer) the server's
    // database and reloads everything the server keeps from it. On false
    // the server goes on with its database as it was.
    virtual bool install(const std::string& path) = 0;
};

// The running server's database (currentDatabase and the in-memory lists).
RedundancyDatabase& serverRedundancyDatabase();

// A file of its own in a private folder for one transfer, made with mode
// 0600 under a name nobody else can guess, removed (with any journal
// beside it) when the object goes.
class ScratchFile {
public:
    ScratchFile(const std::string& directory, const char* purpose);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    // False when the file could not be made.
    bool isReady() const { return !m_path.empty(); }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};
