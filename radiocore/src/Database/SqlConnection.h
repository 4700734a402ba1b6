#pragma once
// The one SQLite connection of the network server. Statements never run on
// the persistent file: at open the source file is copied into a working file
// in the run directory, and the working copy is copied back into the source
// file by the backups (saveIfDirty, when a write happened since the last
// save, or copyDatabase when the source file is gone).
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Database/SqlValue.h"
#include "nrv/Lock.h"

struct sqlite3;
struct sqlite3_stmt;

namespace SqlDb {

class Client;

class Connection {
public:
    enum Direction { LOAD, SAVE };

    // Builds the connection on its source file and opens it (OpenConnection).
    // Never fails: a failed open leaves the connection marked closed.
    explicit Connection(const std::string& sourcePath);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens the working file and loads the source file into it; the open flag.
    bool OpenConnection();
    void close();
    // Closes and opens again, with two more tries 500 ms apart; returns 0.
    int reconnect();

    // Runs a statement text under the connection lock. Each "?" takes the
    // next value of `parameters`. Rows go to `client` (may be null) and are
    // dropped afterwards unless keepRows.
    bool query(Client* client, const std::string& sql, bool keepRows);
    bool query(Client* client, const std::string& sql, const std::vector<Value>& parameters, bool keepRows);
    // Runs an INSERT; its row id, or -1 when it failed.
    int64_t insert(Client* client, const std::string& sql, const std::vector<Value>& parameters = {});

    // Copies the working copy into the source file when it is open and
    // dirty; an SQLite result code (0 is success). A failed copy leaves the
    // connection dirty so that the next save tries again.
    int saveIfDirty(bool allAtOnce);
    // Copies between the working database and a file; the SQLite result
    // (0 is success).
    int copyDatabase(const std::string& filePath, Direction direction, bool allAtOnce);

    // Rolls back a transaction that a failed statement left open.
    void rollbackOpenTransaction();
    bool isInTransaction();

    std::string errorMessage();

    // Thin wrappers over the connection handle, for statements that need
    // the handle's own interface. A callback of setTrace receives every
    // statement text as it runs (a null callback ends the tracing).
    // stepAndFinalize steps the statement once and returns the result of
    // finalising it; a write through it marks the copy dirty like any other.
    // Both take the connection lock, so they fit in between other threads'
    // statements.
    void setTrace(void (*callback)(void* context, const char* sql));
    int prepare(const char* sql, int length, sqlite3_stmt** statement, const char** tail);
    int stepAndFinalize(sqlite3_stmt* statement);
    bool isOpen() const { return m_open.load(); }
    int getChanges() const { return m_changes.load(); }
    bool isDirty() const { return m_dirty.load(); }
    const std::string& getSourcePath() const { return m_sourcePath; }
    const std::string& getWorkingPath() const { return m_workingPath; }

    // How long a save waits for a busy source file: `tries` pauses of
    // `pauseMillis` in a row, then the save fails.
    void setSaveBusyRetry(unsigned tries, unsigned pauseMillis);

private:
    bool execute(Client* client, const std::string& sql, const std::vector<Value>& parameters, bool keepRows);
    void runSetting(const char* pragmas);
    void logError(const std::string& error);

    std::string m_workingPath;
    std::string m_sourcePath;
    sqlite3* m_db = nullptr;
    NRV::Lock m_lock;
    std::atomic<bool> m_open{false};
    std::atomic<int> m_changes{0};
    std::atomic<bool> m_dirty{false};
    unsigned m_busyTries = 40;
    unsigned m_busyPauseMillis = 250;
};

}  // namespace SqlDb
