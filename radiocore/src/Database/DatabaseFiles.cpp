/*
 * Keeps the files of one SQLite database owner-only and consistent. It creates the file and its
 * directory with private modes, removes the database together with its journals, and lets SQLite
 * resolve a hot journal before a file is replaced. It also reports the last change across the
 * write-ahead log and checks that a file is a usable database. copy chains these helpers in order:
 * it clears the staging path, creates it private, fills it through SQLite's online backup,
 * switches it to a rollback journal, clears the target's journals and renames the staging file
 * over the target.
 */
#include "Database/DatabaseFiles.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "nrv/Paths.h"

namespace DatabaseFiles {

namespace {

const char* const JOURNAL_SUFFIXES[] = {"-wal", "-shm", "-journal"};

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    // Returns "" both when there is no slash and when the only slash leads the path: "/var/db/a"
    // gives "/var/db" but "/a" gives "", so makePrivateDirectory never passes the root to
    // makeDirectories.
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

bool fileTime(const std::string& path, timespec& time) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) return false;
    time = info.st_mtim;
    return true;
}

// The first column of the statement's first row ("" when there is none).
std::string firstValue(sqlite3* db, const char* sql) {
    std::string value;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW &&
        sqlite3_column_text(statement, 0) != nullptr) {
        value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    // Runs even when prepare failed, since finalizing a null statement is a no-op in SQLite; a
    // NULL first column also leaves the result "".
    sqlite3_finalize(statement);
    return value;
}

}  // namespace

bool makePrivate(const std::string& path) {
    // Without O_TRUNC an existing database keeps its content and only its mode changes.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, PRIVATE_FILE_MODE);
    if (fd < 0) return false;
    // The umask may have taken bits from the new file, and an existing file
    // may come from a build that left it readable by others.
    const bool ok = ::fchmod(fd, PRIVATE_FILE_MODE) == 0;
    return ::close(fd) == 0 && ok;
}

bool makePrivateDirectory(const std::string& path) {
    const std::string parent = parentOf(path);
    if (!parent.empty()) NRV::Paths::makeDirectories(parent);
    // EEXIST also comes back when a plain file holds the name, hence the directory test below; an
    // existing directory keeps whatever mode it had.
    if (::mkdir(path.c_str(), PRIVATE_DIRECTORY_MODE) != 0 && errno != EEXIST) return false;
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

void remove(const std::string& path) {
    ::unlink(path.c_str());
    removeJournals(path);
}

void removeJournals(const std::string& path) {
    for (const char* suffix : JOURNAL_SUFFIXES) ::unlink((path + suffix).c_str());
}

void settle(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) == 0) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
            // The result is discarded: reading the schema is what makes SQLite find and roll back
            // a hot journal. A missing file is not created, and the journals are removed in either
            // case.
            firstValue(db, "SELECT count(*) FROM sqlite_master;");
        }
        // SQLite usually hands back a handle even when opening fails, and closing a null one does
        // nothing, so the close is unconditional.
        sqlite3_close(db);
    }
    removeJournals(path);
}

bool modifiedTime(const std::string& path, timespec& time) {
    if (!fileTime(path, time)) return false;
    timespec log;
    // A write that sits in the log has not reached the file yet, so the log's time can be the
    // later one; on equal times the file's time stands.
    if (fileTime(path + "-wal", log) && isEarlier(time, log)) time = log;
    return true;
}

bool isSound(const std::string& path) {
    // Opened for writing, so that a journal left by a killed process is
    // applied (write-ahead log) or rolled back (rollback journal) first.
    sqlite3* db = nullptr;
    bool sound = false;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        // An empty file passes the check but holds nothing to keep.
        sound = firstValue(db, "PRAGMA integrity_check;") == "ok" &&
                firstValue(db, "SELECT count(*) FROM sqlite_master;") != "0";
    }
    sqlite3_close(db);
    return sound;
}

bool copy(const std::string& from, const std::string& target) {
    const std::string staged = target + ".tmp";
    // Clears a staging file and journals left by an earlier failed copy, so no stale journal is
    // applied to the new file.
    remove(staged);
    if (!makePrivate(staged)) return false;
    sqlite3* source = nullptr;
    sqlite3* destination = nullptr;
    bool ok = sqlite3_open_v2(from.c_str(), &source, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
              sqlite3_open_v2(staged.c_str(), &destination, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    if (ok) {
        sqlite3_backup* backup = sqlite3_backup_init(destination, "main", source, "main");
        // A step count of -1 copies every page in one pass; finish runs whenever a backup object
        // exists, releasing it even after a failed step.
        ok = backup != nullptr && sqlite3_backup_step(backup, -1) == SQLITE_DONE;
        ok = backup != nullptr && sqlite3_backup_finish(backup) == SQLITE_OK && ok;
    }
    ok = ok && usePlainJournal(destination);
    sqlite3_close(destination);
    sqlite3_close(source);
    // The target's old journals go before the rename, so SQLite cannot apply them to the new file.
    if (ok) removeJournals(target);
    if (!ok || ::rename(staged.c_str(), target.c_str()) != 0) {
        remove(staged);
        return false;
    }
    return true;
}

bool usePlainJournal(sqlite3* db) {
    return sqlite3_exec(db, "PRAGMA journal_mode=DELETE;", nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool isEarlier(const timespec& a, const timespec& b) {
    // Seconds decide first: {5 s, 900 ns} is earlier than {6 s, 0 ns}, and equal times give false.
    return a.tv_sec != b.tv_sec ? a.tv_sec < b.tv_sec : a.tv_nsec < b.tv_nsec;
}

}  // namespace DatabaseFiles
