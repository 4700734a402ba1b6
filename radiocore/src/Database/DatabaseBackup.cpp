#include "Database/DatabaseBackup.h"

#include <cstdio>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Database/BackupFiles.h"
#include "Database/DatabaseFiles.h"
#include "Database/LoraDatabase.h"
#include "nrv/Lock.h"
#include "nrv/Logger.h"
#include "nrv/Paths.h"
#include "nrv/System.h"

namespace DatabaseBackup {

namespace {

const char* const STAGED_SUFFIX = ".new";

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string mapped(const std::string& boardPath) { return NRV::Paths::map(boardPath); }

bool writeFile(const std::string& boardPath, const std::string& content) {
    const std::string path = mapped(boardPath);
    DatabaseFiles::makePrivateDirectory(parentOf(path));
    if (NRV::System::writeFileAtomic(path, content, DatabaseFiles::PRIVATE_FILE_MODE)) return true;
    NRV_LOG_ERROR("Database backup: could not write %s", boardPath.c_str());
    return false;
}

bool readBoardFile(const std::string& boardPath, std::string& content) {
    return NRV::System::readFile(mapped(boardPath), content);
}

bool boardFileExists(const std::string& boardPath) { return NRV::System::fileExists(mapped(boardPath)); }

void removeStaged(const std::string& boardPath) {
    ::unlink(mapped(boardPath + STAGED_SUFFIX).c_str());
    // Left behind when the process died inside writeFileAtomic.
    ::unlink(mapped(boardPath + STAGED_SUFFIX + ".tmp").c_str());
}

bool setModifiedTime(const std::string& boardPath, const timespec& time) {
    const timespec times[2] = {{0, UTIME_OMIT}, time};
    return ::utimensat(AT_FDCWD, mapped(boardPath).c_str(), times, 0) == 0;
}

void syncDirectoryOf(const std::string& boardPath) {
    const int fd = ::open(mapped(parentOf(boardPath)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool renameInto(const std::string& boardPath) {
    if (std::rename(mapped(boardPath + STAGED_SUFFIX).c_str(), mapped(boardPath).c_str()) == 0) return true;
    NRV_LOG_ERROR("Database backup: could not rename %s", (boardPath + STAGED_SUFFIX).c_str());
    return false;
}

// Stages a pair's copy (stamped with `time`) and checksum beside their
// final names.
bool stagePair(const std::string& basePath, int index, const std::string& copy, const timespec& time) {
    const std::string copyName = copyPath(basePath, index);
    return writeFile(copyName + STAGED_SUFFIX, copy) && setModifiedTime(copyName + STAGED_SUFFIX, time) &&
           writeFile(checksumPath(basePath, index) + STAGED_SUFFIX,
                     BackupFiles::md5sumLine(BackupFiles::md5Hex(copy), copyName));
}

// Renames a staged pair into place: the copy first, its checksum last.
bool commitPair(const std::string& basePath, int index) {
    const bool ok = renameInto(copyPath(basePath, index)) && renameInto(checksumPath(basePath, index));
    syncDirectoryOf(copyPath(basePath, index));
    return ok;
}

void dropStagedPair(const std::string& basePath, int index) {
    removeStaged(copyPath(basePath, index));
    removeStaged(checksumPath(basePath, index));
}

bool installPair(const std::string& basePath, int index, const std::string& copy, const timespec& time) {
    if (!stagePair(basePath, index, copy, time)) {
        dropStagedPair(basePath, index);
        return false;
    }
    return commitPair(basePath, index);
}

}  // namespace

std::string copyPath(const std::string& basePath, int index) {
    return basePath + "." + std::to_string(index) + ".gz";
}

std::string checksumPath(const std::string& basePath, int index) {
    return basePath + ".md5" + "." + std::to_string(index);
}

bool isSoundDatabase(const std::string& content) {
    if (content.empty()) return false;
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    bool sound = false;
    unsigned char* bytes = reinterpret_cast<unsigned char*>(const_cast<char*>(content.data()));
    const sqlite3_int64 size = static_cast<sqlite3_int64>(content.size());
    if (sqlite3_deserialize(db, "main", bytes, size, size, SQLITE_DESERIALIZE_READONLY) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA quick_check;", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            const unsigned char* answer = sqlite3_column_text(statement, 0);
            sound = answer != nullptr && std::string(reinterpret_cast<const char*>(answer)) == "ok";
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return sound;
}

PairCheck checkPair(const std::string& basePath, int index) {
    PairCheck check;
    if (!readBoardFile(copyPath(basePath, index), check.copy)) return check;
    check.exists = true;
    struct stat info;
    if (::stat(mapped(copyPath(basePath, index)).c_str(), &info) == 0) check.modified = info.st_mtim;
    std::string line;
    readBoardFile(checksumPath(basePath, index), line);
    check.expected = BackupFiles::md5sumHex(line);
    check.actual = BackupFiles::md5Hex(check.copy);
    if (check.expected != check.actual) return check;
    if (!BackupFiles::gzipDecompress(check.copy, check.database) || !isSoundDatabase(check.database)) {
        NRV_LOG_WARNING("Database backup %s is damaged", copyPath(basePath, index).c_str());
        check.database.clear();
        return check;
    }
    check.sound = true;
    return check;
}

void finishInterruptedBackup(const std::string& basePath) {
    for (int index = 1; index <= 2; ++index) {
        const std::string copyName = copyPath(basePath, index);
        const std::string checksumName = checksumPath(basePath, index);
        std::string line;
        std::string copy;
        // With the copy renamed and its checksum not yet, the staged
        // checksum is the one that belongs to the copy in place.
        if (!boardFileExists(copyName + STAGED_SUFFIX) && readBoardFile(checksumName + STAGED_SUFFIX, line) &&
            readBoardFile(copyName, copy) && BackupFiles::md5sumHex(line) == BackupFiles::md5Hex(copy)) {
            NRV_LOG_WARNING("Database backup %s was cut short, completing it", copyName.c_str());
            renameInto(checksumName);
            syncDirectoryOf(checksumName);
        }
        dropStagedPair(basePath, index);
    }
}

bool writeCompressedCopies(const std::string& sourcePath, const std::string& basePath, const timespec* takenAt) {
    std::string database;
    struct stat info;
    if (!readBoardFile(sourcePath, database) || ::stat(mapped(sourcePath).c_str(), &info) != 0) {
        NRV_LOG_ERROR("Database backup: could not read %s", sourcePath.c_str());
        return false;
    }
    if (!isSoundDatabase(database)) {
        NRV_LOG_ERROR("Database backup: %s is not a sound database, backups left as they are", sourcePath.c_str());
        return false;
    }
    std::string compressed;
    if (!BackupFiles::gzipCompress(database, compressed)) {
        NRV_LOG_ERROR("Database backup: could not compress %s", sourcePath.c_str());
        return false;
    }
    finishInterruptedBackup(basePath);

    // The new pair is staged and its copy read back before anything else is
    // touched, so a copy that did not reach the flash whole never replaces
    // a pair.
    const timespec time = takenAt != nullptr ? *takenAt : info.st_mtim;
    if (!stagePair(basePath, 1, compressed, time)) {
        dropStagedPair(basePath, 1);
        return false;
    }
    const std::string staged = copyPath(basePath, 1) + STAGED_SUFFIX;
    std::string written;
    std::string unpacked;
    if (!readBoardFile(staged, written) || !BackupFiles::gzipDecompress(written, unpacked) || unpacked != database) {
        NRV_LOG_ERROR("Database backup: %s does not read back", staged.c_str());
        dropStagedPair(basePath, 1);
        return false;
    }

    // The newest pair becomes the older one only when it checks out; a
    // damaged newest pair must not replace a sound older one.
    const PairCheck previous = checkPair(basePath, 1);
    if (previous.sound) {
        if (!installPair(basePath, 2, previous.copy, previous.modified)) {
            finishInterruptedBackup(basePath);
            return false;
        }
    } else if (previous.exists) {
        NRV_LOG_WARNING("Database backup %s does not check out, %s kept", copyPath(basePath, 1).c_str(),
                        copyPath(basePath, 2).c_str());
    }
    if (commitPair(basePath, 1)) return true;
    finishInterruptedBackup(basePath);
    return false;
}

bool restoreDatabase(const DatabaseSettings& settings) {
    const std::string& base = settings.backupBasePath;
    if (!NRV::System::fileExists(NRV::Paths::map(copyPath(base, 1))) &&
        !NRV::System::fileExists(NRV::Paths::map(copyPath(base, 2)))) {
        NRV_LOG_INFO("Database with compression not found, using %s", base.c_str());
        std::string plain;
        return readBoardFile(base, plain) && writeFile(settings.sourcePath, plain);
    }

    const PairCheck newest = checkPair(base, 1);
    const PairCheck older = newest.sound ? PairCheck() : checkPair(base, 2);
    const PairCheck& restored = newest.sound ? newest : older;
    if (restored.sound) {
        if (!writeFile(settings.sourcePath, restored.database)) return false;
        NRV_LOG_INFO("MD5 check passed on main db, loading database...");
        return true;
    }

    NRV_LOG_ERROR("Database MD5Sum error, expected: %s, got: %s. Initializing new Database", newest.expected.c_str(),
                  newest.actual.c_str());
    // A sound source file left by an earlier run of the process holds the
    // last save; it is kept rather than lost with the damaged copies.
    std::string current;
    if (readBoardFile(settings.sourcePath, current) && isSoundDatabase(current)) {
        NRV_LOG_WARNING("Keeping the database in %s", settings.sourcePath.c_str());
    } else {
        ::unlink(NRV::Paths::map(settings.sourcePath).c_str());
    }
    return false;
}

}  // namespace DatabaseBackup

namespace {

// Backups run from the backup thread, the console and start-up and exit.
NRV::Lock& backupLock() {
    static NRV::Lock lock;
    return lock;
}

}  // namespace

int LoraDatabase::BackupDatabase(int allAtOnce) {
    NRV::LockGuard guard(backupLock());
    // Read before anything below touches the working copy: whatever changes
    // it later may be missing from the copies, and start-up then finds the
    // working copy newer than them.
    timespec takenAt;
    const bool stamped = DatabaseFiles::modifiedTime(NRV::Paths::map(m_connection.getWorkingPath()), takenAt);
    SqlDb::Client client(&m_connection);
    client.query("REINDEX; VACUUM;", false);

    // A connection whose source did not load must not overwrite the backups.
    if (!m_connection.isOpen()) {
        NRV_LOG_ERROR("Database backup skipped, the database is not open");
        return SQLITE_CANTOPEN;
    }
    // Start-up removes the source file once it is loaded; the first backup
    // writes it again, changed or not.
    const std::string& source = m_connection.getSourcePath();
    const int result = NRV::System::fileExists(NRV::Paths::map(source))
                           ? m_connection.saveIfDirty(allAtOnce != 0)
                           : m_connection.copyDatabase(source, SqlDb::Connection::SAVE, allAtOnce != 0);
    if (result != SQLITE_OK) return result;

    const DatabaseSettings& settings = databaseSettings();
    if (!settings.compression) return SQLITE_OK;
    if (!DatabaseBackup::writeCompressedCopies(source, settings.backupBasePath, stamped ? &takenAt : nullptr)) {
        return SQLITE_IOERR;
    }
    // A plain database of an older installation is replaced by the copies.
    const std::string plain = NRV::Paths::map(settings.backupBasePath);
    if (NRV::System::fileExists(plain) && ::unlink(plain.c_str()) != 0) {
        NRV_LOG_ERROR("Could not remove %s", settings.backupBasePath.c_str());
    }
    return SQLITE_OK;
}
