/*
 * Keeps a working SQLite copy of the source database: OpenConnection opens the working file and
 * fills it from the source with the backup interface, and saveIfDirty copies it back once a write
 * has marked it dirty. Statements reach execute as writer jobs built by query, insert and
 * queueWrite. execute binds values through runStatement and keeps the prepared statement when the
 * text holds a single statement that changes no layout. m_lock guards the handle: the wrappers
 * take it for each call, and copyDatabase takes it for each backup step so that other threads can
 * run in between. DeferredWrites turns a thread's row-less queries into queued writes until it
 * commits.
 */
#include "Database/SqlConnection.h"

#include <cerrno>
#include <sqlite3.h>
#include <sys/stat.h>

#include "Database/DatabaseFiles.h"
#include "Database/DatabaseSettings.h"
#include "Database/SqlClient.h"
#include "Database/SqlWriterJob.h"
#include "Database/StatementCache.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace SqlDb {

namespace {

// A save copies 50 pages per locked step and sleeps 5 ms after each step that leaves pages to
// copy; reconnect pauses 500 ms around its retry.
const int SAVE_STEP_PAGES = 50;
const int SAVE_STEP_PAUSE_MILLIS = 5;
const int RECONNECT_PAUSE_MILLIS = 500;
// Enough for every fixed statement text of the server; texts built from
// changing column lists beyond it are prepared each time.
const std::size_t KEPT_STATEMENTS = 256;

bool marksDirty(const std::string& sql) {
    return !sql.empty() && (sql[0] == 'D' || sql[0] == 'U' || sql[0] == 'I');
}

// SQLite parameter indices start at 1. SQLITE_TRANSIENT makes SQLite copy the text, so the Value
// need not outlive the bind, and the explicit size lets the text hold zero bytes. NULL_VALUE falls
// through to bind_null.
int bindValue(sqlite3_stmt* statement, int index, const Value& value) {
    switch (value.getKind()) {
        case Value::INTEGER:
            return sqlite3_bind_int64(statement, index, value.getInteger());
        case Value::REAL:
            return sqlite3_bind_double(statement, index, value.getReal());
        case Value::TEXT:
            return sqlite3_bind_text(statement, index, value.getText().data(),
                                     static_cast<int>(value.getText().size()), SQLITE_TRANSIENT);
        case Value::NULL_VALUE:
            break;
    }
    return sqlite3_bind_null(statement, index);
}

// A NULL column gives a null pointer. The text pointers belong to the statement and stay valid
// only until the next step or reset, so addRow is called before the caller steps on.
void collectRow(sqlite3_stmt* statement, Client* client) {
    const int count = sqlite3_column_count(statement);
    std::vector<const char*> values(static_cast<std::size_t>(count), nullptr);
    for (int index = 0; index < count; ++index) {
        values[static_cast<std::size_t>(index)] =
            reinterpret_cast<const char*>(sqlite3_column_text(statement, index));
    }
    client->addRow(count, values.data());
}

// Authorizer actions of statements that create, alter or drop.
bool changesLayout(int action) {
    switch (action) {
        case SQLITE_CREATE_INDEX:
        case SQLITE_CREATE_TABLE:
        case SQLITE_CREATE_TEMP_INDEX:
        case SQLITE_CREATE_TEMP_TABLE:
        case SQLITE_CREATE_TEMP_TRIGGER:
        case SQLITE_CREATE_TEMP_VIEW:
        case SQLITE_CREATE_TRIGGER:
        case SQLITE_CREATE_VIEW:
        case SQLITE_CREATE_VTABLE:
        case SQLITE_DROP_INDEX:
        case SQLITE_DROP_TABLE:
        case SQLITE_DROP_TEMP_INDEX:
        case SQLITE_DROP_TEMP_TABLE:
        case SQLITE_DROP_TEMP_TRIGGER:
        case SQLITE_DROP_TEMP_VIEW:
        case SQLITE_DROP_TRIGGER:
        case SQLITE_DROP_VIEW:
        case SQLITE_DROP_VTABLE:
        case SQLITE_ALTER_TABLE:
            return true;
        default:
            return false;
    }
}

// True for an empty text or one made only of spaces, tabs and line breaks; execute tests the tail
// after the first statement with it to tell a text of one statement.
bool isBlank(const char* text) {
    for (; *text != '\0'; ++text) {
        if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r') return false;
    }
    return true;
}

// Text before the last slash: "/run/db/work.db" gives "/run/db", while "work.db" and "/work.db"
// both give an empty string, which OpenConnection takes as no folder to create.
std::string parentDirectory(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

}  // namespace

Connection::Connection(const std::string& sourcePath)
    : m_workingPath(databaseSettings().workingPath()),
      m_sourcePath(sourcePath),
      m_statements(new StatementCache(KEPT_STATEMENTS)) {
    // Shared cache applies to connections opened afterwards in the whole process, so it is
    // switched on before the open; opening and loading before startWriter keeps every queued job
    // away from a half-loaded handle.
    sqlite3_enable_shared_cache(1);
    OpenConnection();
    startWriter();
}

// The writer stops first so that it empties its queue against the still-open handle.
Connection::~Connection() {
    stopWriter();
    close();
}

bool Connection::OpenConnection() {
    NRV::LockGuard guard(m_lock);
    // A second open closes the old handle first, which also clears the statement cache and bumps
    // the layout generation.
    if (m_db != nullptr) close();

    // Only the folder that holds the working file is created, with mode 0700; its parents come
    // from makeDirectories, and EEXIST (the folder appeared in the meantime) is not an error.
    const std::string directory = NRV::Paths::map(parentDirectory(m_workingPath));
    struct stat info;
    if (!directory.empty() && ::stat(directory.c_str(), &info) != 0) {
        NRV_LOG_DEBUG("Create '%s' folder", directory.c_str());
        NRV::Paths::makeDirectories(parentDirectory(directory));
        if (::mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
            NRV_LOG_ERROR("Failed to create '%s' folder", directory.c_str());
        }
    }

    NRV_LOG_DEBUG("Open db in %s", m_workingPath.c_str());
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    DatabaseFiles::makePrivate(NRV::Paths::map(m_workingPath));
    if (sqlite3_open_v2(NRV::Paths::map(m_workingPath).c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        NRV_LOG_ERROR("failed to create in memory db [%s]", m_workingPath.c_str());
    } else {
        // The load runs under a rollback journal: it may change the page
        // size, which a write-ahead log does not allow.
        runSetting("PRAGMA synchronous=NORMAL; PRAGMA journal_mode=DELETE;");
        // The authorizer is set on every open, so each later prepare on this handle, execute's
        // included, can flag a layout change.
        sqlite3_set_authorizer(m_db, &Connection::noteLayoutChange, this);
    }

    NRV_LOG_DEBUG("Load db %s into %s", m_sourcePath.c_str(), m_workingPath.c_str());
    // A failed load returns the open flag, which close or the initial state has left false, and
    // the journal stays in DELETE mode.
    if (copyDatabase(m_sourcePath, LOAD, false) != SQLITE_OK) {
        NRV_LOG_ERROR("failed to open db [%s]", m_sourcePath.c_str());
        return m_open.load();
    }
    // A write-ahead log keeps the working copy whole when the process is
    // killed, and with synchronous NORMAL a commit waits for no disk; only
    // a power loss (which takes the run directory anyway) can undo one.
    runSetting("PRAGMA journal_mode=WAL;");
    // A fresh load matches the source file, so nothing needs saving until a write marks the copy
    // dirty again.
    m_dirty = false;
    m_open = true;
    return true;
}

void Connection::close() {
    NRV::LockGuard guard(m_lock);
    // The cache is cleared before the handle closes because its statements belong to that handle.
    m_statements->clear();
    if (m_db != nullptr) sqlite3_close(m_db);
    m_db = nullptr;
    m_open = false;
    // The bump tells readers of the layout that what they kept is stale.
    ++m_layoutGeneration;
}

int Connection::reconnect() {
    NRV_LOG_WARNING("DB Connection failed, reconnecting...");
    close();
    OpenConnection();
    // There is one retry, and only when the first open left the connection closed; the result is
    // always 0 whatever happens, so callers check isOpen.
    if (!isOpen()) {
        sqlite3_sleep(RECONNECT_PAUSE_MILLIS);
        close();
        OpenConnection();
        sqlite3_sleep(RECONNECT_PAUSE_MILLIS);
    }
    return 0;
}

bool Connection::query(Client* client, const std::string& sql, bool keepRows) {
    return query(client, sql, {}, keepRows);
}

namespace {

// The connection whose row-less statements this thread defers.
thread_local Connection* deferringConnection = nullptr;

}  // namespace

// Only the first scope on a thread claims deferral; a nested one keeps a null connection, so its
// commit neither flushes nor ends the outer deferral.
DeferredWrites::DeferredWrites(Connection* connection) : m_connection(connection) {
    if (deferringConnection == nullptr) deferringConnection = connection;
    else m_connection = nullptr;
}

DeferredWrites::~DeferredWrites() { commit(); }

// The first commit, explicit or from the destructor, clears the connection, so later calls return
// at once. Deferral ends before flush so that this thread's later statements wait as usual.
void DeferredWrites::commit() {
    if (m_connection == nullptr) return;
    deferringConnection = nullptr;
    m_connection->flush();
    m_connection = nullptr;
}

bool Connection::query(Client* client, const std::string& sql, const std::vector<Value>& parameters, bool keepRows) {
    // A row-less statement under this thread's DeferredWrites is queued and reported as a success
    // at once; a real failure shows only in the log.
    if (!keepRows && deferringConnection == this) {
        queueWrite(sql, parameters, "Deferred statement failed");
        return true;
    }
    // The job lives on this stack: submit returns only after the writer has marked it finished, so
    // ok, rowId and the client's rows are read after it ran.
    WriterJob job(sql, parameters);
    job.client = client;
    job.keepRows = keepRows;
    submit(&job);
    return job.ok;
}

int64_t Connection::insert(Client* client, const std::string& sql, const std::vector<Value>& parameters) {
    WriterJob job(sql, parameters);
    job.client = client;
    // runJob reads the last row id right after the statement, still under m_lock, so no other
    // statement on the handle runs in between.
    job.wantsRowId = true;
    submit(&job);
    return job.ok ? job.rowId : -1;
}

// Binds the values from `parameter` on and steps the statement through its
// rows; false (logged) on a failure.
bool Connection::runStatement(sqlite3_stmt* statement, const std::vector<Value>& parameters, std::size_t& parameter,
                              Client* client) {
    // Values are used up across the statements of one text: for "INSERT INTO t VALUES(?,?); UPDATE
    // t SET x=?" with three values, the INSERT binds the first two and the UPDATE the third.
    const int wanted = sqlite3_bind_parameter_count(statement);
    for (int index = 1; index <= wanted; ++index) {
        if (parameter >= parameters.size()) {
            logError("statement has more parameters than values given");
            return false;
        }
        if (bindValue(statement, index, parameters[parameter++]) != SQLITE_OK) {
            logError(sqlite3_errmsg(m_db));
            return false;
        }
    }
    // Every row is stepped through even without a client; the rows are just not collected.
    for (;;) {
        const int result = sqlite3_step(statement);
        if (result == SQLITE_ROW) {
            if (client != nullptr) collectRow(statement, client);
        } else if (result == SQLITE_DONE) {
            return true;
        } else {
            logError(sqlite3_errmsg(m_db));
            return false;
        }
    }
}

// Always allows the action; it only flags layout changes. It runs during prepare, on the thread
// that holds m_lock.
int Connection::noteLayoutChange(void* connection, int action, const char*, const char*, const char*, const char*) {
    if (changesLayout(action)) static_cast<Connection*>(connection)->m_preparedLayoutChange = true;
    return SQLITE_OK;
}

// Called only through runJob, which both the writer batch and submit's direct path run under
// m_lock.
bool Connection::execute(Client* client, const std::string& sql, const std::vector<Value>& parameters,
                         bool keepRows, bool& readOnly) {
    readOnly = true;
    if (m_db == nullptr) {
        logError("database is closed");
        return false;
    }
    std::size_t parameter = 0;
    bool ok = true;
    // A kept text skips preparing: it was stored only as a single statement that changes no
    // layout, so the authorizer has nothing to flag.
    if (sqlite3_stmt* kept = m_statements->find(sql)) {
        readOnly = sqlite3_stmt_readonly(kept) != 0;
        ok = runStatement(kept, parameters, parameter, client);
        // Reset and cleared bindings return the kept statement to a fresh state for its next run,
        // even after a failure.
        sqlite3_reset(kept);
        sqlite3_clear_bindings(kept);
    } else {
        const char* next = sql.c_str();
        const char* const end = next + sql.size();
        bool first = true;
        // The text is prepared one statement at a time, with next moving to the tail each round; a
        // failure stops the rest, while the statements before it have already run.
        while (ok && next < end) {
            sqlite3_stmt* statement = nullptr;
            // Cleared before each prepare so that the flag belongs to this statement alone.
            m_preparedLayoutChange = false;
            if (sqlite3_prepare_v2(m_db, next, static_cast<int>(end - next), &statement, &next) != SQLITE_OK) {
                logError(sqlite3_errmsg(m_db));
                ok = false;
                break;
            }
            // The null statement comes without an error, and next has still moved, so the loop
            // ends or goes on.
            if (statement == nullptr) continue;  // blanks or a comment after the last statement
            const bool layoutChange = m_preparedLayoutChange;
            if (sqlite3_stmt_readonly(statement) == 0) readOnly = false;
            ok = runStatement(statement, parameters, parameter, client);
            // "CREATE TABLE t(x)" bumps the generation once and is finalised instead of kept, so
            // each of its runs is seen.
            if (layoutChange) ++m_layoutGeneration;
            // A text of one statement is kept for the next time it runs.
            if (first && !layoutChange && isBlank(next) && m_statements->keep(sql, statement)) {
                sqlite3_reset(statement);
                sqlite3_clear_bindings(statement);
            } else {
                sqlite3_finalize(statement);
            }
            first = false;
        }
    }
    // The count is checked over the whole text: two values for one "?" fail here even though the
    // statement ran and its changes stay.
    if (ok && parameter != parameters.size()) {
        logError("more values given than the statement has parameters");
        ok = false;
    }
    // sqlite3_changes counts the rows of the last completed write; it is stored even on a failure
    // so that getChanges reports it.
    m_changes = sqlite3_changes(m_db);
    if (client != nullptr) client->setChanges(m_changes);
    if (!ok) return false;
    if (marksDirty(sql)) m_dirty = true;
    // With keepRows false the collected rows are dropped; the client keeps its change count.
    if (!keepRows && client != nullptr) client->clearRows();
    return true;
}

void Connection::runSetting(const char* pragmas) {
    // sqlite3_exec runs the statements of the text in turn and stops at the first that fails; that
    // error is logged.
    if (sqlite3_exec(m_db, pragmas, nullptr, nullptr, nullptr) != SQLITE_OK) logError(sqlite3_errmsg(m_db));
}

void Connection::logError(const std::string& error) {
    NRV_LOG_ERROR("SQL error: [%s] %s", error.c_str(), "on first call");
}

int Connection::saveIfDirty(bool allAtOnce) {
    if (!isOpen()) return SQLITE_OK;
    // exchange clears the flag before the copy starts, so a write during the save sets it again
    // and the next save picks it up.
    if (!m_dirty.exchange(false)) {
        NRV_LOG_INFO("DB not dirty");
        return SQLITE_OK;
    }
    const int result = copyDatabase(m_sourcePath, SAVE, allAtOnce);
    if (result != SQLITE_OK) m_dirty = true;
    return result;
}

int Connection::copyDatabase(const std::string& filePath, Direction direction, bool allAtOnce) {
    const std::string path = NRV::Paths::map(filePath);
    sqlite3* file = nullptr;
    int result;
    if (direction == LOAD && !NRV::System::fileExists(path)) {
        // A missing source is an empty database; opening it would create it.
        result = sqlite3_open(":memory:", &file);
    } else {
        // A save creates the target's folders and makes the file private before SQLite opens or
        // creates it.
        if (direction == SAVE) {
            NRV::Paths::makeDirectories(parentDirectory(path));
            DatabaseFiles::makePrivate(path);
        }
        // The source is only read on LOAD; a SAVE may create its target.
        const int flags = direction == LOAD ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        result = sqlite3_open_v2(path.c_str(), &file, flags, nullptr);
    }
    if (result != SQLITE_OK) {
        sqlite3_close(file);
        return result;
    }

    // The lock is held for one step at a time, so that statements of other
    // threads run between the steps of a long save.
    m_lock.lock();
    // A closed connection takes no part in a copy: SQLITE_MISUSE tells the caller nothing was
    // copied.
    if (m_db == nullptr) {
        m_lock.unlock();
        sqlite3_close(file);
        return SQLITE_MISUSE;
    }
    // The backup always writes into destination: the working handle on LOAD, the file on SAVE.
    sqlite3* destination = direction == LOAD ? m_db : file;
    sqlite3* source = direction == LOAD ? file : m_db;
    sqlite3_backup* backup = sqlite3_backup_init(destination, "main", source, "main");
    if (backup == nullptr) {
        // A failed init leaves its error on the destination handle; SQLITE_ERROR stands in when
        // that code still reads OK.
        result = sqlite3_errcode(destination);
        m_lock.unlock();
        sqlite3_close(file);
        return result != SQLITE_OK ? result : SQLITE_ERROR;
    }

    int step;
    if (direction == LOAD) {
        NRV_LOG_INFO("DB loading...");
        // A load copies every page (-1) in one locked step, so no statement sees a half-loaded
        // copy.
        step = sqlite3_backup_step(backup, -1);
        m_lock.unlock();
    } else {
        m_lock.unlock();
        unsigned busyTries = 0;
        for (;;) {
            m_lock.lock();
            // Without allAtOnce a 1,000-page save takes 20 steps: 19 return OK and are followed by
            // a 5 ms pause, and the last returns DONE.
            step = sqlite3_backup_step(backup, allAtOnce ? -1 : SAVE_STEP_PAGES);
            const int pages = sqlite3_backup_pagecount(backup);
            NRV_LOG_INFO("DB backup %d / %d complete", pages - sqlite3_backup_remaining(backup), pages);
            m_lock.unlock();
            if (step == SQLITE_OK) {
                // Progress resets the count, so only busy results in a row count towards the
                // limit.
                busyTries = 0;
                sqlite3_sleep(SAVE_STEP_PAUSE_MILLIS);
            } else if (step == SQLITE_BUSY || (step & 0xFF) == SQLITE_LOCKED) {
                // Connections of this process share their cache, so another
                // one holding the file shows as locked rather than busy.
                if (++busyTries >= m_busyTries) {
                    // With the defaults that is 40 busy results in a row with 39 pauses of 250 ms
                    // between them; the busy code then becomes the result.
                    NRV_LOG_ERROR("DB backup to %s gave up: database busy", filePath.c_str());
                    break;
                }
                sqlite3_sleep(static_cast<int>(m_busyPauseMillis));
            } else {
                // Any other code, SQLITE_DONE included, ends the loop.
                break;
            }
        }
    }
    NRV::LockGuard guard(m_lock);
    const int finish = sqlite3_backup_finish(backup);
    // A load replaces every table, so readers of the layout must read it again.
    if (direction == LOAD) ++m_layoutGeneration;
    // A step that stopped early (busy or an error) decides the result even if finish succeeded;
    // after DONE, finish's code decides.
    result = step == SQLITE_DONE ? finish : step;
    // The saved file is a plain database, not marked for the working copy's log.
    if (direction == SAVE && result == SQLITE_OK && !DatabaseFiles::usePlainJournal(file)) {
        // If usePlainJournal fails, the file's error code is returned even though every page was
        // copied.
        result = sqlite3_errcode(file);
    }
    sqlite3_close(file);
    return result;
}

void Connection::rollbackOpenTransaction() {
    NRV::LockGuard guard(m_lock);
    // Autocommit off means a transaction is open; with none open this does nothing.
    if (m_db != nullptr && sqlite3_get_autocommit(m_db) == 0) {
        if (sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr) != SQLITE_OK) {
            logError(sqlite3_errmsg(m_db));
        }
    }
}

bool Connection::isInTransaction() {
    NRV::LockGuard guard(m_lock);
    return m_db != nullptr && sqlite3_get_autocommit(m_db) == 0;
}

std::string Connection::errorMessage() {
    NRV::LockGuard guard(m_lock);
    return m_db != nullptr ? sqlite3_errmsg(m_db) : "database is closed";
}

void Connection::setTrace(void (*callback)(void* context, const char* sql)) {
    NRV::LockGuard guard(m_lock);
    // The trace context is always null, so the callback receives null as its first argument.
    if (m_db != nullptr) sqlite3_trace(m_db, callback, nullptr);
}

int Connection::prepare(const char* sql, int length, sqlite3_stmt** statement, const char** tail) {
    NRV::LockGuard guard(m_lock);
    // A closed connection yields SQLITE_MISUSE and a null statement without calling SQLite on a
    // null handle.
    if (m_db == nullptr) {
        *statement = nullptr;
        return SQLITE_MISUSE;
    }
    return sqlite3_prepare_v2(m_db, sql, length, statement, tail);
}

int Connection::stepAndFinalize(sqlite3_stmt* statement) {
    NRV::LockGuard guard(m_lock);
    // Only one step runs under the lock; any further rows are dropped by the finalise.
    const int step = sqlite3_step(statement);
    // The text belongs to the statement: read it before finalising.
    const char* sql = sqlite3_sql(statement);
    const bool writes = sql != nullptr && marksDirty(sql);
    // Rare enough to count every write here as a possible layout change.
    if (sqlite3_stmt_readonly(statement) == 0) ++m_layoutGeneration;
    const int result = sqlite3_finalize(statement);
    if (m_db != nullptr) m_changes = sqlite3_changes(m_db);
    // The copy is marked dirty only when the step completed, the finalise succeeded and the text
    // starts with D, U or I.
    if ((step == SQLITE_DONE || step == SQLITE_ROW) && result == SQLITE_OK && writes) m_dirty = true;
    return result;
}

void Connection::setSaveBusyRetry(unsigned tries, unsigned pauseMillis) {
    // Zero tries is raised to one, so a save makes at least one attempt before it gives up on a
    // busy file.
    m_busyTries = tries > 0 ? tries : 1;
    m_busyPauseMillis = pauseMillis;
}

}  // namespace SqlDb

