#pragma once
// The one SQLite connection of the network server. Statements never run on
// the persistent file: at open the source file is copied into a working file
// in the run directory, and the working copy is copied back into the source
// file by the backups (saveIfDirty, when a write happened since the last
// save, or copyDatabase when the source file is gone).
//
// Every statement runs on the connection's writer thread, in the order it
// was handed over, inside transactions that take many statements at once
// and are committed within a few milliseconds. Callers of query and insert
// wait until their statement is committed (a statement that only reads, until
// it has run: its rows are all it gives); writes handed over with queueWrite
// do not wait at all. Statements are prepared once and kept.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Database/SqlValue.h"
#include "nrv/Lock.h"

struct sqlite3;
struct sqlite3_stmt;

namespace SqlDb {

class Client;
class StatementCache;
struct WriterJob;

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

    // Runs a statement text and returns once it is committed. Each "?"
    // takes the next value of `parameters`. Rows go to `client` (may be
    // null) and are dropped afterwards unless keepRows.
    bool query(Client* client, const std::string& sql, bool keepRows);
    bool query(Client* client, const std::string& sql, const std::vector<Value>& parameters, bool keepRows);
    // Runs an INSERT; its row id, or -1 when it failed.
    int64_t insert(Client* client, const std::string& sql, const std::vector<Value>& parameters = {});

    // Hands a write over and returns at once (unless QUEUE_LIMIT writes are
    // already waiting: then it waits for room). A failure is logged with
    // `failureMessage` after the SQL error.
    void queueWrite(std::string sql, std::vector<Value> parameters, std::string failureMessage = std::string());
    // Runs `action` on the writer thread once every statement handed over
    // before it is committed. Actions run in the order they were given.
    void afterCommit(std::function<void()> action);
    // Waits until every statement handed over so far is committed and the
    // actions given before now have run.
    void flush();

    // Writes waiting for the writer thread before queueWrite waits too.
    static const std::size_t QUEUE_LIMIT = 50000;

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
    // Changes whenever the tables may have changed their layout (a statement
    // that creates, alters or drops, an open, a load), so that readers of the
    // layout can keep what they read without asking the database each time.
    uint64_t layoutGeneration() const { return m_layoutGeneration.load(); }
    int getChanges() const { return m_changes.load(); }
    bool isDirty() const { return m_dirty.load(); }
    const std::string& getSourcePath() const { return m_sourcePath; }
    const std::string& getWorkingPath() const { return m_workingPath; }

    // How long a save waits for a busy source file: `tries` pauses of
    // `pauseMillis` in a row, then the save fails.
    void setSaveBusyRetry(unsigned tries, unsigned pauseMillis);

private:
    // `readOnly` tells whether every statement of the text only read.
    bool execute(Client* client, const std::string& sql, const std::vector<Value>& parameters, bool keepRows,
                 bool& readOnly);
    // SQLite's authorizer: notes the statements being prepared that change
    // the layout.
    static int noteLayoutChange(void* connection, int action, const char*, const char*, const char*, const char*);
    bool runStatement(sqlite3_stmt* statement, const std::vector<Value>& parameters, std::size_t& parameter,
                      Client* client);
    void runSetting(const char* pragmas);
    void logError(const std::string& error);

    // The writer thread and its queue (SqlWriter.cpp).
    void startWriter();
    void stopWriter();
    void runWriter();
    // Hands a job over and, for a job owned by the caller, waits until it
    // is committed.
    void submit(WriterJob* job);
    bool onWriterThread() const { return std::this_thread::get_id() == m_writerId; }
    // Runs jobs from the queue inside one transaction until the queue is
    // empty or the batch has run long enough; the jobs it took.
    // `settled` tells whether no transaction is left open.
    std::vector<WriterJob*> runBatch(bool& settled);
    void runJob(WriterJob& job);
    // Runs the actions of the jobs (held while a caller's transaction is
    // open), then frees the writer's jobs and wakes the callers waiting.
    void finishJobs(std::vector<WriterJob*>& jobs, bool settled);

    std::string m_workingPath;
    std::string m_sourcePath;
    sqlite3* m_db = nullptr;
    // Held for each statement, for a whole batch and for each step of a copy.
    NRV::Lock m_lock;
    std::unique_ptr<StatementCache> m_statements;

    std::mutex m_queueMutex;
    std::condition_variable m_queued;    // a job was handed over, or stop
    std::condition_variable m_room;      // the queue has room again
    std::deque<WriterJob*> m_queue;
    std::size_t m_queuedWrites = 0;  // jobs of queueWrite in m_queue
    // Actions of jobs already run, kept while a transaction that the writer
    // did not begin is still open.
    std::vector<std::function<void()>> m_heldActions;
    bool m_writerRunning = false;
    bool m_writerIdle = false;  // waiting for a job
    std::thread m_writer;
    std::thread::id m_writerId;
    std::atomic<bool> m_open{false};
    std::atomic<uint64_t> m_layoutGeneration{0};
    // Set by the authorizer while a statement that changes the layout is
    // prepared (under m_lock): such a statement is never kept, so that each
    // run is seen.
    bool m_preparedLayoutChange = false;
    std::atomic<int> m_changes{0};
    std::atomic<bool> m_dirty{false};
    unsigned m_busyTries = 40;
    unsigned m_busyPauseMillis = 250;
};

// While one lives, the statements its thread runs on `connection` without
// keeping rows are handed over like queueWrite and taken as done rather than
// waited for one by one (a failure is still logged); statements that keep
// rows wait as before and see those writes, which run first. commit(), or the
// end of the scope, waits until they are all committed. Scopes do not nest.
class DeferredWrites {
public:
    explicit DeferredWrites(Connection* connection);
    ~DeferredWrites();
    DeferredWrites(const DeferredWrites&) = delete;
    DeferredWrites& operator=(const DeferredWrites&) = delete;

    void commit();

private:
    Connection* m_connection;
};

}  // namespace SqlDb
